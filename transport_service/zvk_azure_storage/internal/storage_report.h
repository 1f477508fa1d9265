// The storage exception report of the file-share storage: runs a piece of
// storage work and turns whatever it throws into exactly one console
// warning beginning "Azure Storage exception" (with the service's error
// code and message when the service gave them), located at the caller's
// file and line.
//
//   const bool ok = xAzure::RunReported(__FILE__, __LINE__, [&] { files->CreateShare(...); });
#pragma once

#include <exception>
#include <string>

#include "zvk_azure_storage/storage_rest.h"
#include "zvk_base/error.h"

namespace xAzure {

template <typename Work>
[[nodiscard]] bool RunReported(const char* file, int line, Work&& work) {
  try {
    work();
    return true;
  } catch (const eStorageException& e) {
    std::string text = std::string("Azure Storage exception: ") + e.what();
    if (!e.code().empty()) text += " Error code: " + e.code() + ".";
    if (!e.message().empty()) text += " Extended error: " + e.message();
    xConsole::WarningS(file, line, text, 0);
  } catch (const std::exception& e) {
    xConsole::WarningS(file, line, std::string("Azure Storage exception: ") + e.what(), 0);
  } catch (...) {
    xConsole::Warning(file, line, "Azure Storage exception.", 0);
  }
  return false;
}

}  // namespace xAzure
