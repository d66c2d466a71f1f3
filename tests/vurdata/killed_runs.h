// What the tests that kill the real vurdata share: starting it as a child
// process and keeping a copy of an installation to start every run from.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vur::testing {

// Starts the real program on the arguments, its output going nowhere;
// returns the child's process id.
inline pid_t StartVurdata(const std::vector<std::string>& args) {
  const std::string program = std::string(VUR_BIN_DIR) + "/vurdata";
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return child;
}

// Makes `to` a copy of `from`, whatever it held before.
inline void CopyFolderOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::remove_all(to);
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

}  // namespace vur::testing
