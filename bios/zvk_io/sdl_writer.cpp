// The SDL writer and its in-memory text stream.
#include "zvk_io/sdl_writer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <utility>

#include "zvk_io/stream_file.h"
#include "zvk_io/system_w.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/text_functions.h"
#include "zvk_base/to_string.h"

namespace {

constexpr uint16_t kWriteMode = IO::eStream::SF_WRITE | IO::eStream::SF_TRUNCATE |
                                IO::eStream::SF_RAISE;  // 0x206
// Serves both cases: the creation mode of a new file and the mode an existing one is narrowed to.
constexpr mode_t kPrivateMode = 0600;

// An existing file keeps its permissions when it is opened for writing, so a
// private file that exists already is narrowed first. False when it exists
// and cannot be narrowed.
bool NarrowExisting(const std::string& path) {
  struct stat info;
  // lstat looks at a symbolic link itself, so a link fails the regular-file test below instead of
  // having its target changed. A missing file is fine, because the creation mode then applies.
  if (lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISREG(info.st_mode)) return false;
  // The mask covers the group and other bits: 0644 leaves 044 and is narrowed, while 0400 leaves 0
  // and keeps its mode.
  if ((info.st_mode & 077) == 0) return true;
  return chmod(path.c_str(), kPrivateMode) == 0;
}

}  // namespace

// ---- the item sink -----------------------------------------------------------

eSDLWriter::eWriteStream::~eWriteStream() = default;

// ---- the text stream ---------------------------------------------------------

eSDLTextStream::eSDLTextStream() : buffer_(1024) {}

eSDLTextStream::~eSDLTextStream() = default;

void eSDLTextStream::Put(const char* text, size_t length) {
  if (length != 0) buffer_.Write(text, length);
}

// Items call this before their own text, so breaks and blanks stay pending until something follows
// them. A line break cancels the pending blank, which would otherwise stand after the tabs.
void eSDLTextStream::BeginLine() {
  if (new_line) {
    Put("\r\n", 2);
    separator_ = false;
    new_line = false;
    for (unsigned i = 0; i < depth_; ++i) Put("\t", 1);
  }
  if (separator_) {
    separator_ = false;
    Put(" ", 1);
  }
}

void eSDLTextStream::WriteString(const std::string& text) {
  std::string escaped = text;
  // Works in place on the copy, and before the quotes are added, so the delimiters themselves are
  // not escaped.
  ConvertEscapes(escaped, true);
  BeginLine();
  Put("\"", 1);
  Put(escaped);
  Put("\"", 1);
  separator_ = true;
}

// Leaves the hex flag alone, so a flag set earlier still applies to the next integer.
void eSDLTextStream::WriteFloat(float value) {
  BeginLine();
  if (std::isfinite(value)) {
    Put(ToString(value));
  } else {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("Saving invalid floating number %1%. It was truncated to 0") % value);
    Put("0", 1);
  }
  separator_ = true;
}

void eSDLTextStream::WriteInt64(int64_t value) {
  BeginLine();
  Put(ToString(static_cast<long long>(value), hex));
  separator_ = true;
  hex = false;
}

void eSDLTextStream::WriteInt32(int32_t value) {
  BeginLine();
  Put(ToString(static_cast<int>(value), hex));
  separator_ = true;
  hex = false;
}

void eSDLTextStream::WriteToken(eSDLParserLexType kind) {
  switch (kind) {
    case LEX_BLOCK_START:
      // The position is taken before BeginLine, so cutting back to it also removes the line break
      // and tabs in front of the "{". The depth grows only afterwards, which indents the "{" at
      // its parent's level.
      positions_.Items().push_back(Position());
      BeginLine();
      ++depth_;
      Put("{", 1);
      break;
    case LEX_BLOCK_END: {
      std::vector<int64_t>& stack = positions_.Items();
      // Returning before the decrement keeps the unsigned depth from wrapping when a "}" has no
      // matching "{".
      if (depth_ == 0 || stack.empty()) {
        xConsole::Warning(__FILE__, __LINE__, "SDLWriter: block end without an open block");
        return;
      }
      // Lowered before BeginLine runs, so a "}" on its own line lines up with its "{".
      --depth_;
      // Removal points on top: the earliest of them decides whether the
      // block stayed empty.
      int64_t removal = -1;
      while (!stack.empty() && stack.back() < 0) {
        // Undoes the encoding of SetRemovableIfEmpty: position 7 is stored as -8 and decoded as 8
        // - 1 = 7. Later marks are popped first, so the value that remains is the earliest mark.
        removal = -stack.back() - 1;
        stack.pop_back();
      }
      if (stack.empty()) {
        // A removal point set outside every block: there is no "{" to cut
        // back to; the "}" is written as it is.
      } else {
        const int64_t open = stack.back();
        stack.pop_back();
        // Equal positions mean nothing was appended since the mark; a pending new line does not
        // count, as it is not in the buffer yet. With "{a" written, a child "{b" on a new line
        // records 2 as its start and ends at 7. Marked there and closed at once, it is cut back to
        // 2, leaving "{a".
        if (removal >= 0 && removal == Position()) {
          buffer_.Seek(open);
          buffer_.SetEnd();
          separator_ = false;
          return;
        }
      }
      // Drops the blank owed after the last value, giving "{on 1}" and not "{on 1 }".
      separator_ = false;
      BeginLine();
      Put("}", 1);
      break;
    }
    case LEX_CONTROL_START:
      BeginLine();
      Put("(", 1);
      break;
    case LEX_CONTROL_END:
      BeginLine();
      Put(")", 1);
      break;
    default:
      break;
  }
}

