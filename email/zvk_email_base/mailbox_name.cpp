#include "zvk_email_base/mailbox_name.h"

#include <cerrno>

#include "zvk_crypto/cryptopp_basecoder.h"
#include "zvk_email_base/email_folder.h"
#include "zvk_base/error.h"

namespace xEmail {

eIconvConvert::eIconvConvert(const char* to_code, const char* from_code)
    : descriptor_(iconv_open(to_code, from_code)) {}

eIconvConvert::~eIconvConvert() {
  if (descriptor_ != reinterpret_cast<iconv_t>(-1)) iconv_close(descriptor_);
}

std::string eIconvConvert::Convert(const std::string& bytes) {
  if (descriptor_ == reinterpret_cast<iconv_t>(-1)) return std::string();
  std::string out(bytes.size() * OutputSizeFactor(), '\0');
  char* in_ptr = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* out_ptr = out.data();
  size_t out_left = out.size();
  if (iconv(descriptor_, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1) ||
      in_left != 0) {
    return std::string();
  }
  out.resize(out.size() - out_left);
  return out;
}

bool ePathToString::EncodeRun(const std::string& run, std::string& out) {
  if (run.empty()) return true;
  const std::string utf16 = Convert(run);
  if (utf16.empty()) return false;
  std::string base64 = xCrypt::Base64Encode(utf16);
  while (!base64.empty() && base64.back() == '=') base64.pop_back();
  for (char& c : base64) {
    if (c == '/') c = ',';
  }
  out += base64;
  out += '-';
  return true;
}

namespace {

bool IsModifiedBase64(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == ',';
}

// The UTF-8 text of one shifted run (the bytes between "&" and "-"), or
// false when the run is not in the one form a sender writes it in: modified
// base64 of UTF-16 that is text, no printable ASCII inside (that stands for
// itself), no stray bits at the end. Any other spelling would read as the
// path of some other mailbox.
bool DecodeRun(const std::string& run, std::string& text) {
  if (run.empty()) return false;
  for (const char c : run) {
    if (!IsModifiedBase64(c)) return false;
  }
  std::string base64 = run;
  for (char& c : base64) {
    if (c == ',') c = '/';
  }
  text = eStringToPath().Convert(xCrypt::Base64Decode(base64));
  if (text.empty()) return false;
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) return false;
  }
  std::string again;
  if (!ePathToString().EncodeRun(text, again)) return false;
  return again == run + "-";
}

// The folder path of a mailbox name, or false (with `why`) when the name
// does not decode.
bool DecodeMailboxName(const std::string& name, char delimiter, std::string& result,
                       const char*& why) {
  std::string text = name;
  if (delimiter != '\0') {
    for (char& c : text) {
      if (c == delimiter) c = '/';
    }
  }
  result.clear();
  std::string pending;
  bool in_run = false;
  bool closed_run = false;      // the previous byte ended a shifted run of base64
  bool run_follows_run = false;  // the current run began right after such an end
  char previous = '\0';
  bool kept_backslash = false;  // the previous byte was a backslash that was kept
  for (const char c : text) {
    const bool was_kept_backslash = kept_backslash;
    const bool was_closed_run = closed_run;
    kept_backslash = false;
    closed_run = false;
    if (c == '&' && !in_run) {
      result += pending;
      pending.clear();
      in_run = true;
      run_follows_run = was_closed_run;
    } else if (c == '-' && in_run) {
      if (previous == '&') {
        pending = "&";
      } else {
        // Two runs in a row are one run spelt another way.
        std::string decoded;
        if (run_follows_run || !DecodeRun(pending, decoded)) {
          why = "a shifted run that does not decode";
          return false;
        }
        pending = std::move(decoded);
        closed_run = true;
      }
      result += pending;
      pending.clear();
      in_run = false;
    } else if (in_run) {
      pending += c;
    } else if (c == '\\') {
      // A doubled backslash is one; a third starts the next pair.
      if (!was_kept_backslash) {
        pending += c;
        kept_backslash = true;
      }
    } else {
      pending += c;
    }
    previous = c;
  }
  if (in_run) {
    why = "a shifted run without its end";
    return false;
  }
  result += pending;
  return true;
}

}  // namespace

std::string StringToPath(const std::string& name, char delimiter) {
  std::string path;
  const char* why = nullptr;
  if (!DecodeMailboxName(name, delimiter, path, why)) {
    xConsole::WarningS(__FILE__, __LINE__,
                       std::string("[EMAIL][FOLDER] imap folder name refused (") + why +
                           "): " + FolderNameForLog(name));
    return std::string();
  }
  if (const char* fault = FolderNameFault(path)) {
    xConsole::WarningS(__FILE__, __LINE__,
                       std::string("[EMAIL][FOLDER] imap folder name refused (") + fault +
                           "): " + FolderNameForLog(path) + " (mailbox " + FolderNameForLog(name) +
                           ")");
    return std::string();
  }
  return path;
}

std::string PathToString(const std::string& path) {
  ePathToString converter;
  std::string result;
  std::string run;
  bool in_run = false;
  for (const char c : path) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Printable ASCII (0x20 to 0x7E) stands for itself; everything else,
    // DEL included, is shifted.
    if (u < 0x20 || u >= 0x7F) {
      if (!in_run) {
        result += '&';
        in_run = true;
      }
      run += c;
      continue;
    }
    if (in_run) {
      if (!converter.EncodeRun(run, result)) {
        xConsole::Warning(__FILE__, __LINE__, "[EMAIL][MAILBOX] folder path is no UTF-8");
        return std::string();
      }
      run.clear();
      in_run = false;
    }
    result += c;
    if (c == '&') result += '-';
    if (c == '\\') result += '\\';
  }
  if (in_run && !converter.EncodeRun(run, result)) {
    xConsole::Warning(__FILE__, __LINE__, "[EMAIL][MAILBOX] folder path is no UTF-8");
    return std::string();
  }
  return result;
}

}  // namespace xEmail
