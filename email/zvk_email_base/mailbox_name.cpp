#include "zvk_email_base/mailbox_name.h"

#include <cerrno>

#include "zvk_crypto/cryptopp_basecoder.h"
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

std::string StringToPath(const std::string& name, char delimiter) {
  std::string text = name;
  if (delimiter != '\0') {
    for (char& c : text) {
      if (c == delimiter) c = '/';
    }
  }
  std::string result;
  std::string pending;
  bool in_run = false;
  char previous = '\0';
  bool kept_backslash = false;  // the previous byte was a backslash that was kept
  for (const char c : text) {
    const bool was_kept_backslash = kept_backslash;
    kept_backslash = false;
    if (c == '&') {
      if (!in_run) {
        result += pending;
        pending.clear();
        in_run = true;
      } else {
        pending += '&';
      }
    } else if (c == '-' && in_run) {
      if (previous == '&') {
        pending += '&';
      } else {
        std::string base64 = pending;
        for (char& b : base64) {
          if (b == ',') b = '/';
        }
        pending = eStringToPath().Convert(xCrypt::Base64Decode(base64));
      }
      result += pending;
      pending.clear();
      in_run = false;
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
  result += pending;
  return result;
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