// Nothing is quoted or escaped here, so the caller must pass text that is a valid token by itself.
void eSDLTextStream::WriteRaw(const std::string& text, int) {
  BeginLine();
  Put(text);
  separator_ = true;
}

void eSDLTextStream::WritePrefixed(const std::string& text) {
  // Returns before BeginLine, so a pending line break or blank stays in place for the next item.
  if (text.empty()) return;
  BeginLine();
  Put("#", 1);
  Put(text);
  separator_ = true;
}

// Call it after the block's name: whatever is written later, the name included, moves the position
// and keeps the block. The extra 1 keeps a mark at position 0 negative and so distinct from a "{"
// at 0.
void eSDLTextStream::SetRemovableIfEmpty() { positions_.Items().push_back(-Position() - 1); }

void eSDLTextStream::FlushTo(IO::eStream& target, const std::shared_ptr<eSDLCipher>& cipher) {
  // Clearing the separator avoids a trailing blank, while a pending new line is still written to
  // end the last line. An empty text stays empty.
  separator_ = false;
  if (buffer_.GetSize() != 0) BeginLine();
  const size_t size = static_cast<size_t>(buffer_.GetSize());
  if (size != 0) {
    if (!cipher) {
      target.Write(buffer_.GetBuffer(), size);
    } else {
      // The cipher states its output capacity first, since the encoded text may differ in length
      // from the plain one; only the bytes Transform reports are passed on.
      const size_t capacity = cipher->OutputSize(size);
      std::string encoded(capacity, '\0');
      size_t produced = capacity != 0
                            ? cipher->Transform(encoded.data(), capacity, buffer_.GetBuffer(), size)
                            : 0;
      // A count beyond the capacity is handled as no output, so the write below never reads past
      // the end of the encoded buffer.
      if (produced > capacity) produced = 0;
      if (produced == 0) {
        xConsole::Warning(__FILE__, __LINE__, "SDLWriter: the cipher produced no output");
      }
      target.Write(encoded.data(), produced);
    }
  }
  buffer_.Seek(0);
  buffer_.SetEnd();
}

// ---- the writer ----------------------------------------------------------------

eSDLWriter::eSDLWriter(const eFileName& file, std::shared_ptr<eSDLCipher> cipher,
                       eFileAccess access)
    : cipher_(std::move(cipher)) {
  Open(file, access);
}

eSDLWriter::eSDLWriter(const eFileNameW& file, std::shared_ptr<eSDLCipher> cipher,
                       eFileAccess access)
    : cipher_(std::move(cipher)) {
  Open(file, access);
}

eSDLWriter::eSDLWriter(IO::eStream& target, std::shared_ptr<eSDLCipher> cipher)
    : cipher_(std::move(cipher)) {
  Open(target);
}

eSDLWriter::eSDLWriter(std::shared_ptr<eSDLCipher> cipher) : cipher_(std::move(cipher)) {}

eSDLWriter::~eSDLWriter() {
  try {
    // Close can raise when the final write fails, and that error is swallowed here. A caller that
    // must know whether the file was saved has to call Close itself.
    Close();
  } catch (...) {
    // A destructor never throws; the failed write was reported by its raise.
  }
  // Released only after Close, which needs the cipher to encode the text.
  cipher_.reset();
}

void eSDLWriter::CreateText() { text_ = std::make_unique<eSDLTextStream>(); }

bool eSDLWriter::Open(IO::eStream& target) {
  Close();
  // Only the pointer is kept, so the caller's stream must stay alive until Close has written the
  // text to it.
  target_ = &target;
  owns_target_ = false;
  private_file_ = false;
  // Recognises a file stream passed in by the caller, so that IsPrivate does not treat it like a
  // memory target.
  file_target_ = dynamic_cast<IO::eFileStreamBase*>(&target) != nullptr;
  CreateText();
  return true;
}

bool eSDLWriter::OpenFileTarget(IO::eStream* stream, bool is_private) {
  target_ = stream;
  owns_target_ = true;
  private_file_ = is_private;
  file_target_ = true;
  CreateText();
  return true;
}

bool eSDLWriter::Open(const eFileName& file, eFileAccess access) {
  // Any text still held for the previous target is delivered there before the new file is touched.
  Close();
  auto stream = std::make_unique<IO::eFileStream>();
  const bool is_private = access == kPrivateFile;
  if (is_private) {
    stream->SetCreateMode(kPrivateMode);
    // Narrowing comes before the open, so an existing file is not written while others can still
    // access it.
    if (!NarrowExisting(file.GetText())) {
      xError::RaiseS(__FILE__, __LINE__,
                     format("%1% - cannot be made private for writing") % file.GetText(), false);
    }
  }
  stream->SetReplaceOnClose(true);
  stream->Open(file, kWriteMode);
  if (!stream->IsOpen()) return false;
  // Ownership moves to the writer only after a successful open; on the failure paths above the
  // unique_ptr frees the stream.
  return OpenFileTarget(stream.release(), is_private);
}

