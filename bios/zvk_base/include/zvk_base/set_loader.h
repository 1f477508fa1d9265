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
#pragma once

#include <string>

class eSetsLoader {
 public:
  // With `quiet` the "file not found" and "undefined" warnings are left out.
  explicit eSetsLoader(bool quiet = false) : quiet_(quiet) {}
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
};
