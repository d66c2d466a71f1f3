#include "platform/posix_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/cp850.h"
#include "platform/suite_path.h"

extern char** environ;

namespace vur {
namespace {

bool IsProgramFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

std::string FindInFolder(const std::string& folder, const std::string& name) {
  const std::string base = folder.empty() ? std::string(".") : folder;
  std::string exact = base + "/" + name;
  if (IsProgramFile(exact)) return exact;
  DIR* dir = opendir(base.c_str());
  if (dir == nullptr) return {};
  std::string found;
  while (dirent* entry = readdir(dir)) {
    if (SameNameIgnoringCase(entry->d_name, name) && IsProgramFile(base + "/" + entry->d_name)) {
      found = base + "/" + entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

std::string FindInSearchPath(const std::string& name, const std::string& searchPath) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = searchPath.find(':', start);
    const std::string folder = searchPath.substr(start, end - start);
    if (std::string found = FindInFolder(folder, name); !found.empty()) return found;
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

std::string SearchPathVariable() {
  const char* path = std::getenv("PATH");
  return path ? path : "/usr/local/bin:/usr/bin:/bin";
}

std::vector<char*> ArgumentPointers(std::vector<std::string>& arguments) {
  std::vector<char*> pointers;
  pointers.reserve(arguments.size());

  for (std::string& a : arguments) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Children start with the default action for the signals this process
// catches or ignores, and nothing blocked.
void PrepareSpawnAttributes(posix_spawnattr_t& attributes) {
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGWINCH, SIGPIPE, SIGCHLD})
    sigaddset(&defaults, s);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

int ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// A signal disposition changed for as long as the object lives.
class ScopedSignal {
 public:
  ScopedSignal(int signal, void (*handler)(int)) : signal_(signal) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, &previous_);
  }
  ~ScopedSignal() { sigaction(signal_, &previous_, nullptr); }
  ScopedSignal(const ScopedSignal&) = delete;
  ScopedSignal& operator=(const ScopedSignal&) = delete;

 private:
  int signal_;
  struct sigaction previous_ {};
};

// Signal handlers take no context, so the program being waited for and the
// signal that asked this process to end are reachable through these two, set
// only while RunProgramAndWait waits.
std::atomic<pid_t> gWaitedProgram{0};
volatile std::sig_atomic_t gEndingSignal = 0;

// Termination, a hang-up or an interrupt sent to this process while it waits
// goes on to the program it waits for: the program ends first, then this
// process, so the terminal is never handed back while the program still
// reads it. Ctrl+C typed at the terminal reaches the program by itself and
// is the program's to answer.
void PassOnSignal(int signal, siginfo_t* info, void*) {
  if (signal == SIGINT && info != nullptr && info->si_code == SI_KERNEL) return;
  const pid_t program = gWaitedProgram.load();
  if (program > 0) ::kill(program, signal);
  gEndingSignal = signal;
}

// The handler above for as long as the object lives; the signals it takes
// are blocked until the program being waited for is known.
class PassedOnSignals {
 public:
  static constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
  PassedOnSignals() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int s : kSignals) sigaddset(&blocked, s);
    sigprocmask(SIG_BLOCK, &blocked, &previousMask_);
    gEndingSignal = 0;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      struct sigaction action {};
      action.sa_sigaction = &PassOnSignal;
      action.sa_flags = SA_SIGINFO;
      sigemptyset(&action.sa_mask);
      sigaction(kSignals[i], &action, &previous_[i]);
    }
  }
  // From here on a signal goes to `program` (0 when it could not start).
  void Waiting(pid_t program) {
    gWaitedProgram.store(program);
    sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
  }
  // Puts the old handlers back; the signal that came meanwhile, if any, is
  // then raised again for them to act on.
  int Restore() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int s : kSignals) sigaddset(&blocked, s);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    gWaitedProgram.store(0);
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
      sigaction(kSignals[i], &previous_[i], nullptr);
    sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
    return gEndingSignal;
  }
  PassedOnSignals(const PassedOnSignals&) = delete;
  PassedOnSignals& operator=(const PassedOnSignals&) = delete;

 private:
  struct sigaction previous_[std::size(kSignals)]{};
  sigset_t previousMask_{};
};

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : commandLine) {
    if (c == ' ' || c == '\t') {
      if (!current.empty()) parts.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

std::string ResolveProgram(const std::string& program, const std::string& searchPath) {
  if (program.empty()) return {};
  const bool hasFolder = program.find_first_of("/\\") != std::string::npos ||
                         (program.size() >= 2 && program[1] == ':');
  if (hasFolder) {
    std::string asGiven = Cp850ToUtf8(program);
    if (IsProgramFile(asGiven)) return asGiven;
    const std::string host = HostPath(program);
    return IsProgramFile(host) ? host : std::string();
  }
  return FindInSearchPath(Cp850ToUtf8(program), searchPath);
}

int PosixProcesses::RunAndWait(const std::string& commandLine) {
  return RunProgramAndWait(SplitCommandLine(commandLine));
}

int PosixProcesses::RunProgramAndWait(const std::vector<std::string>& parts) {
  if (parts.empty()) return -1;
  const std::string program = ResolveProgram(parts[0], SearchPathVariable());
  if (program.empty()) return -1;
  std::vector<std::string> arguments;
  arguments.reserve(parts.size());

  for (const std::string& p : parts) arguments.push_back(Cp850ToUtf8(p));
  std::vector<char*> argv = ArgumentPointers(arguments);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addclosefrom_np(&files, 3);
  posix_spawnattr_t attributes;
  PrepareSpawnAttributes(attributes);

  if (console_) console_->Suspend();
  int result = -1;
  int endingSignal = 0;
  {
    ScopedSignal keepQuit(SIGQUIT, SIG_IGN);
    PassedOnSignals passOn;
    pid_t pid = 0;
    const bool started =
        posix_spawn(&pid, program.c_str(), &files, &attributes, argv.data(), environ) == 0;
    passOn.Waiting(started ? pid : 0);
    if (started) {
      int status = 0;
      pid_t waited;
      do {
        waited = waitpid(pid, &status, 0);
      } while (waited < 0 && errno == EINTR);
      if (waited == pid) result = ExitCode(status);
    }
    endingSignal = passOn.Restore();
  }
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  // The program has ended: now the signal meant for this process has its
  // way (with a terminal console, the terminal is put back and the process
  // ends), unless this process ignores it.
  if (endingSignal != 0) ::raise(endingSignal);
  if (console_) console_->Resume();
  return result;
}

int RunTool(const std::vector<std::string>& argv, const std::string& input, std::string* output,
            int timeoutMs) {
  if (argv.empty()) return -1;
  std::string program = argv[0];
  if (program.find('/') == std::string::npos)
    program = FindInSearchPath(program, SearchPathVariable());
  if (program.empty()) return -1;

  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
  if (pipe2(inPipe, O_CLOEXEC) != 0) return -1;
  if (output && pipe2(outPipe, O_CLOEXEC) != 0) {
    close(inPipe[0]);
    close(inPipe[1]);
    return -1;
  }
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, inPipe[0], 0);
  if (output)
    posix_spawn_file_actions_adddup2(&files, outPipe[1], 1);
  else
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&files, 3);
  posix_spawnattr_t attributes;
  PrepareSpawnAttributes(attributes);

  std::vector<std::string> arguments = argv;
  std::vector<char*> pointers = ArgumentPointers(arguments);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &files, &attributes, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  close(inPipe[0]);
  if (output) close(outPipe[1]);
  if (spawned != 0) {
    close(inPipe[1]);
    if (output) close(outPipe[0]);
    return -1;
  }

  // A tool that stops reading must not end this process with SIGPIPE.
  ScopedSignal keepPipe(SIGPIPE, SIG_IGN);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto remainingMs = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return int(std::max<long long>(0, left.count()));
  };
  fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
  std::size_t written = 0;
  int inFd = inPipe[1], outFd = output ? outPipe[0] : -1;
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  }
  bool timedOut = false;
  while (inFd >= 0 || outFd >= 0) {
    pollfd fds[2] = {{inFd, POLLOUT, 0}, {outFd, POLLIN, 0}};
    const int left = remainingMs();
    if (left == 0) {
      timedOut = true;
      break;
    }
    const int ready = poll(fds, 2, left);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (inFd >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(inFd, input.data() + written, input.size() - written);
      if (n > 0) written += std::size_t(n);
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
        close(inFd);
        inFd = -1;
      }
    }
    if (outFd >= 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) {
      char buffer[4096];
      const ssize_t n = read(outFd, buffer, sizeof buffer);
      if (n > 0) {
        output->append(buffer, std::size_t(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        close(outFd);
        outFd = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  if (outFd >= 0) close(outFd);

  int status = 0;
  while (!timedOut) {
    const pid_t waited = waitpid(pid, &status, WNOHANG);
    if (waited == pid) return ExitCode(status);
    if (waited < 0 && errno != EINTR) return -1;
    if (remainingMs() == 0) {
      timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return -1;
}

}  // namespace vur
