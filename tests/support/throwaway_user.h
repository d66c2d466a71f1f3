// A Unix user (and a group of its own) made for one test and removed when
// the test ends, passed or failed. Making users needs root, which the test
// command has; elsewhere the test is skipped with a note. Names carry the
// test process's id, so the users a killed test run left behind are found
// and removed by the next run.
//
//   testing::ThrowawayUser clerk("clerk");
//   VUR_REQUIRE_ROOT_FOR_USERS(clerk);
//   clerk.Run({"sh", "-c", "id"});          // as the user, environment kept
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix_processes.h"

namespace vur::testing {

inline constexpr const char* kThrowawayPrefix = "vurt";
inline constexpr const char* kNeedsRootForUsers = "making Unix users needs root";

class ThrowawayUser {
 public:
  // `label` (a few letters) tells apart the users of one test.
  explicit ThrowawayUser(const std::string& label) {
    if (::geteuid() != 0) return;
    RemoveLeftovers();
    name_ = std::string(kThrowawayPrefix) + std::to_string(::getpid()) + label;
    name_ = name_.substr(0, 31);
    RunTool({"groupadd", name_}, "", nullptr, 20000);
    made_ = RunTool({"useradd", "--no-create-home", "--home-dir", "/nonexistent", "--shell",
                     "/usr/sbin/nologin", "--gid", name_, name_},
                    "", nullptr, 20000) == 0;
    if (!made_) return;
    const passwd* entry = ::getpwnam(name_.c_str());
    made_ = entry != nullptr;
    if (made_) {
      uid_ = entry->pw_uid;
      gid_ = entry->pw_gid;
    }
  }
  ~ThrowawayUser() { Remove(name_); }
  ThrowawayUser(const ThrowawayUser&) = delete;
  ThrowawayUser& operator=(const ThrowawayUser&) = delete;

  bool Made() const { return made_; }
  const std::string& Name() const { return name_; }
  uid_t Uid() const { return uid_; }
  gid_t Gid() const { return gid_; }

  // Makes the user a member of another group (a throwaway user's group).
  bool JoinGroup(const std::string& group) const {
    return RunTool({"usermod", "-a", "-G", group, name_}, "", nullptr, 20000) == 0;
  }

  // The command line that runs argv as this user, with its groups and the
  // caller's environment.
  std::vector<std::string> As(const std::vector<std::string>& argv) const {
    std::vector<std::string> line = {"setpriv", "--reuid=" + name_, "--regid=" + name_,
                                     "--init-groups", "--"};
    line.insert(line.end(), argv.begin(), argv.end());
    return line;
  }
  // The same as one shell command (for a terminal session).
  std::string AsShell(const std::string& command) const {
    return "setpriv --reuid=" + name_ + " --regid=" + name_ + " --init-groups -- sh -c '" +
           command + "'";
  }
  // Runs argv as this user; its exit code, its output in `output`.
  int Run(const std::vector<std::string>& argv, std::string* output = nullptr,
          int timeoutMs = 60000) const {
    return RunTool(As(argv), "", output, timeoutMs);
  }

 private:
  static void Remove(const std::string& name) {
    if (name.empty()) return;
    RunTool({"userdel", "--force", name}, "", nullptr, 20000);
    RunTool({"groupdel", name}, "", nullptr, 20000);
  }

  // Users and groups of test runs whose process is gone.
  static void RemoveLeftovers() {
    for (const char* file : {"/etc/passwd", "/etc/group"}) {
      std::ifstream in(file);
      std::string line;
      while (std::getline(in, line)) {
        const std::string name = line.substr(0, line.find(':'));
        const std::size_t prefix = std::string(kThrowawayPrefix).size();
        if (name.rfind(kThrowawayPrefix, 0) != 0) continue;
        std::size_t end = prefix;
        while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
        if (end == prefix) continue;
        const pid_t pid = pid_t(std::stol(name.substr(prefix, end - prefix)));
        if (::kill(pid, 0) != 0 && errno == ESRCH) Remove(name);
      }
    }
  }

  std::string name_;
  bool made_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

}  // namespace vur::testing

// Skips the test when users cannot be made here (not root).
#define VUR_REQUIRE_ROOT_FOR_USERS(user)                                    \
  do {                                                                      \
    if (::geteuid() != 0) GTEST_SKIP() << vur::testing::kNeedsRootForUsers; \
    ASSERT_TRUE((user).Made()) << "useradd failed for " << (user).Name();   \
  } while (false)
