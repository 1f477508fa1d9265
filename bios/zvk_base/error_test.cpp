/*
 * Checks how warnings, messages and raised errors turn into text, where that text goes, and which
 * exception type or signal name comes out. Where output matters, a ConsoleCapture becomes the
 * sink, and the expectations read the lines it kept for the file, the views and the database.
 * Error mode, silence, console switches and the sink outlive a single call, so they are changed
 * through scope objects or put back by hand. Captured lines pile up until Clear, so the expected
 * counts depend on the order of the calls.
 */
#include "zvk_base/error.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "testing/console_capture.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "zvk_base/hooks.h"
#include "zvk_base/set.h"

namespace {

using zvk_testing::ConsoleCapture;

// Puts an error mode on the calling thread for the scope.
class ModeScope {
 public:
  // The text goes with the mode and is written to the log in retry mode, as the "retry hint" case
  // shows.
  explicit ModeScope(int mode, const std::string& text = "") { xError::PushMode(mode, text); }
  // Popping in the destructor keeps push and pop paired even when an exception leaves the scope.
  // It has to run on the thread that pushed, because the mode stack is per thread.
  ~ModeScope() { xError::PopMode(); }
};

// Restores the value that SetSilent handed back rather than plain false, so nested scopes unwind
// correctly.
class SilentScope {
 public:
  explicit SilentScope(bool silent) : previous_(xError::SetSilent(silent)) {}
  ~SilentScope() { xError::SetSilent(previous_); }

