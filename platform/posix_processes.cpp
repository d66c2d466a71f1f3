#include "platform/posix_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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
  const std::string exact = base + "/" + name;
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
    const std::string asGiven = Cp850ToUtf8(program);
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
  for (const std::string& p : parts) arguments.push_back(Cp850ToUtf8(p));
  std::vector<char*> argv = ArgumentPointers(arguments);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addclosefrom_np(&files, 3);
  posix_spawnattr_t attributes;
  PrepareSpawnAttributes(attributes);

  if (console_) console_->Suspend();
  int result = -1;
  {
    // Ctrl+C in the child reaches this process too; like a shell, let the
    // child alone decide what it means.
    ScopedSignal keepInt(SIGINT, SIG_IGN);
    ScopedSignal keepQuit(SIGQUIT, SIG_IGN);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &files, &attributes, argv.data(), environ) == 0) {
      int status = 0;
      pid_t waited;
      do {
        waited = waitpid(pid, &status, 0);
      } while (waited < 0 && errno == EINTR);
      if (waited == pid) result = ExitCode(status);
    }
  }
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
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
