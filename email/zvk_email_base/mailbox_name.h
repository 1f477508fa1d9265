// IMAP mailbox names in modified UTF-7 (RFC 3501, 5.1.3) and the folder
// paths of the mail model (UTF-8, "/" between the levels), both ways, over
// iconv.
//
//   xEmail::StringToPath("INBOX.&BB4EQgQ,BEAEMAQyBDsENQQ9BD0ESwQ1-", '.')
//       // "INBOX/Отправленные"
//   xEmail::PathToString("INBOX/Отправленные")
//       // "INBOX/&BB4EQgQ,BEAEMAQyBDsENQQ9BD0ESwQ1-"
//
// Besides the UTF-7 shifts, the names carry the backslash escaping of IMAP
// quoted strings: PathToString doubles a backslash, StringToPath turns a
// doubled one back into one. PathToString leaves the "/" separators as they
// are; it does not put the server's delimiter back.
//
// A mailbox name that does not decode has no folder path: StringToPath
// gives an empty text (which the folder tree does not insert) and logs a
// warning with the name escaped. That is a shifted run of bad base64, of
// UTF-16 that is no text, in any other than its one canonical spelling
// (printable ASCII shifted, stray bits, two runs in a row) or without its
// closing "-": read any other way it would be the path of some other
// mailbox. A name whose path holds a control character or is no UTF-8 is
// refused the same way (xEmail::AcceptFolderName, as every service does).
// A path that is no valid UTF-8 has no mailbox name either: PathToString
// gives an empty text (and logs a warning) rather than a name that would
// point at some other mailbox.
#pragma once

#include <iconv.h>

#include <string>

namespace xEmail {

// One iconv conversion descriptor, closed by the destructor.
class eIconvConvert {
 public:
  eIconvConvert(const char* to_code, const char* from_code);
  virtual ~eIconvConvert();
  eIconvConvert(const eIconvConvert&) = delete;
  eIconvConvert& operator=(const eIconvConvert&) = delete;

  // Output bytes to reserve per input byte.
  virtual size_t OutputSizeFactor() const = 0;

  // The converted bytes; empty when iconv reports an error (or the
  // descriptor could not be opened).
  std::string Convert(const std::string& bytes);

 private:
  iconv_t descriptor_;
};

// UTF-16BE to UTF-8.
class eStringToPath : public eIconvConvert {
 public:
  eStringToPath() : eIconvConvert("UTF-8", "UTF-16BE") {}
  size_t OutputSizeFactor() const override { return 4; }
};

// UTF-8 to UTF-16BE.
class ePathToString : public eIconvConvert {
 public:
  ePathToString() : eIconvConvert("UTF-16BE", "UTF-8") {}
  size_t OutputSizeFactor() const override { return 4; }

  // Appends one collected run of non-ASCII bytes as modified base64 and "-";
  // false when the run is no UTF-8.
  [[nodiscard]] bool EncodeRun(const std::string& run, std::string& out);
};

// The folder path of a mailbox name from a LIST answer; `delimiter` is the
// server's hierarchy delimiter (0 for none). Empty for a name that does not
// decode or that no folder may be shown by (see above).
std::string StringToPath(const std::string& name, char delimiter);

// The mailbox name in modified UTF-7 of a folder path; empty when the path is
// no valid UTF-8.
std::string PathToString(const std::string& path);

}  // namespace xEmail
