// A scratch folder per test (pid and test name in its name, so tests can run
// in parallel), removed at the end, with helpers to lay files out in it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vur::testing {

class TempFolder {
 public:
  TempFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    path = std::filesystem::temp_directory_path() /
           ("vur-core-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder as the suite writes it: "\" separators and a trailing "\".
  std::string Suite() const { return ToSuite(path.string()) + "\\"; }
  static std::string ToSuite(std::string host) {
    for (char& c : host)
      if (c == '/') c = '\\';
    return host;
  }

  // Writes the bytes to a file under the folder, creating its folders.
  void Write(const std::string& relative, const std::string& bytes) const {
    std::filesystem::path file = path / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  bool Exists(const std::string& relative) const {
    return std::filesystem::exists(path / relative);
  }

  std::filesystem::path path;
};

}  // namespace vur::testing
