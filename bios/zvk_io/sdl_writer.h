// The SDL writer.
//
// `eSDLWriter` produces SDL text (sdl_parser.h, sdl_reader.h) that the
// reader reads back exactly as written. The whole text is assembled in
// memory by an `eSDLTextStream`, which owns the layout (CR LF line breaks,
// TAB indentation, separating blanks, quoting and escapes, number forms,
// removal of empty blocks), and goes to the target in one piece when the
// writer is closed, optionally encoded by an `eSDLCipher`. Nothing reaches
// the target before Close.
//
// The conventional layout of records: a field is "{", its name, its values,
// "}" and a new line; a record is "{", its name, a new line, its fields, "}"
// and a new line:
//
//   IO::eMemoryStream out(256);
//   eSDLWriter writer(out);
//   eSDLWriter::eWriteStream& s = writer.Stream();
//   writer << SDLBlockStart; s.WriteRaw("settings", 0); writer << SDLNewLine;
//   writer << SDLBlockStart; s.WriteRaw("on", 0); s.WriteInt32(1);
//   writer << SDLBlockEnd << SDLNewLine;
//   writer << SDLBlockEnd << SDLNewLine;
//   writer.Close();   // "{settings\r\n\t{on 1}\r\n}\r\n"
//
// Secrets: a writer knows whether its target is private (IsPrivate): a
// memory stream, an encoded text, or a file it created with owner-only
// permissions (kPrivateFile). Record writers that hold passwords write them
// only into private targets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zvk_io/internal/ids.h"
#include "zvk_io/sdl_parser.h"
#include "zvk_io/stream_memory.h"
#include "zvk_base/strings.h"

class eFileName;
class eFileNameW;

class eSDLWriter {
 public:
  // The item sink through which record writers write.
  class eWriteStream {
   public:
    virtual ~eWriteStream();
    // A quoted string, with backslash, quote, LF, CR and TAB escaped.
    virtual void WriteString(const std::string& text) = 0;
    // "%g"; NaN and infinities are written as 0 with a warning.
    virtual void WriteFloat(float value) = 0;
    // Decimal, or "0x" and lower-case hex digits while the hex flag is set;
    // every integer write clears the flag.
    virtual void WriteInt64(int64_t value) { hex = false; }
    virtual void WriteInt32(int32_t value) { hex = false; }
    // "{", "}", "(" or ")"; other kinds write nothing.
    virtual void WriteToken(eSDLParserLexType kind) = 0;
    // Text as it is (names and keywords); the int is ignored.
    virtual void WriteRaw(const std::string& text, int unused) = 0;
    // "#" and the text (a block tag right after "{"); nothing when empty.
    virtual void WritePrefixed(const std::string& text) = 0;
    // Moves the text into `target`, through the cipher when one is given.
    virtual void FlushTo(IO::eStream& target, const std::shared_ptr<eSDLCipher>& cipher) = 0;
    // Marks the open block for removal should nothing follow before its "}".
    virtual void SetRemovableIfEmpty() {}

    bool hex = false;       // the next integer is written in hexadecimal
    bool new_line = false;  // the next item starts on a new line
  };

  // How a writer creates its file.
  enum eFileAccess {
    kSharedFile = 0,   // the process's default permissions (0666 before umask)
    kPrivateFile = 1,  // owner read and write only (0600), also for an existing file
  };

  // Writes into the named file (created, or replaced at Close); the writer
  // owns it.
  // A file that cannot be opened raises its stream's open error.
  explicit eSDLWriter(const eFileName& file, std::shared_ptr<eSDLCipher> cipher = nullptr,
                      eFileAccess access = kSharedFile);
  explicit eSDLWriter(const eFileNameW& file, std::shared_ptr<eSDLCipher> cipher = nullptr,
                      eFileAccess access = kSharedFile);
  // Writes into `target`, which the writer does not own.
  explicit eSDLWriter(IO::eStream& target, std::shared_ptr<eSDLCipher> cipher = nullptr);
  // No target yet: Open comes later.
  explicit eSDLWriter(std::shared_ptr<eSDLCipher> cipher = nullptr);
  // Close, then releases the cipher.
  virtual ~eSDLWriter();

  eSDLWriter(const eSDLWriter&) = delete;
  eSDLWriter& operator=(const eSDLWriter&) = delete;

  // Close, then as the matching constructor; true when a target is set.
  bool Open(IO::eStream& target);
  bool Open(const eFileName& file, eFileAccess access = kSharedFile);
  bool Open(const eFileNameW& file, eFileAccess access = kSharedFile);
  // Hands the text to the target, deletes the text stream and an owned
  // target (closing the file). Does nothing without a target. A named file is
  // replaced only when the whole text was written; a failed write raises the
  // stream's write error and leaves the old file as it was.
  void Close();
  bool IsOpen() const { return target_ != nullptr; }

