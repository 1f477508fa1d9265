// Captures console output (xConsole warnings and reports) in tests.
//
//   zvk_testing::ConsoleCapture console;   // installs itself as the sink
//   DoSomething();
//   EXPECT_TRUE(console.FileHas("Undefined set \"x\""));
//   EXPECT_EQ(console.Count("open error"), 1);
//
// Texts are kept per slot (file, view, database); lines(), Count() and the
// searches look at the file slot, where warnings go. It is safe to write to
// from several threads.
//
// The previous sink comes back when the capture goes out of scope. Header
// only: every test that uses it links zvk_base already.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "zvk_base/error.h"

namespace zvk_testing {

class ConsoleCapture : public xConsole::eOutputInterfaceBase {
 public:
  struct Line {
    std::string text;
    int code;
  };

  ConsoleCapture() : previous_(xConsole::GetOutputInterface()) { xConsole::SetOutputInterface(this); }
  ~ConsoleCapture() override { xConsole::SetOutputInterface(previous_); }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  void WriteToFile(const std::string& text, int code) override { Store(file_, text, code); }
  void WriteToView(const std::string& text, int code) override { Store(view_, text, code); }
  void WriteToDatabase(const std::string& text, int code) override { Store(database_, text, code); }

  std::vector<Line> file() const { return Copy(file_); }
  std::vector<Line> view() const { return Copy(view_); }
  std::vector<Line> database() const { return Copy(database_); }

  // The file texts alone, in order.
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> texts;
    for (const Line& line : file_) texts.push_back(line.text);
    return texts;
  }

  // Every file text joined by line feeds.
  std::string FileText() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::string all;
    for (const Line& line : file_) all += line.text + "\n";
    return all;
  }
  std::string All() const { return FileText(); }
  // True when the joined file text contains `part`.
  bool FileHas(const std::string& part) const { return FileText().find(part) != std::string::npos; }
  // True when some one file text contains `part`.
  bool Has(const std::string& part) const { return Count(part) > 0; }
  bool Contains(const std::string& part) const { return Count(part) > 0; }
  // The number of file texts that contain `part`.
  int Count(const std::string& part) const {
    std::lock_guard<std::mutex> guard(lock_);
    int count = 0;
    for (const Line& line : file_) count += line.text.find(part) != std::string::npos ? 1 : 0;
    return count;
  }

  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    file_.clear();
    view_.clear();
    database_.clear();
  }

 private:
  void Store(std::vector<Line>& lines, const std::string& text, int code) {
    std::lock_guard<std::mutex> guard(lock_);
    lines.push_back(Line{text, code});
  }
  std::vector<Line> Copy(const std::vector<Line>& lines) const {
    std::lock_guard<std::mutex> guard(lock_);
    return lines;
  }

  xConsole::eOutputInterfaceBase* previous_;
  mutable std::mutex lock_;
  std::vector<Line> file_;
  std::vector<Line> view_;
  std::vector<Line> database_;
};

}  // namespace zvk_testing
