#include "zvk_email_ms_graph/ms_graph_log.h"

#include <strings.h>

#include <cctype>
#include <utility>

#include "zvk_email_base/email_settings.h"
#include "zvk_base/format.h"
#include "zvk_base/referenced.h"
#include "zvk_base/thread_annotations.h"

namespace xEmailMSGraph {

eSet<int> g_logTextMax("zvk_email_ms_graph_logTextMax", 4096);

namespace {

eCriticalSection s_observerLock;
std::function<void(const std::string&)> s_observer GUARDED_BY(s_observerLock);

// The last component of a source path.
std::string FileName(const char* path) {
  const std::string text = path != nullptr ? path : "";
  const size_t slash = text.find_last_of("/\\");
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

void Write(const std::string& line) noexcept {
  xEmail::LogEmail(1, line);
  try {
    eCriticalSectionScope scope(s_observerLock);
    if (s_observer) s_observer(line);
  } catch (...) {
    // An observer never ends the caller's work.
  }
}

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
}

// Form parameters whose values are secrets, and JSON members whose string
// values are.
constexpr std::string_view kFormSecrets[] = {"code", "access_token", "refresh_token"};
constexpr std::string_view kJsonSecrets[] = {"access_token", "refresh_token"};

// Where the value of a secret starts at `at` in `text`, or npos: a form
// parameter "name=" that starts the text or follows "&", "?" or white space;
// a JSON member "name" followed by a colon and a string.
size_t FormValueAt(std::string_view text, size_t at) {
  if (at > 0) {
    const char before = text[at - 1];
    if (before != '&' && before != '?' && std::isspace(static_cast<unsigned char>(before)) == 0) {
      return std::string_view::npos;
    }
  }
  for (std::string_view name : kFormSecrets) {
    if (text.substr(at, name.size()) == name && at + name.size() < text.size() &&
        text[at + name.size()] == '=') {
      return at + name.size() + 1;
    }
  }
  return std::string_view::npos;
}

size_t JsonValueAt(std::string_view text, size_t at) {
  if (text[at] != '"') return std::string_view::npos;
  for (std::string_view name : kJsonSecrets) {
    if (text.substr(at + 1, name.size()) != name || at + 1 + name.size() >= text.size() ||
        text[at + 1 + name.size()] != '"') {
      continue;
    }
    size_t pos = at + name.size() + 2;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])) != 0) ++pos;
    if (pos >= text.size() || text[pos] != ':') return std::string_view::npos;
    ++pos;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])) != 0) ++pos;
    if (pos >= text.size() || text[pos] != '"') return std::string_view::npos;
    return pos + 1;
  }
  return std::string_view::npos;
}

// The end of a JSON string's content that starts at `from` (the closing
// quote, or the text's end).
size_t JsonStringEnd(std::string_view text, size_t from) {
  size_t pos = from;
  while (pos < text.size() && text[pos] != '"') pos += text[pos] == '\\' ? 2 : 1;
  return pos < text.size() ? pos : text.size();
}

size_t FormValueEnd(std::string_view text, size_t from) {
  size_t pos = from;
  while (pos < text.size() && text[pos] != '&' &&
         std::isspace(static_cast<unsigned char>(text[pos])) == 0) {
    ++pos;
  }
  return pos;
}

// The value of an "Authorization" header line starting at `at`, or npos.
size_t AuthorizationValueAt(std::string_view text, size_t at) {
  static constexpr std::string_view kName = "authorization:";
  if (at > 0 && text[at - 1] != '\n') return std::string_view::npos;
  if (text.size() - at < kName.size() ||
      strncasecmp(text.data() + at, kName.data(), kName.size()) != 0) {
    return std::string_view::npos;
  }
  return at + kName.size();
}

size_t LineEnd(std::string_view text, size_t from) {
  size_t pos = from;
  while (pos < text.size() && text[pos] != '\r' && text[pos] != '\n') ++pos;
  return pos;
}

// Whether a secret may start at `at`: a header line or a form parameter
// starts the text or follows a line break, "&", "?" or white space; a JSON
// member starts with its quote.
bool MayStartSecret(std::string_view text, size_t at) {
  if (at == 0 || text[at] == '"') return true;
  const auto before = static_cast<unsigned char>(text[at - 1]);
  return before == '&' || before == '?' || before == ' ' || (before >= '\t' && before <= '\r');
}

}  // namespace

std::string Mask(size_t size) { return "***(size/" + std::to_string(size) + ")"; }

std::string MaskSecrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    size_t value = std::string_view::npos;
    size_t end = 0;
    if (MayStartSecret(text, at)) {
      if ((value = AuthorizationValueAt(text, at)) != std::string_view::npos) {
        end = LineEnd(text, value);
      } else if ((value = JsonValueAt(text, at)) != std::string_view::npos) {
        end = JsonStringEnd(text, value);
      } else if (IsNameChar(text[at]) &&
                 (value = FormValueAt(text, at)) != std::string_view::npos) {
        end = FormValueEnd(text, value);
      }
    }
    if (value == std::string_view::npos) {
      // Everything up to the next place where a secret may start is copied
      // at once: a 10 MB answer body is mostly such a run.
      size_t next = at + 1;
      while (next < text.size() && !MayStartSecret(text, next)) ++next;
      out.append(text.substr(at, next - at));
      at = next;
      continue;
    }
    out.append(text.substr(at, value - at));
    out += Mask(end - value);
    at = end;
  }
  return out;
}

std::string TextForLog(std::string_view text) {
  const int limit = g_logTextMax.Value();
  const size_t max = limit > 0 ? static_cast<size_t>(limit) : 0;
  std::string masked = MaskSecrets(text);
  if (masked.size() <= max) return masked;
  const size_t size = masked.size();
  masked.resize(max);
  return masked + "...(size/" + std::to_string(size) + ")";
}

eLogFiller::eLogFiller(const char* file, const char* function, int line)
    : location_((format("\t(file/%1%, line/%2%, function/%3%).") % FileName(file) % line %
                 (function != nullptr ? function : ""))
                    .str()) {}

eLogFiller::~eLogFiller() {
  try {
    Write(" " + message_ + location_);
  } catch (...) {
    // Logging never ends the caller's work.
  }
}

eLogFiller& eLogFiller::Append(const std::string& text) {
  message_ += text;
  return *this;
}

eLogFunction::eLogFunction(const char* file, const char* function, int line)
    : function_(function != nullptr ? function : ""),
      location_((format("(file/%1%, line/%2%).") % FileName(file) % line).str()) {
  Write((format(" Start %1%.\t%2%") % function_ % location_).str());
}

eLogFunction::~eLogFunction() {
  try {
    Write((format(" End %1%.\t%2%") % function_ % location_).str());
  } catch (...) {
    // Logging never ends the caller's work.
  }
}

void LogLine(const char* file, const char* function, int line, const std::string& text) noexcept {
  try {
    eLogFiller(file, function, line).Append(text);
  } catch (...) {
    // Logging never ends the caller's work.
  }
}

void SetLogObserver(std::function<void(const std::string&)> observer) {
  eCriticalSectionScope scope(s_observerLock);
  s_observer = std::move(observer);
}

}  // namespace xEmailMSGraph
