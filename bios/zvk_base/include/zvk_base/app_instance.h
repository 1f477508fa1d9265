// Detection of a second running instance of an application.
//
// `eApplicationInstance` opens a named shared block of 256 bytes. The first
// object of a name (in any process of the same user) creates it filled with
// zeros; every later one finds it and reports "already running". The
// instances may pass a little data through the block. The block disappears
// when its last object is destroyed, so a later start creates it afresh -
// also after an instance crashed without destroying its object.
//
//   eApplicationInstance instance("client_with_email");
//   if (instance.IsAlreadyRunning()) { /* hand over to the first one */ }
//
// On this platform the block is a memory-mapped file in /dev/shm, created
// 0600, whose name holds the user id and the application name (characters
// outside letters, digits, ".", "_" and "-" percent-encoded). Open-file-
// description locks on bytes past the block keep the instances apart: a
// guard lock serialises opening, closing and each Read/Write, and every
// instance holds a shared presence lock while it lives, which the kernel
// drops when a process ends.
#pragma once

#include <cstddef>
#include <string>

class eApplicationInstance {
 public:
  static constexpr unsigned kBlockSize = 256;

  // Opens (or creates) the block of `application_name`; a null name opens
  // nothing. Failures leave the object without a block (Read and Write give
  // 0) and are reported as console warnings.
  explicit eApplicationInstance(const char* application_name);
  eApplicationInstance(const eApplicationInstance&) = delete;
  eApplicationInstance& operator=(const eApplicationInstance&) = delete;
  // Unmaps and closes the block; the last instance removes it.
  virtual ~eApplicationInstance();

  // True when the block existed (held by another instance) before this
  // object opened it.
  bool IsAlreadyRunning() const { return already_running_; }
  // True when the block is mapped.
  bool HasBlock() const { return view_ != nullptr; }

  // Copies min(length, 256) bytes out of the block; 0 without a block.
  unsigned Read(void* destination, unsigned length);
  // Copies min(length, 256) bytes into the block; 0 without a block.
  unsigned Write(const void* source, unsigned length);

  // The file that holds the block of an application name.
  static std::string BlockPath(const char* application_name);

 private:
  bool Open(const std::string& path);
  bool Lock(int type, long start, bool wait);
  void Unlock(long start);

  bool already_running_ = false;
  int fd_ = -1;
  void* view_ = nullptr;
  std::string path_;
};
