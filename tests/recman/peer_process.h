// A second process for the record manager's tests (recman_peer), standing for
// another program or another workstation: it holds files and records while
// the test tries them.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <cstdio>
#include <string>

extern char** environ;

namespace vur::testing {

// The peer, driven one command at a time through its standard input and output.
class Peer {
 public:
  // `setup` is a first command (the one that puts its files on the server).
  explicit Peer(const std::string& setup = "") {
    int toPeer[2], fromPeer[2];
    if (::pipe2(toPeer, O_CLOEXEC) != 0 || ::pipe2(fromPeer, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toPeer[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromPeer[1], 1);
    char program[] = RECMAN_PEER;
    char* argv[] = {program, nullptr};
    if (posix_spawn(&pid_, program, &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(toPeer[0]);
    ::close(fromPeer[1]);
    in_ = ::fdopen(toPeer[1], "w");
    out_ = ::fdopen(fromPeer[0], "r");
    if (!setup.empty()) Do(setup);
  }
  ~Peer() {
    if (in_) std::fclose(in_);
    if (out_) std::fclose(out_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  // Sends one command and returns the status the peer answers.
  int Do(const std::string& command) {
    const std::string answer = Ask(command);
    return answer.empty() ? -1000 : std::stoi(answer);
  }
  // Sends one command and returns the peer's whole answer: the status and,
  // after a read that found a record, a blank and its first eight bytes.
  std::string Ask(const std::string& command) {
    if (!Send(command)) return {};
    char line[64] = {};
    if (!std::fgets(line, sizeof line, out_)) return {};
    std::string answer(line);
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
  }
  // Sends one command and does not wait for the answer.
  bool Send(const std::string& command) {
    if (!in_ || !out_) return false;
    std::fprintf(in_, "%s\n", command.c_str());
    std::fflush(in_);
    return true;
  }

  void Kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

}  // namespace vur::testing