 private:
  bool previous_;
};

// Both slash and backslash end the directory part. A line of -1 is printed as it is, and an empty
// text still leaves the space before the bracket.
TEST(ConsoleTest, LocatedTextKeepsOnlyTheFileName) {
  EXPECT_EQ(xError::MakeLocatedText("/src/bios/zvk_base/set.cpp", 80, "abc"), "abc (set.cpp, 80)");
  EXPECT_EQ(xError::MakeLocatedText("C:\\src\\error.cpp", 7, "x"), "x (error.cpp, 7)");
  EXPECT_EQ(xError::MakeLocatedText("plain", -1, ""), " (plain, -1)");
}

// A run of brackets grows by one, whatever its length here: "<" gives "<<", "<<" gives "<<<" and
// "<<<" gives "<<<<".
TEST(ConsoleTest, ViewTextDoublesSingleAngleBrackets) {
  struct Case {
    const char* in;
    const char* view;
  } cases[] = {
      {"a<b", "a<<b"}, {"a<<b", "a<<<b"}, {"<", "<<"}, {"x<", "x<<"}, {"no brackets", "no brackets"},
      {"<<<", "<<<<"},
  };
  for (const Case& c : cases) {
    // A new message for each case, because Add collects parts and the text of the case before
    // would still be in it.
    xConsole::eMessage message;
    message.Begin(xConsole::MESSAGE_MESSAGE, 3);
    message.Add(c.in);
    EXPECT_EQ(message.view_text(), c.view) << c.in;
    // The file text stays as it was added; only the view text gets the extra bracket.
    EXPECT_EQ(message.file_text(), c.in);
    EXPECT_EQ(message.code(), 3);
  }
}

TEST(ConsoleTest, WarningGoesToViewsAndFileWithItsCode) {
  ConsoleCapture console;
  xConsole::Warning("/a/b/thing.cpp", 12, "bad <thing>", 42);
  // An assertion rather than an expectation, because the next lines index element 0 of the list.
  ASSERT_EQ(console.file().size(), 1u);
  EXPECT_EQ(console.file()[0].text, "bad <thing> (thing.cpp, 12)");
  EXPECT_EQ(console.file()[0].code, 42);
  ASSERT_EQ(console.view().size(), 1u);
  EXPECT_EQ(console.view()[0].text, "bad <<thing> (thing.cpp, 12)");
  ASSERT_EQ(console.database().size(), 1u);
  // The database line carries the view form with the extra bracket, not the raw file form.
  EXPECT_EQ(console.database()[0].text, console.view()[0].text);
}

TEST(ConsoleTest, SwitchesSelectTheDestinations) {
  ConsoleCapture console;
  {
    // Switching warnings off stops the view line only; the file still gets its copy.
    zvk_testing::SettingScope<bool> warnings("base_console_warnings", false);
    xConsole::WarningS("f.cpp", 1, std::string("only file"));
  }
  EXPECT_EQ(console.file().size(), 1u);
  EXPECT_TRUE(console.view().empty());
  console.Clear();
  {
    zvk_testing::SettingScope<bool> file("base_console_file", false);
    xConsole::Warning("f.cpp", 1, "only views");
  }
  EXPECT_TRUE(console.file().empty());
  EXPECT_EQ(console.view().size(), 1u);
  console.Clear();
  // Class by class: 0..3 follow their switch, 4 (reports) reaches the file only.
  const char* switches[] = {"base_console_errors", "base_console_warnings", "base_console_messages",
                            "base_console_debugs"};
  for (int cls = 0; cls < 4; ++cls) {
    // The scope lasts for one pass, so the switch is on again before the next class is tried. The
    // position in the array has to equal the class number passed to Send.
    zvk_testing::SettingScope<bool> off(switches[cls], false);
    xConsole::Send(cls, "x");
    EXPECT_TRUE(console.view().empty()) << cls;
  }
  xConsole::Send(xConsole::MESSAGE_REPORT, "report");
  EXPECT_TRUE(console.view().empty());
  // Nothing was cleared since the loop began: four messages with their view switch off plus one
  // report make five file lines.
  EXPECT_EQ(console.file().size(), 5u);
}

// Without a sink every report is dropped: nothing reaches the standard
// streams, and nothing is kept for a sink installed later.
TEST(ConsoleTest, WithoutSinkNothingHappens) {
  // The sink is shared with the other tests, so the current one is kept here and put back at the
  // end.
  xConsole::eOutputInterfaceBase* previous = xConsole::GetOutputInterface();
  xConsole::SetOutputInterface(nullptr);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  xConsole::Warning("f.cpp", 1, "dropped warning");
  xConsole::WarningS("f.cpp", 2, std::string("dropped text warning"));
  for (int kind : {xConsole::MESSAGE_ERROR, xConsole::MESSAGE_WARNING, xConsole::MESSAGE_MESSAGE,
                   xConsole::MESSAGE_DEBUG, xConsole::MESSAGE_REPORT}) {
    xConsole::Send(kind, "dropped message");
  }
  xConsole::eMessage message;
  message.Begin(xConsole::MESSAGE_WARNING, 0);
  message.Add("dropped parts");
  // Flushing without a sink still empties the message, which the second flush below relies on.
  message.Flush();
  // Both captures end before the first expectation, so that a failure message is printed and not
  // swallowed by the capture.
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  EXPECT_EQ(xConsole::GetOutputInterface(), nullptr);

  {
    ConsoleCapture console;  // installs itself as the sink
    EXPECT_TRUE(console.file().empty()) << console.FileText();
    // The dropped message's parts are gone from it too.
    message.Flush();
    // The second flush does send a line, but an empty one: the parts went away with the first
    // flush.
    ASSERT_EQ(console.file().size(), 1u);
    EXPECT_EQ(console.file()[0].text, "");
    console.Clear();
    xConsole::Warning("f.cpp", 3, "delivered");
    EXPECT_EQ(console.FileText(), "delivered (f.cpp, 3)\n");
  }
  // Runs after the capture's scope has closed, so the saved sink is the last one installed.
  xConsole::SetOutputInterface(previous);
}

// Each mode throws its type; modes 0 and 1 show their "box" as a log line
// unless silent.
TEST(ErrorTest, RaiseThrowsByMode) {
  ConsoleCapture console;
  {
    ModeScope mode(xError::MODE_CUSTOM);
    try {
      // The last argument asks for the error report in the file; the calls that pass false write
      // none.
      xError::Raise("/x/y/unit.cpp", 9, "plain text", true);
    } catch (const xError::eCustom& e) {
      EXPECT_EQ(e.Message(), "plain text");
      EXPECT_EQ(e.Text(), "");
    }
    // Custom mode leaves the message to the catcher, so no box line appears although the report
    // was written.
    EXPECT_FALSE(console.FileHas("[Exception"));
  }
  {
    ModeScope mode(5);
    EXPECT_THROW(xError::RaiseS("u.cpp", 1, std::string("five"), false), xError::eFatal);
    // One report is two lines, the banner and the body. Mode 5 adds nothing: its raise passed
    // false and it shows no box line.
    EXPECT_TRUE(console.file().size() == 2u);  // the report of the first raise only
  }
  console.Clear();
  // Both scopes have popped their modes, so the next raise runs in the default mode 0.
  EXPECT_EQ(xError::GetMode(), 0);
  EXPECT_THROW(xError::Raise("u.cpp", 2, "mode zero", true), xError::eFatal);
  EXPECT_TRUE(console.FileHas("[Exception] mode zero (u.cpp, 2)"));
  console.Clear();
  {
    ModeScope mode(xError::MODE_RETRY, "\nretry hint");
    EXPECT_THROW(xError::Raise("u.cpp", 3, "retry me", false), xError::eFatal);
    EXPECT_TRUE(console.FileHas("[Exception, can be retried] retry me (u.cpp, 3)"));
    EXPECT_TRUE(console.FileHas("retry hint"));
  }
  console.Clear();
  {
    // With the report off as well, silence leaves nothing to write, but the exceptions are still
    // thrown.
    SilentScope silent(true);
    EXPECT_THROW(xError::Raise("u.cpp", 4, "quiet zero", false), xError::eFatal);
    ModeScope mode(xError::MODE_RETRY);
    EXPECT_THROW(xError::Raise("u.cpp", 5, "quiet one", false), xError::eFatal);
    EXPECT_TRUE(console.file().empty());
  }
  // Every one of them is an xError::eError.
  EXPECT_THROW(xError::Raise("u.cpp", 6, "base", false), xError::eError);
}

TEST(ErrorTest, ReportHoldsContextAndCallContext) {
  ConsoleCapture console;
  xError::SetContext("host context");
  // These scopes form the call context, which the report prints from the outermost to the
  // innermost.
  eCallContextScope outer("outer phase");
  eCallContextScope inner("inner phase");
  int hook_calls = 0;
  xError::SetErrorHook([&] { ++hook_calls; });
  EXPECT_THROW(xError::Raise("/p/q/r.cpp", 77, "broken", true), xError::eFatal);
  // The hook holds a reference to the local counter, so it has to be removed before the test
  // returns. The context is reset for the same reason of not leaking into later tests.
  xError::SetErrorHook(nullptr);
  xError::SetContext("");
  EXPECT_EQ(hook_calls, 1);
  std::vector<ConsoleCapture::Line> lines = console.file();
  // At least two, not exactly two: mode 0 also logs its box line besides the banner and the body.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "\n***************** Error *****************\n");
  // The body is the located text, the host context, a rule of 66 dashes and then the phases. The
  // innermost phase has one ">" and the one around it has two.
  EXPECT_EQ(lines[1].text, "broken (r.cpp, 77)\nhost context\n" + std::string(66, '-') +
                               "\n>> outer phase\n> inner phase\n\n");
  EXPECT_TRUE(console.view().empty());  // reports pass no view switch
}

TEST(ErrorTest, ModeStackIsPerThread) {
  ModeScope mode(xError::MODE_CUSTOM);
  int other = -1;
  std::thread worker([&] { other = xError::GetMode(); });
  // The join has to come before the read of the worker's result, which is written without a lock.
  worker.join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(xError::GetMode(), xError::MODE_CUSTOM);
}

TEST(ErrorTest, SetSilentReturnsThePreviousValue) {
  // Sets a known value first, so the next two calls can check what is returned; the last of them
  // also restores the original.
  bool original = xError::SetSilent(true);
  EXPECT_TRUE(xError::SetSilent(false));
  EXPECT_FALSE(xError::SetSilent(original));
  // The box returns an answer without a user: OK where that is the only button, cancel where retry
  // is offered.
  EXPECT_EQ(xError::ShowMessage("t", "c", xError::MB_TYPE_OK), xError::ANSWER_OK);
  EXPECT_EQ(xError::ShowMessage("t", "c", xError::MB_TYPE_RETRY_CANCEL), xError::ANSWER_CANCEL);
}

TEST(DumpDirectoryTest, ChecksThePathBeforeTakingIt) {
  ConsoleCapture console;
  zvk_testing::TempDir dir;
  // Kept to show below that a rejected path leaves the directory in force unchanged.
  const std::wstring before = xError::GetDumpDirectory();

  SetDumpDirectory(L"");
  EXPECT_TRUE(console.FileHas("[SetDumpDirectory] *ERROR*: New directory empty. (error.cpp, 252)"));

  const std::string missing = dir.Path("missing");
  // Widens byte by byte, which gives the right path only while it is plain ASCII.
  SetDumpDirectory(std::wstring(missing.begin(), missing.end()));
  // The reported path ends in a slash that was not passed in, so the path is normalized before it
  // is looked up. The text includes the source position, so a different reported number fails the
  // test.
  EXPECT_TRUE(console.FileHas("[SetDumpDirectory] *ERROR*: Directory don't exist \"" + missing +
                              "/\". (error.cpp, 267)"));
  EXPECT_EQ(xError::GetDumpDirectory(), before);

  if (geteuid() != 0) {  // root may write anywhere
    // Mode 0500 lets the owner read and enter the directory but not create files in it.
    ASSERT_EQ(mkdir(dir.Path("ro").c_str(), 0500), 0);
    const std::string ro = dir.Path("ro");
    SetDumpDirectory(std::wstring(ro.begin(), ro.end()));
    EXPECT_TRUE(console.FileHas("[SetDumpDirectory] *ERROR*: Can't write in directory \"" + ro + "/\"."));
  }

  // Backslashes become slashes and a trailing one is added.
  ASSERT_EQ(mkdir(dir.Path("dumps").c_str(), 0700), 0);
  const std::string windows_form = dir.path() + "\\dumps";
  // Drops the messages of the rejected paths, so the emptiness check covers the accepted call
  // alone.
  console.Clear();
  SetDumpDirectory(std::wstring(windows_form.begin(), windows_form.end()));
  EXPECT_TRUE(console.file().empty());
  const std::string expected = dir.Path("dumps/");
  EXPECT_EQ(xError::GetDumpDirectory(), std::wstring(expected.begin(), expected.end()));
}

TEST(DumpDirectoryTest, FullMemoryFlagReportsCriticalChange) {
  ConsoleCapture console;
  // With the second argument true the change is made without a warning; the next call passes false
  // and is reported.
  SetDumpWithFullMemory(true, true);
  EXPECT_TRUE(GetSetValue<bool>("zvk_bios_isDumpWithFullMemory"));
  EXPECT_TRUE(console.file().empty());
  SetDumpWithFullMemory(false, false);
  EXPECT_TRUE(console.FileHas(
      "[eSet] *WARNING*: Critical value of \"zvk_bios_isDumpWithFullMemory\" set was changed from "
      "\"1\" to \"0\" (set.cpp, 80)"));
  console.Clear();
  // The value is already false, so nothing changes and no warning is due.
  SetDumpWithFullMemory(false, false);
  EXPECT_TRUE(console.file().empty());
}

// The signal alone does not decide the name: SIGFPE leads to eight of them, chosen by its code.
// FPE_FLTSUB means a subscript out of range, hence the array bounds name.
TEST(ExceptionNameTest, SignalCodesMapToTheirNames) {
  struct Case {
    int signal;
    int code;
    const char* name;
  } cases[] = {
      {SIGSEGV, SEGV_MAPERR, "EXCEPTION_ACCESS_VIOLATION"},
      {SIGBUS, BUS_ADRALN, "EXCEPTION_DATATYPE_MISALIGNMENT"},
      {SIGBUS, BUS_ADRERR, "EXCEPTION_IN_PAGE_ERROR"},
      {SIGILL, ILL_ILLOPN, "EXCEPTION_ILLEGAL_INSTRUCTION"},
      {SIGILL, ILL_PRVOPC, "EXCEPTION_PRIV_INSTRUCTION"},
      {SIGFPE, FPE_INTDIV, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
      {SIGFPE, FPE_INTOVF, "EXCEPTION_INT_OVERFLOW"},
      {SIGFPE, FPE_FLTDIV, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
      {SIGFPE, FPE_FLTINV, "EXCEPTION_FLT_INVALID_OPERATION"},
      {SIGFPE, FPE_FLTOVF, "EXCEPTION_FLT_OVERFLOW"},
      {SIGFPE, FPE_FLTUND, "EXCEPTION_FLT_UNDERFLOW"},
      {SIGFPE, FPE_FLTRES, "EXCEPTION_FLT_INEXACT_RESULT"},
      {SIGFPE, FPE_FLTSUB, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
      {SIGTRAP, TRAP_BRKPT, "EXCEPTION_BREAKPOINT"},
      {SIGTRAP, TRAP_TRACE, "EXCEPTION_SINGLE_STEP"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(xError::ExceptionName(c.signal, c.code), nullptr) << c.name;
    EXPECT_STREQ(xError::ExceptionName(c.signal, c.code), c.name);
  }
  // Null marks a pair without a name. SI_TKILL says that a thread sent the signal, so no
  // arithmetic fault stands behind it.
  EXPECT_EQ(xError::ExceptionName(SIGABRT, 0), nullptr);
  EXPECT_EQ(xError::ExceptionName(SIGFPE, SI_TKILL), nullptr);
}

}  // namespace
