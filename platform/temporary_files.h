// Temporary files of a run (a spool or a listing being written, a settings
// file about to replace the old one): named so that the run that made one is
// known from its name, removed when a signal ends the run, and swept at the
// next start when the run died without a chance to remove them (SIGKILL, a
// power cut). They hold owners' names and tax ids: none may stay behind.
//
// The registry behind RemovedOnSignal is process-wide, as the signals are: a
// fixed table that a signal handler may read without allocating.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vur {

// The name of a temporary beside `hostPath`: hostPath + "." + the process id
// + "." + eight hexadecimal digits + ".new".
std::string TemporaryNameFor(const std::string& hostPath, pid_t pid, uint32_t random);

// The process id a file name carries when it is a temporary's name (any
// folder part is ignored); nothing for any other name.
std::optional<pid_t> TemporaryOwner(std::string_view fileName);

// While it lives, the file at `hostPath` is removed if SIGTERM, SIGHUP or
// SIGINT ends the process (once RemoveTemporariesOnEndingSignals has been
// called). A relative path is made absolute here, so a later change of the
// current folder does not matter. Registering never fails the caller: with
// the table full (or a path too long for it) the file is only not covered.
class RemovedOnSignal {
 public:
  RemovedOnSignal() = default;
  explicit RemovedOnSignal(const std::string& hostPath);
  ~RemovedOnSignal() { Release(); }
  RemovedOnSignal(RemovedOnSignal&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
  RemovedOnSignal& operator=(RemovedOnSignal&& other) noexcept;
  RemovedOnSignal(const RemovedOnSignal&) = delete;
  RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

  bool Registered() const { return slot_ >= 0; }
  // Forgets the file without removing it (it was renamed into place, or removed).
  void Release();

 private:
  int slot_ = -1;
};

// Handlers for SIGTERM, SIGHUP and SIGINT that remove every registered file
// and then let the signal do what the handler in place before did: a
// terminal console's handler gives the terminal back and ends the process,
// the default ends it, an ignored signal is still ignored (and removes
// nothing). Call it once the handlers to chain to are in place; calling it
// again chains only to handlers installed since.
void RemoveTemporariesOnEndingSignals();

// Removes every registered file now (what the handlers do). Safe in a
// signal handler.
void RemoveRegisteredTemporaries() noexcept;

// Removes from `folder` (a host path) the temporaries of runs that died:
// plain files of this user named by TemporaryNameFor whose process no longer
// runs, or which are older than the system's last start (a power cut: the
// number may belong to another process by now). With `forName`, only the
// temporaries of that file name ("vurprint.tmp", "listing.pdf"). Links,
// folders and other users' files are never touched. Returns how many went.
int RemoveStaleTemporaries(const std::string& folder, std::string_view forName = {});

}  // namespace vur
