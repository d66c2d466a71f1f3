// A small file system of its own for a test: a full disk (a tmpfs of a few
// pages) or a read-only one. Mounting needs root, which the test command has;
// elsewhere the test is skipped with a note. Permission bits alone do not
// stop root, so read-only cases use this too.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

namespace vur::testing {

class ScratchMount {
 public:
  // kilobytes: the size of the file system (at least 4).
  explicit ScratchMount(std::size_t kilobytes = 16) : folder_("mount") {
    const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0700";
    mounted_ = ::mount("tmpfs", folder_.path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~ScratchMount() {
    if (mounted_) ::umount2(folder_.path.c_str(), MNT_DETACH);
  }
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  bool mounted() const { return mounted_; }
  const TempFolder& folder() const { return folder_; }
  std::string Folder() const { return folder_.Folder(); }
  std::string File(const std::string& relative) const { return folder_.File(relative); }

  // Fills what is left, so the next write of a data block fails with ENOSPC.
  void Fill() const {
    const std::string filler = folder_.File(".filler");
    FILE* out = std::fopen(filler.c_str(), "wb");
    if (out == nullptr) return;
    char block[4096] = {};
    while (std::fwrite(block, 1, sizeof block, out) == sizeof block) {
    }
    std::fclose(out);
  }
  // From now on nothing in it can be written.
  bool MakeReadOnly() const {
    return ::mount(nullptr, folder_.path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  TempFolder folder_;
  bool mounted_ = false;
};

// Skips the running test when the scratch file system could not be made.
#define VUR_REQUIRE_MOUNT(m) \
  if (!(m).mounted()) GTEST_SKIP() << "needs root to mount a scratch file system"

}  // namespace vur::testing