  // True when text written here stays out of reach of other users: the
  // text is encoded by a cipher, the target is not a file (the caller holds
  // the text), the writer created its file private, or the caller declared
  // the target private.
  bool IsPrivate() const;
  // Declares that the caller's target is private (a file it created 0600).
  void SetPrivateTarget(bool on) { private_target_ = on; }
  // True when the text reaches its target encoded by the writer's cipher.
  bool IsEncoding() const { return cipher_ != nullptr; }

  // The item sink. Raises "SDLWriter: the writer is not open" without a
  // target.
  eWriteStream& Stream();
  // The keyword stack; keyword items use its last table.
  std::vector<const eSDLKeyword*>& Keywords() { return keywords_; }

  // A manipulator (SDLBlockStart, SDLBlockEnd, SDLBlockEndLine, SDLNewLine).
  eSDLWriter& operator<<(eSDLWriter& (*manipulator)(eSDLWriter&)) { return manipulator(*this); }
  // A signed 32-bit integer.
  eSDLWriter& operator<<(int32_t value);
  // Each item as a string, each followed by a new line.
  eSDLWriter& operator<<(const eStrings& items);
  eSDLWriter& operator<<(const eStringsW& items);
  // A path as a quoted string (neither normalised nor validated).
  eSDLWriter& operator<<(const eFileName& path);

  // "{" and the name of keyword `id`; raises "SDLWriter: Unknown keyword
  // ID!" when the active table lacks it (the "{" is written already).
  eSDLWriter& WriteKeywordBlock(int id);
  // The name of keyword `id`, with the same lookup and error.
  eSDLWriter& WriteKeyword(int id);

 private:
  void CreateText();
  bool OpenFileTarget(IO::eStream* stream, bool is_private);
  const char* KeywordName(int id) const;

  IO::eStream* target_ = nullptr;
  std::unique_ptr<eWriteStream> text_;
  bool owns_target_ = false;
  bool private_file_ = false;
  bool private_target_ = false;
  bool file_target_ = false;
  std::vector<const eSDLKeyword*> keywords_;
  std::shared_ptr<eSDLCipher> cipher_;
};

// A keyword block item: writer << eSDLKeywordBlock{id}.
struct eSDLKeywordBlock {
  int id;
};
// A keyword item: writer << eSDLKeywordName{id}.
struct eSDLKeywordName {
  int id;
};
inline eSDLWriter& operator<<(eSDLWriter& writer, eSDLKeywordBlock item) {
  return writer.WriteKeywordBlock(item.id);
}
inline eSDLWriter& operator<<(eSDLWriter& writer, eSDLKeywordName item) {
  return writer.WriteKeyword(item.id);
}

// Manipulators.
eSDLWriter& SDLBlockStart(eSDLWriter& writer);    // "{"
eSDLWriter& SDLBlockEnd(eSDLWriter& writer);      // "}"
eSDLWriter& SDLBlockEndLine(eSDLWriter& writer);  // "}" and a new line
eSDLWriter& SDLNewLine(eSDLWriter& writer);       // the next item on a new line

// The text stream: assembles the whole text in memory.
class eSDLTextStream : public eSDLWriter::eWriteStream {
 public:
  eSDLTextStream();
  ~eSDLTextStream() override;

  void WriteString(const std::string& text) override;
  void WriteFloat(float value) override;
  void WriteInt64(int64_t value) override;
  void WriteInt32(int32_t value) override;
  void WriteToken(eSDLParserLexType kind) override;
  void WriteRaw(const std::string& text, int unused) override;
  void WritePrefixed(const std::string& text) override;
  void FlushTo(IO::eStream& target, const std::shared_ptr<eSDLCipher>& cipher) override;
  void SetRemovableIfEmpty() override;

  // The text written so far.
  std::string Text() const { return buffer_.ToStdString(); }
  unsigned Depth() const { return depth_; }

 private:
  // A new line (CR LF and the indentation) when one is pending, then a
  // blank when a separator is pending.
  void BeginLine();
  void Put(const char* text, size_t length);
  void Put(const std::string& text) { Put(text.data(), text.size()); }
  int64_t Position() const { return static_cast<int64_t>(buffer_.GetPosition()); }

  // Entries >= 0: where a "{" was written; entries < 0: a removal point,
  // -(position + 1) at the time of SetRemovableIfEmpty.
  eIdsGeneric<int64_t> positions_;
  unsigned depth_ = 0;
  bool separator_ = false;
  IO::eMemoryStream buffer_;
};
