// delay_proxy: a TCP proxy on the loopback that hands on every byte a set
// number of milliseconds after it arrived, in each direction, so that the
// tests and benchmarks see the database server as an office network shows
// it. It listens on 127.0.0.1 only and forwards to a Unix socket or to a
// port on 127.0.0.1, nowhere else; it ends by itself after its time limit,
// when its standard input closes, or when the process that started it ends.
//
//   delay_proxy --to /tmp/x/socket/.s.PGSQL.5432 --delay-ms 1 [--seconds 600]
//
// It prints "port N" once it listens. On its standard input, "counts" asks
// for a line of what it has seen since the start or the last "reset":
// "connections C statements S syncs Y up U down D" (statements: the simple
// queries and the executes of prepared ones that clients sent; syncs: the
// points where a client waits for the server, simple queries included; up
// and down: bytes each way).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <csignal>
#include <ctime>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Bytes held for one direction before the proxy stops reading that way, so
// that a reader that does not keep up slows its writer, as a network does.
constexpr std::size_t kHeldBytes = 8u << 20;
constexpr std::size_t kReadSize = 256u << 10;
constexpr int kLongestRunSeconds = 3600;

int64_t NowMicroseconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000 + t.tv_nsec / 1000;
}

struct Counts {
  uint64_t connections = 0, statements = 0, syncs = 0, up = 0, down = 0;
};

// Follows the messages a client sends to the server, to count its
// statements: first an untyped startup message (or a request for
// encryption, answered by one byte, then the startup message), then typed
// messages of one byte and a 32-bit length each.
class ClientMessages {
 public:
  void Feed(std::string_view bytes, Counts& counts) {
    for (char c : bytes) {
      if (skip_ > 0) {
        --skip_;
        continue;
      }
      header_.push_back(c);
      const std::size_t headerSize = started_ ? 5 : 8;
      if (header_.size() < headerSize) continue;
      const std::size_t at = started_ ? 1 : 0;
      const uint32_t length = (uint32_t(uint8_t(header_[at])) << 24) |
                              (uint32_t(uint8_t(header_[at + 1])) << 16) |
                              (uint32_t(uint8_t(header_[at + 2])) << 8) | uint8_t(header_[at + 3]);
      if (started_) {
        const char type = header_[0];
        if (type == 'Q' || type == 'E') ++counts.statements;
        if (type == 'Q' || type == 'S') ++counts.syncs;
        skip_ = length >= 4 ? length - 4 : 0;
      } else {
        const uint32_t code = (uint32_t(uint8_t(header_[4])) << 24) |
                              (uint32_t(uint8_t(header_[5])) << 16) |
                              (uint32_t(uint8_t(header_[6])) << 8) | uint8_t(header_[7]);
        // 80877103 and 80877104 ask for encryption; anything else starts the session.
        if (code != 80877103 && code != 80877104) started_ = true;
        skip_ = length >= 8 ? length - 8 : 0;
      }
      header_.clear();
    }
  }

 private:
  bool started_ = false;
  std::string header_;
  std::size_t skip_ = 0;
};

// Bytes on their way in one direction, each chunk due at its time.
struct Direction {
  int from = -1, to = -1;
  std::deque<std::pair<int64_t, std::string>> chunks;
  std::size_t held = 0, sentOfFirst = 0;
  bool sourceClosed = false;
};

struct Link {
  Direction up, down;  // client to server, server to client
  ClientMessages messages;
  bool Done() const {
    auto finished = [](const Direction& d) { return d.sourceClosed && d.chunks.empty(); };
    return (finished(up) && finished(down)) || up.to < 0 || down.to < 0;
  }
};

struct Options {
  std::string to;
  int64_t delayMicroseconds = 0;
  int seconds = 600;
  int port = 0;
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "delay_proxy: %s\n", what.c_str());
  std::exit(2);
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--to") {
      o.to = value;
    } else if (name == "--delay-ms") {
      o.delayMicroseconds = static_cast<int64_t>(std::strtod(value, nullptr) * 1000);
    } else if (name == "--seconds") {
      o.seconds = std::atoi(value);
    } else if (name == "--port") {
      o.port = std::atoi(value);
    } else {
      return std::nullopt;
    }
  }
  if (argc % 2 != 1 || o.to.empty() || o.delayMicroseconds < 0 || o.seconds <= 0 ||
      o.seconds > kLongestRunSeconds || o.port < 0 || o.port > 65535)
    return std::nullopt;
  return o;
}

// A connection to the server: a Unix socket path, or a port on the loopback.
int ConnectUpstream(const std::string& to) {
  if (!to.empty() && to[0] == '/') {
    sockaddr_un address{};
    if (to.size() >= sizeof address.sun_path) return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, to.c_str(), to.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
      return fd;
    if (fd >= 0) ::close(fd);
    return -1;
  }
  const std::string prefix = "127.0.0.1:";
  if (to.rfind(prefix, 0) != 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(std::atoi(to.c_str() + prefix.size())));
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  ::close(fd);
  return -1;
}

void SetNonBlocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

class Proxy {
 public:
  explicit Proxy(Options options) : options_(std::move(options)) {}

