// The ".set" file loader.
#include "zvk_base/set_loader.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/set.h"
#include "zvk_base/string_parser.h"
#include "zvk_base/to_string.h"

namespace {

constexpr const char* kLoaderSource = "set_loader.cpp";
constexpr int kInvalidTypeLine = 125;
constexpr int kWarningLine = 153;

}  // namespace

void eSetsLoader::Load(const std::wstring& path) { Load(ToString(path)); }

void eSetsLoader::Load(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    if (!quiet_) {
      xConsole::WarningS(kLoaderSource, kWarningLine,
                         format("Specified file not found: \"%1%\"") % path);
    }
    return;
  }
  if (S_ISDIR(info.st_mode)) return;
  std::ifstream file(path, std::ios::in | std::ios::binary);
  if (!file.is_open()) return;
  std::string line;
  // getline also hands over a last line without a line feed.
  while (std::getline(file, line)) {
    // Text mode: a carriage return before the line feed is not part of it.
    if (!line.empty() && line.back() == '\r' && !file.eof()) line.pop_back();
    LoadLine(std::move(line));
    line.clear();
  }
}

void eSetsLoader::LoadText(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      LoadLine(text.substr(start));
      break;
    }
    size_t length = end - start;
    if (length > 0 && text[end - 1] == '\r') --length;
    LoadLine(text.substr(start, length));
    start = end + 1;
  }
}

void eSetsLoader::LoadLine(std::string line) {
  if (line.empty() || line[0] == ';') return;
  std::replace(line.begin(), line.end(), '\t', ' ');

  eStringParser parser(line, " ");
  const char* token = parser.GetToken();
  if (!token) return;
  const std::string key(token, parser.GetTokenLength());
  parser.Parse();
  token = parser.GetToken();
  if (!token) return;
  const std::string value(token, parser.GetTokenLength());

  // A key with a zero byte in it names no setting (names are C strings).
  eSetBase* set = key.find('\0') == std::string::npos ? eSetBase::FindSet(key) : nullptr;
  if (!set) {
    if (!quiet_) {
      xConsole::WarningS(kLoaderSource, kWarningLine, format("Undefined set \"%1%\"") % key);
    }
    return;
  }
  switch (set->GetType()) {
    case SET_TYPE_BOOL:
    case SET_TYPE_INT:
    case SET_TYPE_FLOAT:
    case SET_TYPE_STRING:
    case SET_TYPE_WSTRING:
    case SET_TYPE_BINARY:
      // Reads by the type's rule, reports a critical change, stores; the
      // critical flag keeps its state.
      set->LoadFromText(value);
      break;
    default:
      xConsole::Warning(kLoaderSource, kInvalidTypeLine, "set_loader: invalid type");
      break;
  }
}