bool eSDLWriter::Open(const eFileNameW& file, eFileAccess access) {
  Close();
  auto stream = std::make_unique<IO::eFileStreamW>();
  const bool is_private = access == kPrivateFile;
  if (is_private) {
    stream->SetCreateMode(kPrivateMode);
    // The file system calls in NarrowExisting take a byte string, so the wide name is converted
    // first.
    if (!NarrowExisting(ToString(file.GetText()))) {
      xError::RaiseS(__FILE__, __LINE__,
                     format("%1% - cannot be made private for writing") % file.GetText(), false);
    }
  }
  stream->SetReplaceOnClose(true);
  stream->Open(file, kWriteMode);
  if (!stream->IsOpen()) return false;
  return OpenFileTarget(stream.release(), is_private);
}

void eSDLWriter::Close() {
  if (target_ == nullptr) return;
  // The state moves into locals and the members are reset before anything is written. If the flush
  // raises, the writer already counts as closed, and a second Close from the destructor does
  // nothing.
  IO::eStream* target = target_;
  std::unique_ptr<eWriteStream> text = std::move(text_);
  const bool owned = owns_target_;
  target_ = nullptr;
  owns_target_ = false;
  private_file_ = false;
  file_target_ = false;
  // Stays null for a borrowed target, so the cast below also yields null and the caller's stream
  // is left open.
  std::unique_ptr<IO::eStream> owned_target(owned ? target : nullptr);
  if (text) text->FlushTo(*target, cipher_);
  text.reset();
  // An owned target is a file stream that puts the new file in place when it
  // closes; closing it here lets a failed write raise its error.
  if (auto* file = dynamic_cast<IO::eFileStreamBase*>(owned_target.get())) file->Close();
}

bool eSDLWriter::IsPrivate() const {
  if (cipher_) return true;
  if (private_target_) return true;
  if (target_ == nullptr) return false;
  return !file_target_ || private_file_;
}

eSDLWriter::eWriteStream& eSDLWriter::Stream() {
  if (!text_) xError::Raise(__FILE__, __LINE__, "SDLWriter: the writer is not open", false);
  return *text_;
}

const char* eSDLWriter::KeywordName(int id) const {
  // Only the table on top of the stack is searched; an empty stack ends in the same error as an
  // unknown id.
  const char* name = keywords_.empty() ? nullptr : eSDLKeyword::FindName(keywords_.back(), id);
  if (name == nullptr) xError::Raise(__FILE__, __LINE__, "SDLWriter: Unknown keyword ID!", false);
  return name;
}

eSDLWriter& eSDLWriter::WriteKeywordBlock(int id) {
  Stream().WriteToken(LEX_BLOCK_START);
  Stream().WriteRaw(KeywordName(id), 0);
  return *this;
}

eSDLWriter& eSDLWriter::WriteKeyword(int id) {
  Stream().WriteRaw(KeywordName(id), 0);
  return *this;
}

eSDLWriter& eSDLWriter::operator<<(int32_t value) {
  Stream().WriteInt32(value);
  return *this;
}

eSDLWriter& eSDLWriter::operator<<(const eStrings& items) {
  eWriteStream& stream = Stream();
  for (const std::string& item : items) {
    stream.WriteString(item);
    // The flag is set after each item, so the first one continues the current line and whatever
    // follows the last starts a new one. In a block named list, "a" and "b" give {list "a", then
    // "b" on an indented line, then "}" on its own line.
    stream.new_line = true;
  }
  return *this;
}

eSDLWriter& eSDLWriter::operator<<(const eStringsW& items) {
  eWriteStream& stream = Stream();
  for (const std::wstring& item : items) {
    stream.WriteString(ToString(item));
    stream.new_line = true;
  }
  return *this;
}

eSDLWriter& eSDLWriter::operator<<(const eFileName& path) {
  Stream().WriteString(path.GetText());
  return *this;
}

// ---- manipulators ----------------------------------------------------------------

eSDLWriter& SDLBlockStart(eSDLWriter& writer) {
  writer.Stream().WriteToken(LEX_BLOCK_START);
  return writer;
}

eSDLWriter& SDLBlockEnd(eSDLWriter& writer) {
  writer.Stream().WriteToken(LEX_BLOCK_END);
  return writer;
}

eSDLWriter& SDLBlockEndLine(eSDLWriter& writer) {
  // The token comes before the flag; the other way round, the line break would land in front of
  // the "}".
  writer.Stream().WriteToken(LEX_BLOCK_END);
  writer.Stream().new_line = true;
  return writer;
}

eSDLWriter& SDLNewLine(eSDLWriter& writer) {
  // Only a flag is set, so several of these in a row still give a single line break.
  writer.Stream().new_line = true;
  return writer;
}
