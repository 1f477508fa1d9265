// File names and file-system operations.
//
// `eFileName` is the path value of the whole system: a narrow (UTF-8) path
// that always uses "/" as its separator; every constructor turns backslashes
// into slashes and leaves the rest of the text alone (no collapsing of "//",
// no resolution of "." or "..", no trailing separator added or removed).
// `eFileNameW` is its wide twin; wide paths reach the file system as UTF-8.
//
// Around the path values stand the file-system operations every subsystem
// uses (existence, copy, delete, rename, size, directory trees), a directory
// enumerator with the Windows wildcard rules (`eFileFinder`), the directory of
// the running executable and a list of working directories.
//
// No operation throws or raises: failures come back as false, 0 or an empty
// text. Sizes and times are 64-bit. Directory walks never follow a symbolic
// link to a folder: a link is removed or copied as a link, never entered.
//
//   eFileName dir = eFileName("C:\\data\\log").AsDirectory();  // "C:/data/log/"
//   eFileName file = dir + "x.txt";                            // "C:/data/log/x.txt"
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "zvk_base/strings.h"

// The common part of the narrow and the wide path value.
template <class C>
class eFileNameBase {
 public:
  using String = std::basic_string<C>;

  // True when the text is a valid single file name (never a path): not empty,
  // not "." or "..", and every character passes IsValidNameChar.
  virtual bool IsValid() const;
  // The name-character rule of this width.
  virtual bool IsValidNameChar(C c) const = 0;
  // The separator that constructors replace (a backslash).
  virtual C GetForeignSeparator() const = 0;
  // The separator ("/").
  virtual const C* GetSeparator() const = 0;
  // The extension dot (".").
  virtual const C* GetExtensionDot() const = 0;
  // strncmp / wcsncmp of two texts over at most `count` characters.
  virtual int Compare(const C* a, const C* b, size_t count) const = 0;

  // The path text.
  const String& GetText() const { return text_; }
  const C* c_str() const { return text_.c_str(); }
  bool IsEmpty() const { return text_.empty(); }
  operator const String&() const { return text_; }

  bool operator==(const eFileNameBase& other) const { return text_ == other.text_; }

 protected:
  eFileNameBase() = default;
  explicit eFileNameBase(String text) : text_(std::move(text)) {}
  eFileNameBase(const eFileNameBase&) = default;
  eFileNameBase& operator=(const eFileNameBase&) = default;
  virtual ~eFileNameBase() = default;

  // Replaces every backslash by "/".
  void NormalizeText();
  // Appends "/" unless the text already ends with it; "" becomes "/".
  void AddSeparatorText();

  String text_;
};

class eFileName;
class eFileNameW;

// Narrow (UTF-8) path.
class eFileName : public eFileNameBase<char> {
 public:
  eFileName() = default;
  eFileName(const char* text);         // NOLINT: paths convert implicitly
  eFileName(const std::string& text);  // NOLINT
  eFileName(const eFileName& other);
  eFileName& operator=(const eFileName& other);

  bool IsValidNameChar(char c) const override;
  char GetForeignSeparator() const override { return '\\'; }
  const char* GetSeparator() const override { return "/"; }
  const char* GetExtensionDot() const override { return "."; }
  int Compare(const char* a, const char* b, size_t count) const override;

  // A name made of the decimal text of the performance counter; successive
  // calls in one process never give the same name.
  static eFileName MakeUnique();

  // Replaces every backslash by "/", in place.
  void Normalize() { NormalizeText(); }
  // Appends "/" unless the text already ends with it; "" becomes "/".
  void AddSeparator() { AddSeparatorText(); }
  // A normalised copy of this path followed directly by `other` (no
  // separator is inserted: join a directory from AsDirectory and a name).
  eFileName operator+(const eFileName& other) const;
  // A normalised copy that ends with "/".
  eFileName AsDirectory() const;
  // One part of the path: 0 directory (up to and including the last "/"),
  // 1 base name (up to the first dot), 2 extension with its dot (from the
  // last dot of the last part), 3 extension or name (see the .cpp), 4 file
  // name (after the last "/"). Another kind leaves `out` unchanged.
  void GetPart(int kind, std::string& out) const;
  std::string GetPart(int kind) const;

