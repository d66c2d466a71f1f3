// A scratch folder for fuzz targets that read and write files: one per
// process, in memory where the machine has a memory file system (removing a
// file on a disk can wait for the disk, which would cost most of a run).
// Targets remove what they create at the end of every run, since the fuzzer
// ends the process without running exit handlers.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace vur::fuzzing {

inline std::filesystem::path ScratchFolder(const std::string& name) {
  std::error_code error;
  std::filesystem::path root = std::filesystem::temp_directory_path();
  if (std::filesystem::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0)
    root = "/dev/shm";
  return root / ("vur-fuzz-" + name + "-" + std::to_string(::getpid()));
}

// Removes the folder and all it holds; nothing when it is not there.
inline void RemoveFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::remove_all(folder, error);
}

}  // namespace vur::fuzzing
