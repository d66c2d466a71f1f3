// Shared pieces of the print program's tests: a scratch folder per test and
// spools built from their records.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

namespace vur::testing {

// A folder per test (pid and test name in its name, so tests run in parallel).
class ScratchFolder {
 public:
  ScratchFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    path = std::filesystem::temp_directory_path() /
           ("vur-vurprint-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The folder as the suite writes it: "\" separators and a trailing "\".
  std::string Suite() const {
    std::string text = path.string();
    for (char& c : text)
      if (c == '/') c = '\\';
    return text + "\\";
  }
  void Write(const std::string& relative, const std::string& bytes) const {
    std::ofstream(path / relative, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(path / relative, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  std::filesystem::path path;
};

// Records joined into a spool, each ended by CR LF.
inline std::string SpoolBytes(std::initializer_list<std::string> records) {
  std::string bytes;
  for (const std::string& r : records) bytes += r + "\r\n";
  return bytes;
}

}  // namespace vur::testing
