// Loading ".set" files into the registered settings.
//
// A ".set" file is plain text, one setting per line: the key, one or more
// blanks, the value. A line that begins with ";" (in the first column) is a
// comment; tabs count as blanks; a value never holds a blank (a third token
// is ignored). Keys match registered settings ignoring case, first
// registered wins (set.h). Nothing in a file stops the loading: unknown keys
// are reported one by one ("Undefined set \"key\""), malformed values read
// as 0 or false. Settings are never written back.
//
//   eSetsLoader loader(false);
//   loader.Load(folder + "client_api_v1.set");
//
// A start that reads its folder's files keeps what they changed in an
// eSetsUndo and takes it back when it is done, so that a later start on
// another folder finds the values the host had (its own SetupSetValue calls
// included), not the first folder's:
//
//   eSetsUndo undo;                             // lives as long as the start
//   eSetsLoader(false, &undo).Load(folder + "client_api_v1.set");
//   ...
//   undo.Restore();                             // or its destructor
#pragma once

#include <cstdint>
#include <string>

// The changes that loads made for one start, taken back together. Each
// setting gets back the value it had before the first of them, unless it was
// changed again since by someone else (that later value is kept). Lists may
// be taken back in any order: a list taken back while a later one that
// changed the same setting is still open hands its earlier value to that
// one. Safe from any thread; the settings must outlive the list.
class eSetsUndo {
 public:
  eSetsUndo();
  ~eSetsUndo() { Restore(); }
  eSetsUndo(eSetsUndo&& other) noexcept : id_(other.id_) { other.id_ = 0; }
  eSetsUndo& operator=(eSetsUndo&& other) noexcept;
  eSetsUndo(const eSetsUndo&) = delete;
  eSetsUndo& operator=(const eSetsUndo&) = delete;

  // Takes the changes back and forgets them; the list may record again.
  void Restore();

 private:
  friend class eSetsLoader;
  uint64_t id_;  // 0 once moved from
};

class eSetsLoader {
 public:
  // With `quiet` the "file not found" and "undefined" warnings are left out.
  // With `undo` every change is recorded there to be taken back.
  explicit eSetsLoader(bool quiet = false, eSetsUndo* undo = nullptr)
      : quiet_(quiet), undo_(undo) {}
  virtual ~eSetsLoader() = default;

  // Reads the file at `path` (UTF-8 or wide) and applies every line. A
  // missing file gives one warning (unless quiet); a file that cannot be
  // read is skipped without a message.
  virtual void Load(const std::wstring& path);
  virtual void Load(const std::string& path);

  // Applies the lines of a text as if it were a file's content.
  void LoadText(const std::string& text);
  // Applies one line (without its line feed).
  void LoadLine(std::string line);

  bool IsQuiet() const { return quiet_; }

 private:
  bool quiet_;
  eSetsUndo* undo_;
};
