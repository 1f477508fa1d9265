// Test support for the crash-report tests (tests only, header only): what
// the crash collector of the local service holds, and the files of a report.
//
//   client_api_test::CollectorReports reports(*service, dir.path());
//   ASSERT_TRUE(reports.WaitFor(1));
//   auto files = reports.Unpack(reports.Get().begin()->second);   // checks `unzip -t`
//   const std::string* desc = reports.Find(files, "desc.txt");   // by its own name
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "local_service/local_service.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "zvk_crypto/crypt_tools.h"

namespace client_api_test {

// Random bytes that do not compress.
inline std::string RandomBytes(size_t size) {
  std::string bytes = xCrypt::RandomBytes(static_cast<unsigned>(size));
  EXPECT_EQ(bytes.size(), size);
  return bytes;
}

// Every regular file under `root`, by its path relative to `root`.
inline std::map<std::string, std::string> FilesUnder(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) {
      files[fs::relative(it->path(), root).string()] = zvk_testing::ReadFile(it->path().string());
    }
  }
  return files;
}

// The entries of a folder (none when it is missing).
inline size_t CountEntries(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  size_t count = 0;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    ++count;
  }
  return count;
}

class CollectorReports {
 public:
  // `work_dir`: where the reports are unpacked.
  CollectorReports(xLocalService::eLocalService& service, std::string work_dir)
      : service_(service), work_dir_(std::move(work_dir)) {}

  // The reports the collector finished, by upload id.
  std::map<int64_t, std::string> Get() const {
    namespace fs = std::filesystem;
    std::map<int64_t, std::string> reports;
    const std::string folder = service_.GetCrashCollector().GetFolder();
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      if (it->path().extension() != ".report") continue;
      const int64_t id = std::stoll(it->path().stem().string());
      std::string bytes;
      if (service_.GetCrashCollector().ReadReport(id, bytes)) reports[id] = bytes;
    }
    return reports;
  }
  bool WaitFor(size_t count) const {
    return zvk_testing::WaitUntil([&] { return Get().size() >= count; });
  }
  // The files of a report, which must be a sound zip archive (`unzip -t`).
  std::map<std::string, std::string> Unpack(const std::string& report) {
    const std::string base = work_dir_ + "/unpack" + std::to_string(++unpacked_);
    EXPECT_TRUE(zvk_testing::WriteFile(base + ".zip", report));
    const auto test =
        zvk_testing::RunCommand("unzip -t " + zvk_testing::ShellQuote(base + ".zip") + " 2>&1");
    EXPECT_EQ(test.status, 0) << test.output;
    const auto unzip = zvk_testing::RunCommand("unzip -q -o " + zvk_testing::ShellQuote(base + ".zip") +
                                               " -d " + zvk_testing::ShellQuote(base) + " 2>&1");
    EXPECT_EQ(unzip.status, 0) << unzip.output;
    return FilesUnder(base);
  }

  // The one file of `files` whose own name (without folders) is `name`, or
  // null.
  static const std::string* Find(const std::map<std::string, std::string>& files,
                                 const std::string& name) {
    const std::string* found = nullptr;
    for (const auto& [path, bytes] : files) {
      if (std::filesystem::path(path).filename().string() == name) {
        EXPECT_EQ(found, nullptr) << "two files are named " << name;
        found = &bytes;
      }
    }
    return found;
  }
  // The text of every file whose own name starts with `prefix` (a log and
  // its pages); empty when there is none.
  static std::string Joined(const std::map<std::string, std::string>& files,
                            const std::string& prefix) {
    std::string text;
    for (const auto& [name, bytes] : files) {
      if (std::filesystem::path(name).filename().string().rfind(prefix, 0) == 0) text += bytes;
    }
    return text;
  }

 private:
  xLocalService::eLocalService& service_;
  const std::string work_dir_;
  int unpacked_ = 0;
};

}  // namespace client_api_test
