// A scratch folder per test, removed at the end. Its name holds the pid and
// the running test's suite and name, so tests (and test binaries) can run in
// parallel; `label` tells apart two folders of one test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace vur::testing {

// The bytes of a file (empty when it cannot be read).
inline std::string ReadWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TempFolder {
 public:
  explicit TempFolder(std::string_view label = {}) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "vur-" + std::to_string(::getpid());
    if (info) name += std::string("-") + info->test_suite_name() + "-" + info->name();
    if (!label.empty()) name += "-" + std::string(label);
    for (char& c : name)
      if (c == '/') c = '_';  // parameterised tests have "/" in their names
    path = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempFolder() {
    // A test may have taken the write permission away to make a write fail.
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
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
  // The host folder with its trailing "/", as VURROOT gives a folder.
  std::string Folder() const { return path.string() + "/"; }
  // The host path of a file in the folder.
  std::string File(const std::string& relative) const { return (path / relative).string(); }

  // Writes the bytes to a file under the folder, creating its folders.
  void Write(const std::string& relative, const std::string& bytes) const {
    const std::filesystem::path file = path / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }
  // The bytes of a file under the folder (empty when it cannot be read).
  std::string Read(const std::string& relative) const { return ReadWholeFile(path / relative); }
  bool Exists(const std::string& relative) const {
    return std::filesystem::exists(path / relative);
  }

  std::filesystem::path path;
};

}  // namespace vur::testing