  void Run() {
    Listen();
    std::printf("port %d\n", port_);
    std::fflush(stdout);
    const int64_t end = NowMicroseconds() + int64_t{options_.seconds} * 1000000;
    std::string command;
    std::vector<char> buffer(kReadSize);
    while (NowMicroseconds() < end) {
      std::vector<pollfd> fds;
      fds.push_back({listener_, POLLIN, 0});
      fds.push_back({STDIN_FILENO, POLLIN, 0});
      int64_t wait = end - NowMicroseconds();
      for (Link& link : links_) {
        for (Direction* d : {&link.up, &link.down}) {
          if (!d->sourceClosed && d->held < kHeldBytes) fds.push_back({d->from, POLLIN, 0});
          if (d->chunks.empty()) continue;
          const int64_t due = d->chunks.front().first - NowMicroseconds();
          if (due <= 0) {
            fds.push_back({d->to, POLLOUT, 0});
          } else {
            wait = std::min(wait, due);
          }
        }
      }
      const int64_t micro = std::max<int64_t>(0, wait);
      const timespec timeout{static_cast<time_t>(micro / 1000000),
                             static_cast<long>(micro % 1000000 * 1000)};
      if (::ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR)
        Fail("poll failed");
      if (fds[0].revents & POLLIN) Accept();
      if (fds[1].revents & (POLLIN | POLLHUP)) {
        if (!ReadCommands(command)) return;
      }
      for (Link& link : links_) {
        Pump(link, link.up, buffer, true);
        Pump(link, link.down, buffer, false);
      }
      for (auto it = links_.begin(); it != links_.end();) {
        if (it->Done()) {
          for (int fd : {it->up.from, it->down.from})
            if (fd >= 0) ::close(fd);
          it = links_.erase(it);
        } else {
          ++it;
        }
      }
    }
  }

 private:
  void Listen() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) Fail("no socket");
    const int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // the loopback only
    address.sin_port = htons(static_cast<uint16_t>(options_.port));
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      Fail(std::string("cannot listen: ") + std::strerror(errno));
    if (::listen(listener_, 64) != 0) Fail("cannot listen");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    SetNonBlocking(listener_);
  }

  void Accept() {
    for (;;) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client < 0) return;
      const int one = 1;
      ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      const int server = ConnectUpstream(options_.to);
      if (server < 0) {
        ::close(client);
        continue;
      }
      SetNonBlocking(server);
      Link& link = links_.emplace_back();
      link.up.from = client;
      link.up.to = server;
      link.down.from = server;
      link.down.to = client;
      ++counts_.connections;
    }
  }

  // Reads what waits on the source and writes what is due to the target.
  void Pump(Link& link, Direction& d, std::vector<char>& buffer, bool up) {
    while (!d.sourceClosed && d.held < kHeldBytes) {
      const ssize_t n = ::read(d.from, buffer.data(), buffer.size());
      if (n > 0) {
        std::string_view bytes(buffer.data(), static_cast<std::size_t>(n));
        if (up) {
          link.messages.Feed(bytes, counts_);
          counts_.up += static_cast<uint64_t>(n);
        } else {
          counts_.down += static_cast<uint64_t>(n);
        }
        d.chunks.emplace_back(NowMicroseconds() + options_.delayMicroseconds, std::string(bytes));
        d.held += static_cast<std::size_t>(n);
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) d.sourceClosed = true;
      break;
    }
    while (!d.chunks.empty() && d.chunks.front().first <= NowMicroseconds()) {
      const std::string& chunk = d.chunks.front().second;
      const ssize_t n =
          ::send(d.to, chunk.data() + d.sentOfFirst, chunk.size() - d.sentOfFirst, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) return;
        // The other side is gone: so is this link.
        d.chunks.clear();
        d.sourceClosed = true;
        d.to = -1;
        return;
      }
      d.sentOfFirst += static_cast<std::size_t>(n);
      if (d.sentOfFirst < chunk.size()) return;
      d.held -= chunk.size();
      d.sentOfFirst = 0;
      d.chunks.pop_front();
    }
    // Everything from a closed source handed on: the target learns of the end.
    if (d.sourceClosed && d.chunks.empty() && d.to >= 0) ::shutdown(d.to, SHUT_WR);
  }

  // False when the standard input closed: the proxy's run is over.
  bool ReadCommands(std::string& pending) {
    char bytes[256];
    const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n <= 0) return false;
    pending.append(bytes, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line == "counts") {
        std::printf("connections %llu statements %llu syncs %llu up %llu down %llu\n",
                    static_cast<unsigned long long>(counts_.connections),
                    static_cast<unsigned long long>(counts_.statements),
                    static_cast<unsigned long long>(counts_.syncs),
                    static_cast<unsigned long long>(counts_.up),
                    static_cast<unsigned long long>(counts_.down));
      } else if (line == "reset") {
        counts_ = Counts{};
        std::printf("reset\n");
      } else {
        std::printf("unknown command\n");
      }
      std::fflush(stdout);
    }
    return true;
  }

  Options options_;
  int listener_ = -1;
  int port_ = 0;
  std::list<Link> links_;
  Counts counts_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: delay_proxy --to UNIX_SOCKET|127.0.0.1:PORT --delay-ms MS"
                 " [--seconds S (at most %d)] [--port P]\n",
                 kLongestRunSeconds);
    return 2;
  }
  // Ends with the process that started it, whatever way that one ends.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() == 1) return 0;
  ::signal(SIGPIPE, SIG_IGN);
  Proxy(*options).Run();
  return 0;
}
