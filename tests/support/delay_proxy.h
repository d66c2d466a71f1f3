// The delaying proxy (delay_proxy) started by a test or a benchmark between
// its programs and the test server: on the loopback only, every byte handed
// on `delayMs` milliseconds after it arrived, each way. It ends with this
// object (its standard input closes), at its time limit, or with this
// process.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

extern char** environ;

namespace vur::testing {

// What the proxy has seen since it started or was last reset.
struct ProxyCounts {
  long connections = 0, statements = 0, syncs = 0, up = 0, down = 0;
};

class DelayProxy {
 public:
  // `program` is the delay_proxy binary; `to` the server's Unix socket (its
  // path) or "127.0.0.1:PORT"; `port` the port to listen on (0: any free one).
  DelayProxy(const std::string& program, const std::string& to, double delayMs, int seconds = 600,
             int port = 0) {
    int toProxy[2], fromProxy[2];
    if (::pipe2(toProxy, O_CLOEXEC) != 0) return;
    if (::pipe2(fromProxy, O_CLOEXEC) != 0) {
      ::close(toProxy[0]);
      ::close(toProxy[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toProxy[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromProxy[1], 1);
    const std::string delay = std::to_string(delayMs), limit = std::to_string(seconds),
                      listen = std::to_string(port);
    const char* argv[] = {program.c_str(), "--to",        to.c_str(), "--delay-ms",   delay.c_str(),
                          "--seconds",     limit.c_str(), "--port",   listen.c_str(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ) !=
        0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(toProxy[0]);
    ::close(fromProxy[1]);
    in_ = ::fdopen(toProxy[1], "w");
    out_ = ::fdopen(fromProxy[0], "r");
    // One line; a "\n" in a scanf format would wait for more than that.
    char line[64] = {};
    int listening = 0;
    if (pid_ > 0 && out_ && std::fgets(line, sizeof line, out_) &&
        std::sscanf(line, "port %d", &listening) == 1)
      port_ = listening;
  }
  ~DelayProxy() {
    if (in_) std::fclose(in_);  // the proxy ends when its input closes
    if (out_) std::fclose(out_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  DelayProxy(const DelayProxy&) = delete;
  DelayProxy& operator=(const DelayProxy&) = delete;

  bool Running() const { return port_ > 0; }
  int Port() const { return port_; }
  // A connection setting that reaches the server through the proxy, with the
  // rest of `connection` (its user and database) kept. TLS and GSS are not
  // offered: the test server has neither, and asking costs round trips.
  std::string Through(const std::string& connection) const {
    return connection + " host=127.0.0.1 hostaddr=127.0.0.1 port=" + std::to_string(port_) +
           " sslmode=disable gssencmode=disable";
  }

  std::optional<ProxyCounts> Counts() {
    const std::string line = Ask("counts");
    ProxyCounts c;
    std::istringstream in(line);
    std::string word;
    if (!(in >> word >> c.connections >> word >> c.statements >> word >> c.syncs >> word >> c.up >>
          word >> c.down))
      return std::nullopt;
    return c;
  }
  void Reset() { Ask("reset"); }

 private:
  std::string Ask(const std::string& command) {
    if (!in_ || !out_) return {};
    std::fprintf(in_, "%s\n", command.c_str());
    std::fflush(in_);
    char line[256] = {};
    if (!std::fgets(line, sizeof line, out_)) return {};
    return line;
  }

  pid_t pid_ = -1;
  int port_ = 0;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

// The Unix socket of a server named by a connection setting "host=FOLDER
// ..." (the test cluster's form), for the proxy to forward to.
inline std::string ServerSocket(const std::string& connection, int port = 5432) {
  std::istringstream in(connection);
  std::string word;
  while (in >> word)
    if (word.rfind("host=", 0) == 0) return word.substr(5) + "/.s.PGSQL." + std::to_string(port);
  return {};
}

}  // namespace vur::testing