  // ---- operations on paths -------------------------------------------
  // access(2): mode 0 existence, 2 write, 4 read, 6 read and write.
  static bool Exists(const eFileName& path, int mode = 0);
  // Deletes a file (not a directory); true on success.
  static bool Delete(const eFileName& path);
  // Renames or moves; an existing target file is replaced.
  static bool Rename(const eFileName& from, const eFileName& to);
  // Length of a regular file in bytes; 0 when it cannot be read.
  static int64_t GetSize(const eFileName& path);
  // Last-write time in seconds since 1970-01-01 UTC; 0 when unknown.
  static uint64_t GetModificationTime(const eFileName& path);
  // Copies `from` over `to` (an existing target is replaced), keeping the
  // permission bits and modification time. False when `from` does not exist
  // or the copy failed. The copy is written beside the target and renamed over
  // it when complete: a failed, cancelled or killed copy leaves the old
  // target as it was and no partial file under its name. A device or pipe
  // target is written in place and never removed.
  static bool CopyFile(const eFileName& from, const eFileName& to);
  // As CopyFile; another thread stops the copy by setting *cancel (checked
  // before every block). A cancelled copy leaves the target as it was and
  // returns false.
  static bool CopyFileCancelable(const eFileName& from, const eFileName& to,
                                 const std::atomic<bool>* cancel);
  // Creates every missing directory of the path with the given permission
  // bits (before the umask). True when the whole path exists afterwards.
  static bool CreateDirectories(const eFileName& path, mode_t mode = 0777);
  // Removes a directory; with `recursive`, everything in it first. Symbolic
  // links inside are removed as links, never followed.
  static bool RemoveDirectory(const eFileName& path, bool recursive);
  // Removes, depth first, every subdirectory of `dir` (ending with "/") that
  // is or becomes empty; `dir` itself stays. False when a removal failed.
  static bool RemoveEmptySubdirectories(const eFileName& dir);
  // Makes `to` a copy of the tree `from`: the former content of `to` is
  // removed first. True when every file and folder was copied.
  static bool CopyDirectory(const eFileName& from, const eFileName& to);
  // Splits into drive ("X:" when the path starts with a letter and a colon),
  // directory (up to and including the last "/"), base name and extension
  // (from the last dot of the name). Null outputs are skipped; an empty path
  // leaves every output untouched. Returns a copy of the path text.
  static std::string SplitPath(const eFileName& path, std::string* drive, std::string* dir,
                               std::string* name, std::string* ext);
};

// Wide path. Operations convert the path to UTF-8 for the file system.
class eFileNameW : public eFileNameBase<wchar_t> {
 public:
  eFileNameW() = default;
  eFileNameW(const wchar_t* text);         // NOLINT
  eFileNameW(const std::wstring& text);    // NOLINT
  eFileNameW(const eFileNameW& other);
  eFileNameW& operator=(const eFileNameW& other);

  bool IsValidNameChar(wchar_t c) const override;
  wchar_t GetForeignSeparator() const override { return L'\\'; }
  const wchar_t* GetSeparator() const override { return L"/"; }
  const wchar_t* GetExtensionDot() const override { return L"."; }
  int Compare(const wchar_t* a, const wchar_t* b, size_t count) const override;

  static eFileNameW MakeUnique();

  void Normalize() { NormalizeText(); }
  void AddSeparator() { AddSeparatorText(); }
  eFileNameW operator+(const eFileNameW& other) const;
  eFileNameW AsDirectory() const;

  // The UTF-8 form of the path.
  eFileName ToNarrow() const;

