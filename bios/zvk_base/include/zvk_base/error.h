// Console reports and unrecoverable errors.
//
// xConsole sends short located messages (a text followed by its source file
// and line) to one process-wide output sink. The host side installs the sink
// (the service client library writes into the "main" log channel); without a
// sink console output is dropped. Every recoverable problem in the system is
// reported as a console warning:
//
//   xConsole::WarningS(__FILE__, __LINE__, format("Can't open %1%") % path);
//
// xError::Raise reports an unrecoverable error (located text, context text and
// the thread's call-context stack) to the console and then, by the calling
// thread's error mode, throws one of the xError exceptions. It never returns.
//
// The crash path: InstallExceptionFilter puts a signal handler on SIGSEGV,
// SIGBUS, SIGFPE, SIGILL and SIGABRT that writes a text report with a
// backtrace into the dump folder (SetDumpDirectory) and then lets the signal
// take its default course, so the process still dies as it would have. Like
// an unhandled-exception filter it leaves alone what another party handles:
// with a runtime's handler installed before it (Mono turns SIGSEGV in jitted
// code into a NullReferenceException), a signal raised outside this
// library's code goes to that handler, without a report.
#pragma once

#include <csignal>
#include <functional>
#include <string>

namespace xConsole {

// Message classes.
enum eMessageClass {
  MESSAGE_ERROR = 0,
  MESSAGE_WARNING = 1,
  MESSAGE_MESSAGE = 2,
  MESSAGE_DEBUG = 3,
  MESSAGE_REPORT = 4,  // error and crash reports: reach the file destination only
};

// Base of the console sink. The three writes do nothing here; a sink
// overrides those it serves. Calls may come from any thread.
class eOutputInterfaceBase {
 public:
  virtual ~eOutputInterfaceBase() = default;
  // Raw text for the file destination.
  virtual void WriteToFile(const std::string& text, int code) {}
  // Escaped text for the view destination.
  virtual void WriteToView(const std::string& text, int code) {}
  // Escaped text for the second view destination (the database table).
  virtual void WriteToDatabase(const std::string& text, int code) {}
};

// Sets the process-wide sink (null removes it). The caller keeps it alive.
void SetOutputInterface(eOutputInterfaceBase* sink);
eOutputInterfaceBase* GetOutputInterface();

// One message being built.
class eMessage {
 public:
  // Sets class and code and clears both texts.
  void Begin(int message_class, int code);
  // Appends the text unchanged to the file text and escaped to the view text
  // (a "<" that is not directly followed by another "<" is doubled).
  void Add(const char* text);
  void Add(const std::string& text);
  // Sends the texts to the sink by the console switches, then clears them.
  void Flush();

  int message_class() const { return class_; }
  int code() const { return code_; }
  const std::string& view_text() const { return view_; }
  const std::string& file_text() const { return file_; }

 private:
  int class_ = MESSAGE_MESSAGE;
  int code_ = 0;
  std::string view_;
  std::string file_;
};

// Sends one message of the given class (text sent as it is, not located).
void Send(int message_class, const std::string& text, int code = 0);

// The warning call of the whole system: the located text as one class 1
// message with `code`.
void Warning(const char* file, int line, const char* text, int code = 0);
void WarningS(const char* file, int line, const std::string& text, int code = 0);

}  // namespace xConsole

namespace xError {

// Base of every error exception; catching it catches all of them. It is
// deliberately not a std::exception, so that library-exception handlers
// (catch of std::exception) never swallow an unrecoverable error.
class eError {
 public:
  virtual ~eError() = default;
};

// Thrown in error mode 2, and by nothing else here.
class eCustom : public eError {
 public:
  explicit eCustom(std::string message, std::string text = std::string())
      : message_(std::move(message)), text_(std::move(text)) {}
  const std::string& Message() const { return message_; }
  const std::string& Text() const { return text_; }

 private:
  std::string message_;
  std::string text_;
};

// The user asked to retry (error mode 1).
class eRetry : public eError {};

// The error is fatal (modes 0, 1 on cancel, and every other mode).
class eFatal : public eError {};

// Error modes of a thread.
enum eMode {
  MODE_SHOW_AND_STOP = 0,  // the default: report, then eFatal
  MODE_RETRY = 1,          // report, offer a retry: eRetry or eFatal
  MODE_CUSTOM = 2,         // eCustom with the plain text, no report box
};

// text, " (", the file name of `file` (no folders), ", ", line, ")".
std::string MakeLocatedText(const char* file, int line, const std::string& text);

// Reports the error and throws by the calling thread's error mode. With
// `show` the report goes to the console (class 4) first.
[[noreturn]] void Raise(const char* file, int line, const char* text, bool show);
[[noreturn]] void RaiseS(const char* file, int line, const std::string& text, bool show);

// The calling thread's error-mode stack. GetMode gives 0 when it is empty.
void PushMode(int mode, const std::string& text = std::string());
void PopMode();
int GetMode();

// While silent no message is shown and its answer counts as OK (or Cancel
// where there is no OK). Returns the previous value.
bool SetSilent(bool silent);
bool IsSilent();

// Text included in every report (empty by default).
void SetContext(const std::string& text);
std::string GetContext();

// Called by Raise after the report, before the throw.
void SetErrorHook(std::function<void()> hook);

// What the crash handler knows about a crash.
struct eExceptionInfo {
  int signal = 0;
  const siginfo_t* info = nullptr;
  void* context = nullptr;  // the ucontext_t of the signal
};
// Called by the crash handler after the report file is written. It runs
// inside a signal handler: it must be async-signal-safe.
using eExceptionHook = void (*)(const eExceptionInfo& info);
void SetExceptionHook(eExceptionHook hook);

// Message box types and answers (the values of the Windows API).
enum eMessageType { MB_TYPE_OK = 0x0, MB_TYPE_RETRY_CANCEL = 0x5 };
enum eMessageAnswer { ANSWER_OK = 1, ANSWER_CANCEL = 2, ANSWER_RETRY = 4 };

// There is no message box on this platform: the caption and text become a
// class 4 console report. Returns 1 while silent; otherwise the answer an
// absent user gives: OK for an OK box, Cancel for a retry box.
int ShowMessage(const std::string& text, const std::string& caption, int type);

// Installs the crash handler for the calling thread (and the process while
// any thread has it installed). Each thread pairs it with
// RestoreExceptionFilter; the previous handlers come back when the last
// installing thread restores.
void InstallExceptionFilter();
void RestoreExceptionFilter();
// Restores the filter and ends the process with exit code 1.
[[noreturn]] void Terminate();

// The crash-dump folder as stored by SetDumpDirectory (ends with "/"), empty
// when none is set.
std::wstring GetDumpDirectory();

// Name of a crash signal as the report prints it ("EXCEPTION_ACCESS_VIOLATION"
// and the like); an unmapped signal gives null.
const char* ExceptionName(int signal, int code);

}  // namespace xError

// Makes `path` the crash-dump folder when it is not empty, exists and can be
// written; otherwise warns and changes nothing. Backslashes become "/" and a
// trailing "/" is added.
void SetDumpDirectory(const std::wstring& path);

// Sets `zvk_bios_isDumpWithFullMemory` by name (with the critical warning
// when it is critical).
void SetDumpWithFullMemory(bool value, bool critical);

namespace xError {
using ::SetDumpDirectory;
using ::SetDumpWithFullMemory;
}  // namespace xError
