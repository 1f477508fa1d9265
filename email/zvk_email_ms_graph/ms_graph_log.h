// The log lines of the Microsoft Graph mail service.
//
// Every line goes to the "email" channel at level 1. `eLogFiller` is one
// pending line: the caller appends the message, the destructor adds the
// location and writes it; `eLogFunction` writes a start line on entry to a
// scope and an end line when the scope is left by any path:
//
//   {
//     xEmailMSGraph::eLogFunction scope(__FILE__, "xEmailMSGraph::eX::Run", __LINE__);
//     xEmailMSGraph::eLogFiller(__FILE__, "xEmailMSGraph::eX::Run", __LINE__)
//         .Append(format("count/%1%") % count);
//   }
//   //  Start xEmailMSGraph::eX::Run.\t(file/x.cpp, line/12).
//   //  count/3\t(file/x.cpp, line/13, function/xEmailMSGraph::eX::Run).
//   //  End xEmailMSGraph::eX::Run.\t(file/x.cpp, line/12).
//
// No line carries a token in the clear: request and answer texts pass through
// `TextForLog`, which masks the value of the "Authorization" header, the form
// parameters "code", "access_token" and "refresh_token" and the JSON string
// members "access_token" and "refresh_token", and cuts the text to the setting
// "zvk_email_ms_graph_logTextMax" (bytes, 4096).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "zvk_base/set.h"

namespace xEmailMSGraph {

// "zvk_email_ms_graph_logTextMax" (bytes, 4096): the longest request or
// answer text that a log line shows; the rest is replaced by a size note.
// 0 or less shows nothing of the text.
extern eSet<int> g_logTextMax;

// The mask that stands for a secret of `size` bytes: "***(size/N)".
std::string Mask(size_t size);

// `text` with every secret named above replaced by its mask.
std::string MaskSecrets(std::string_view text);

// MaskSecrets of `text`, cut to g_logTextMax bytes; a cut text ends with
// "...(size/N)" naming the full size.
std::string TextForLog(std::string_view text);

// A pending log line.
class eLogFiller {
 public:
  // `file` is a source path; its last component names the file.
  eLogFiller(const char* file, const char* function, int line);
  // Adds the location and writes the line; never throws.
  ~eLogFiller();
  eLogFiller(const eLogFiller&) = delete;
  eLogFiller& operator=(const eLogFiller&) = delete;

  eLogFiller& Append(const std::string& text);

 private:
  std::string message_;
  std::string location_;
};

// Start and end lines of a scope.
class eLogFunction {
 public:
  eLogFunction(const char* file, const char* function, int line);
  ~eLogFunction();
  eLogFunction(const eLogFunction&) = delete;
  eLogFunction& operator=(const eLogFunction&) = delete;

 private:
  std::string function_;
  std::string location_;
};

// Writes one line " <text>\t(file/..., line/..., function/...)." at once.
void LogLine(const char* file, const char* function, int line, const std::string& text) noexcept;

// Tests see every Graph line through an observer (called on the writing
// thread, after the line went to the channel); an empty function removes it.
void SetLogObserver(std::function<void(const std::string&)> observer);

}  // namespace xEmailMSGraph
