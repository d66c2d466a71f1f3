/*
 * Names a temporary "<path>.<pid>.<8 hex>.new", parses such names back, and keeps a fixed table of
 * 64 absolute paths that the signal handler unlinks before chaining to the handler that was in
 * place before it. RemovedOnSignal claims and frees table slots, and
 * RemoveTemporariesOnEndingSignals installs the handler. RemoveStaleTemporaries uses the same name
 * parsing to sweep the files of runs that are gone.
 */
#include "platform/temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <csignal>
#include <ctime>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vur {
namespace {

constexpr std::string_view kEnding = ".new";
constexpr std::size_t kRandomDigits = 8;
// Its order also indexes gBefore: gBefore[i] is the earlier action for kEndingSignals[i].
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

// One registered file. A signal handler reads the path only while the state
// says it is whole.
enum SlotState : int { kFree = 0, kFilling = 1, kReady = 2 };
// A slot goes kFree to kFilling (claimed by a compare-exchange), then to kReady once the path is
// copied, then back to kFree on Release, so the handler never reads a half-copied path.
struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
// Process-wide because signals are: the handler takes no context.
std::array<Slot, 64> gSlots;
std::array<struct sigaction, std::size(kEndingSignals)> gBefore{};

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Only lowercase digits are accepted, as %08x writes them; it is called only on exactly eight
// characters.
bool AllHexDigits(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A temporary's name taken apart: the name it stands in for and its process.
struct TemporaryParts {
  std::string_view base;
  pid_t owner;
};

// Example: "/w/a.pdf.1234.00ab12cd.new" loses its folder and ".new", checks "00ab12cd" and the dot
// before it, then splits "a.pdf.1234" at its last dot into base "a.pdf" and owner 1234.
std::optional<TemporaryParts> SplitTemporaryName(std::string_view fileName) {
  const std::size_t slash = fileName.rfind('/');
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  if (fileName.size() <= kEnding.size() ||
      fileName.substr(fileName.size() - kEnding.size()) != kEnding)
    return std::nullopt;
  fileName.remove_suffix(kEnding.size());
  if (fileName.size() < kRandomDigits + 1) return std::nullopt;
  const std::string_view random = fileName.substr(fileName.size() - kRandomDigits);
  fileName.remove_suffix(kRandomDigits);
  if (!AllHexDigits(random) || fileName.back() != '.') return std::nullopt;
  fileName.remove_suffix(1);
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view digits = fileName.substr(dot + 1);
  // At most nine digits keeps pid from overflowing, and pid <= 0 rejects "0".
  if (!AllDigits(digits) || digits.size() > 9) return std::nullopt;
  long pid = 0;
  for (char c : digits) pid = pid * 10 + (c - '0');
  if (pid <= 0) return std::nullopt;
  return TemporaryParts{fileName.substr(0, dot), pid_t(pid)};
}

int SignalIndex(int signal) {
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
    if (kEndingSignals[i] == signal) return int(i);
  return -1;
}

void OnEndingSignal(int signal, siginfo_t* info, void* context) {
  const int i = SignalIndex(signal);
  if (i < 0) return;
  const struct sigaction& before = gBefore[std::size_t(i)];
  const bool withInfo = (before.sa_flags & SA_SIGINFO) != 0;
  // An ignored signal does not end the run: its files are still in use.
  if (!withInfo && before.sa_handler == SIG_IGN) return;
  // unlink may change errno, and the interrupted code may still be reading it.
  const int savedErrno = errno;
  RemoveRegisteredTemporaries();
  errno = savedErrno;
  if (withInfo) {
    before.sa_sigaction(signal, info, context);
  } else if (before.sa_handler == SIG_DFL) {
    // Delivered again as soon as this handler returns, and then it ends the process.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
  } else {
    before.sa_handler(signal);
  }
}

// Without this check a second install would store our own handler in gBefore, and the handler
// would then chain to itself.
bool IsOurHandler(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == &OnEndingSignal;
}

// The time of the system's last start, in seconds since the epoch.
time_t SystemStart() {
  timespec now{}, sinceStart{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || ::clock_gettime(CLOCK_BOOTTIME, &sinceStart))
    return 0;
  return now.tv_sec - sinceStart.tv_sec;
}

// Signal 0 only probes whether the process exists; pid > 0 keeps kill away from process groups.
bool ProcessRuns(pid_t pid) {
  // EPERM: it runs, as another user.
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

}  // namespace

std::string TemporaryNameFor(const std::string& hostPath, pid_t pid, uint32_t random) {
  char suffix[48];
  // %08x pads the value to the eight lowercase digits that SplitTemporaryName requires.
  std::snprintf(suffix, sizeof suffix, ".%ld.%08x", long(pid), unsigned(random));
  return hostPath + suffix + std::string(kEnding);
}

std::optional<pid_t> TemporaryOwner(std::string_view fileName) {
  const std::optional<TemporaryParts> parts = SplitTemporaryName(fileName);
  if (!parts) return std::nullopt;
  return parts->owner;
}

// If getcwd fails, or the path reaches PATH_MAX, no slot is taken and Registered() stays false.
RemovedOnSignal::RemovedOnSignal(const std::string& hostPath) {
  std::string path = hostPath;
  if (path.empty()) return;
  if (path[0] != '/') {
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) == nullptr) return;
    path = std::string(here) + "/" + path;
  }
  if (path.size() >= PATH_MAX) return;
  for (std::size_t i = 0; i < gSlots.size(); ++i) {
    int expected = kFree;
    if (!gSlots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
    gSlots[i].state.store(kReady);
    slot_ = int(i);
    return;
  }
}

// The slot held so far is released first; otherwise it would stay kReady with no owner left to
// free it.
RemovedOnSignal& RemovedOnSignal::operator=(RemovedOnSignal&& other) noexcept {
  if (this != &other) {
    Release();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

void RemovedOnSignal::Release() {
  if (slot_ < 0) return;
  gSlots[std::size_t(slot_)].state.store(kFree);
  slot_ = -1;
}

// Only atomic loads and unlink, with no allocation, so the handler can call it.
void RemoveRegisteredTemporaries() noexcept {
  for (Slot& slot : gSlots)
    if (slot.state.load() == kReady) ::unlink(slot.path);
}

void RemoveTemporariesOnEndingSignals() {
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    struct sigaction current {};
    // A signal already handled by us keeps its earlier gBefore entry.
    if (::sigaction(kEndingSignals[i], nullptr, &current) != 0 || IsOurHandler(current)) continue;
    gBefore[i] = current;
    struct sigaction action {};
    action.sa_sigaction = &OnEndingSignal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    // The other ending signals wait while the files go, so that the handler
    // chained to runs once.
    for (int s : kEndingSignals) sigaddset(&action.sa_mask, s);
    ::sigaction(kEndingSignals[i], &action, nullptr);
  }
}

int RemoveStaleTemporaries(const std::string& folder, std::string_view forName) {
  const std::string base = folder.empty() ? std::string(".") : folder;
  // Entries are examined and unlinked relative to this one descriptor, so all the checks and the
  // removal apply to the same folder. closedir also closes dirFd.
  const int dirFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;
  DIR* dir = ::fdopendir(dirFd);
  if (dir == nullptr) {
    ::close(dirFd);
    return 0;
  }
  const time_t systemStart = SystemStart();
  const uid_t me = ::geteuid();
  int removed = 0;
  while (dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    const std::optional<TemporaryParts> parts = SplitTemporaryName(name);
    if (!parts || (!forName.empty() && parts->base != forName)) continue;
    struct stat info {};
    if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != me) continue;
    // A file last changed before boot cannot belong to a process now running under that number; an
    // unknown start time (0) disables this test.
    const bool beforeStart = systemStart > 0 && info.st_mtime < systemStart;
    if (ProcessRuns(parts->owner) && !beforeStart) continue;
    if (::unlinkat(dirFd, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

}  // namespace vur
