// Console messages, error modes and xError::Raise.
#include "zvk_base/error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "zvk_base/format.h"
#include "zvk_base/hooks.h"
#include "zvk_base/set.h"
#include "zvk_base/to_string.h"
#include "zvk_base/internal/crash_handler_state.h"

namespace {

constexpr const char* kErrorSource = "error.cpp";

eSet<bool> s_isDumpWithFullMemory("zvk_bios_isDumpWithFullMemory", false);
eSet<bool> s_console_errors("base_console_errors", true);
eSet<bool> s_console_warnings("base_console_warnings", true);
eSet<bool> s_console_messages("base_console_messages", true);
eSet<bool> s_console_debugs("base_console_debugs", true);
eSet<bool> s_console_file("base_console_file", true);

std::atomic<xConsole::eOutputInterfaceBase*> g_sink{nullptr};
std::atomic<bool> g_silent{false};

// Context text and error hook: written at start-up, read by any thread.
std::mutex& StateLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
std::string& ContextText() {
  static std::string* text = new std::string;
  return *text;
}
std::function<void()>& ErrorHook() {
  static std::function<void()>* hook = new std::function<void()>;
  return *hook;
}
std::wstring& DumpDirectory() {
  static std::wstring* path = new std::wstring;
  return *path;
}

struct eModeRecord {
  int mode;
  std::string text;
};
std::vector<eModeRecord>& ModeStack() {
  thread_local std::vector<eModeRecord> stack;
  return stack;
}

// The view switch of a message class; class 4 (reports) passes none.
bool ViewSwitch(int message_class) {
  switch (message_class) {
    case xConsole::MESSAGE_ERROR: return s_console_errors.Value();
    case xConsole::MESSAGE_WARNING: return s_console_warnings.Value();
    case xConsole::MESSAGE_MESSAGE: return s_console_messages.Value();
    case xConsole::MESSAGE_DEBUG: return s_console_debugs.Value();
    default: return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Console

namespace xConsole {

void SetOutputInterface(eOutputInterfaceBase* sink) { g_sink.store(sink); }

eOutputInterfaceBase* GetOutputInterface() { return g_sink.load(); }

void eMessage::Begin(int message_class, int code) {
  class_ = message_class;
  code_ = code;
  view_.clear();
  file_.clear();
}

void eMessage::Add(const char* text) {
  if (!text) return;
  Add(std::string(text));
}

void eMessage::Add(const std::string& text) {
  file_ += text;
  view_.reserve(view_.size() + text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    view_ += text[i];
    // The view destinations treat "<" as markup; a doubled one is literal.
    if (text[i] == '<' && (i + 1 >= text.size() || text[i + 1] != '<')) view_ += '<';
  }
}

void eMessage::Flush() {
  eOutputInterfaceBase* sink = g_sink.load();
  if (sink) {
    if (ViewSwitch(class_)) {
      sink->WriteToView(view_, code_);
      sink->WriteToDatabase(view_, code_);
    }
    if (s_console_file.Value()) sink->WriteToFile(file_, code_);
  }
  view_.clear();
  file_.clear();
}

void Send(int message_class, const std::string& text, int code) {
  if (!g_sink.load()) return;
  eMessage message;
  message.Begin(message_class, code);
  message.Add(text);
  message.Flush();
}

void Warning(const char* file, int line, const char* text, int code) {
  WarningS(file, line, std::string(text ? text : ""), code);
}

void WarningS(const char* file, int line, const std::string& text, int code) {
  if (!g_sink.load()) return;
  Send(MESSAGE_WARNING, xError::MakeLocatedText(file, line, text), code);
}

}  // namespace xConsole

// ---------------------------------------------------------------------------
// Errors

namespace xError {

std::string MakeLocatedText(const char* file, int line, const std::string& text) {
  std::string name = file ? file : "";
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  std::string out = text;
  out += " (";
  out += name;
  out += ", ";
  out += ToString(line);
  out += ")";
  return out;
}

void Raise(const char* file, int line, const char* text, bool show) {
  RaiseS(file, line, std::string(text ? text : ""), show);
}

void RaiseS(const char* file, int line, const std::string& text, bool show) {
  std::string report = MakeLocatedText(file, line, text);
  std::string context = GetContext();
  if (!context.empty()) {
    report += '\n';
    report += context;
    report += '\n';
  }
  report += std::string(66, '-');
  report += '\n';
  report += eCallContextStack::Dump();
  report += '\n';

  if (show) {
    xConsole::Send(xConsole::MESSAGE_REPORT, "\n***************** Error *****************\n");
    xConsole::Send(xConsole::MESSAGE_REPORT, report);
  }

  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> guard(StateLock());
    hook = ErrorHook();
  }
  if (hook) hook();

  const std::vector<eModeRecord>& modes = ModeStack();
  const int mode = modes.empty() ? MODE_SHOW_AND_STOP : modes.back().mode;
  switch (mode) {
    case MODE_CUSTOM:
      throw eCustom(text);
    case MODE_RETRY: {
      report += modes.back().text;
      if (!IsSilent() &&
          ShowMessage(report, "Exception, can be retried", MB_TYPE_RETRY_CANCEL) == ANSWER_RETRY) {
        throw eRetry();
      }
      throw eFatal();
    }
    case MODE_SHOW_AND_STOP:
      if (!IsSilent()) ShowMessage(report, "Exception", MB_TYPE_OK);
      throw eFatal();
    default:
      throw eFatal();
  }
}

void PushMode(int mode, const std::string& text) { ModeStack().push_back(eModeRecord{mode, text}); }

void PopMode() {
  std::vector<eModeRecord>& modes = ModeStack();
  if (!modes.empty()) modes.pop_back();
}

int GetMode() {
  const std::vector<eModeRecord>& modes = ModeStack();
  return modes.empty() ? MODE_SHOW_AND_STOP : modes.back().mode;
}

bool SetSilent(bool silent) { return g_silent.exchange(silent); }

bool IsSilent() { return g_silent.load(); }

void SetContext(const std::string& text) {
  std::lock_guard<std::mutex> guard(StateLock());
  ContextText() = text;
  xCrashDetail::SetContextCopy(text);
}

std::string GetContext() {
  std::lock_guard<std::mutex> guard(StateLock());
  return ContextText();
}

void SetErrorHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> guard(StateLock());
  ErrorHook() = std::move(hook);
}

int ShowMessage(const std::string& text, const std::string& caption, int type) {
  if (IsSilent()) return ANSWER_OK;
  // No one is there to answer a box: the message goes to the log, and the
  // answer is the one that does not go on (OK, or Cancel of a retry box).
  xConsole::Send(xConsole::MESSAGE_REPORT, "[" + caption + "] " + text);
  return type == MB_TYPE_RETRY_CANCEL ? ANSWER_CANCEL : ANSWER_OK;
}

std::wstring GetDumpDirectory() {
  std::lock_guard<std::mutex> guard(StateLock());
  return DumpDirectory();
}

}  // namespace xError

void SetDumpDirectory(const std::wstring& path) {
  if (path.empty()) {
    xConsole::Warning(kErrorSource, 252, "[SetDumpDirectory] *ERROR*: New directory empty.");
    return;
  }
  std::wstring folder = path;
  for (wchar_t& c : folder) {
    if (c == L'\\') c = L'/';
  }
  if (folder.back() != L'/') folder += L'/';
  const std::string narrow = ToString(folder);

  struct stat info {};
  if (stat(narrow.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    xConsole::WarningS(kErrorSource, 267,
                       format("[SetDumpDirectory] *ERROR*: Directory don't exist \"%1%\".") % narrow);
    return;
  }
  if (access(narrow.c_str(), W_OK | X_OK) != 0) {
    xConsole::WarningS(kErrorSource, 273,
                       format("[SetDumpDirectory] *ERROR*: Can't write in directory \"%1%\".") % narrow);
    return;
  }
  if (!xCrashDetail::SetDumpDirectoryCopy(narrow)) {
    xConsole::WarningS(kErrorSource, 273,
                       format("[SetDumpDirectory] *ERROR*: Directory path too long \"%1%\".") % narrow);
    return;
  }
  std::lock_guard<std::mutex> guard(StateLock());
  DumpDirectory() = folder;
}

void SetDumpWithFullMemory(bool value, bool critical) {
  s_isDumpWithFullMemory.Setup(value, critical);
}