  static bool Exists(const eFileNameW& path, int mode = 0);
  static bool Delete(const eFileNameW& path);
  static bool Rename(const eFileNameW& from, const eFileNameW& to);
  static int64_t GetSize(const eFileNameW& path);
  static bool CopyFile(const eFileNameW& from, const eFileNameW& to);
  static bool CopyFileCancelable(const eFileNameW& from, const eFileNameW& to,
                                 const std::atomic<bool>* cancel);
  static bool CreateDirectories(const eFileNameW& path, mode_t mode = 0777);
  // As the narrow form; a failure to remove the directory itself is also
  // reported as the console warning "Fail to remove directory (...)".
  static bool RemoveDirectory(const eFileNameW& path, bool recursive);
  static bool RemoveEmptySubdirectories(const eFileNameW& dir);
  static bool CopyDirectory(const eFileNameW& from, const eFileNameW& to);
  static std::wstring SplitPath(const eFileNameW& path, std::wstring* drive, std::wstring* dir,
                                std::wstring* name, std::wstring* ext);
};

// Matches a file name against a pattern with the Windows rules: "*" any run of
// characters, "?" exactly one character, ASCII letters compare without regard
// to case, "*" and "*.*" match every name, a pattern ending in ".*" also
// matches the name without that extension ("a.*" matches "a"), and a pattern
// ending in a single "." matches only names without a dot ("*." matches "a").
bool MatchFileNamePattern(const std::string& name, const std::string& pattern);

// Enumerates one directory. Open takes the directory text followed directly by
// the pattern, exactly as callers pass them ("dir/" and "*.*" for every entry;
// "." and ".." are listed too, as on Windows).
class eFileFinder {
 public:
  eFileFinder();
  ~eFileFinder();
  eFileFinder(const eFileFinder&) = delete;
  eFileFinder& operator=(const eFileFinder&) = delete;

  // Starts a search; true when a current entry exists.
  bool Open(const eFileName& directory, const std::string& pattern);
  // Moves to the next matching entry; true when there is one.
  bool Next();
  // Ends the search (the destructor does it too).
  void Close();
  bool IsValid() const { return valid_; }
  // Valid and not a real directory. A symbolic link counts as a file here,
  // whatever it points to.
  bool IsFile() const;
  // Valid, a real directory (not a link to one), and neither "." nor "..".
  bool IsSubdirectory() const;
  // Valid and a symbolic link.
  bool IsSymlink() const;
  // The current entry's name, without directory.
  const std::string& GetName() const { return name_; }

 private:
  bool Advance();

  struct Handle;
  std::unique_ptr<Handle> handle_;
  std::string name_;
  bool is_dir_ = false;
  bool is_link_ = false;
  bool valid_ = false;
};

// Wide twin of eFileFinder.
class eFileFinderW {
 public:
  bool Open(const eFileNameW& directory, const std::wstring& pattern);
  bool Next();
  void Close();
  bool IsValid() const { return finder_.IsValid(); }
  bool IsFile() const { return finder_.IsFile(); }
  bool IsSubdirectory() const { return finder_.IsSubdirectory(); }
  bool IsSymlink() const { return finder_.IsSymlink(); }
  const std::wstring& GetName() const { return name_; }

 private:
  void TakeName();

  eFileFinder finder_;
  std::wstring name_;
};

// Directory of the running executable, ending with "/"; empty when unknown.
std::string GetModuleDirectory();
std::wstring GetModuleDirectoryW();

namespace IO {
namespace System {

// A list of working directories; starts with the executable's directory.
class eWorkingPaths : public eStrings {
 public:
  eWorkingPaths();
  ~eWorkingPaths() override;
};

class eWorkingPathsW : public eStringsW {
 public:
  eWorkingPathsW();
  ~eWorkingPathsW() override;
};

}  // namespace System
}  // namespace IO
