// Test support for the archive tests: folder trees written and read back as
// maps, and the external tools (zip, unzip, 7-Zip, python3) found on PATH.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "testing/temp_dir.h"

namespace zvk_archive_testing {

// A folder tree: relative path -> "F:<content>", "D" (folder) or "L:<target>".
using Tree = std::map<std::string, std::string>;

// Reads the tree below `root` (links are not followed).
inline Tree ReadTree(const std::string& root) {
  namespace fs = std::filesystem;
  Tree tree;
  std::error_code error;
  if (!fs::exists(root, error)) return tree;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path& path = it->path();
    const std::string name = path.lexically_relative(root).generic_string();
    if (it->is_symlink()) {
      tree[name] = "L:" + fs::read_symlink(path, error).string();
    } else if (it->is_directory()) {
      tree[name] = "D";
    } else {
      tree[name] = "F:" + zvk_testing::ReadFile(path.string());
    }
  }
  return tree;
}

// Writes the tree below `root` (folders of files are created as needed).
inline void WriteTree(const std::string& root, const Tree& tree) {
  namespace fs = std::filesystem;
  fs::create_directories(root);
  for (const auto& [name, value] : tree) {
    const fs::path path = fs::path(root) / name;
    fs::create_directories(path.parent_path());
    if (value == "D") {
      fs::create_directories(path);
    } else if (value.rfind("L:", 0) == 0) {
      fs::create_symlink(value.substr(2), path);
    } else {
      zvk_testing::WriteFile(path.string(), value.substr(2));
    }
  }
}

// The 7-Zip program of this machine ("7zz" on Debian, "7z" elsewhere).
inline std::string SevenZip() {
  if (zvk_testing::HaveProgram("7zz")) return "7zz";
  if (zvk_testing::HaveProgram("7z")) return "7z";
  return std::string();
}

// Runs a command in `dir`; returns its exit status (output in `output`).
inline int RunIn(const std::string& dir, const std::string& command, std::string* output = nullptr) {
  const auto result =
      zvk_testing::RunCommand("cd " + zvk_testing::ShellQuote(dir) + " && " + command + " 2>&1");
  if (output != nullptr) *output = result.output;
  return result.status;
}

// Text of `size` bytes that compresses well, different per seed.
inline std::string Compressible(size_t size, int seed) {
  std::string text;
  for (int line = 0; text.size() < size; ++line) {
    text += "line " + std::to_string(line * seed) + " of the test data\n";
  }
  text.resize(size);
  return text;
}

// Bytes that do not compress.
inline std::string Random(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed * 2654435761u + 1;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 16);
  }
  return bytes;
}

}  // namespace zvk_archive_testing
