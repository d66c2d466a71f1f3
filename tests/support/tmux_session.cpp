/*
 * Runs one test's program inside a tmux server of its own: the socket name is built from the
 * label, the process id and the object's address, and the single pane "main" runs the command in a
 * shell that writes its exit status to a file. Keys, literal text and raw bytes reach the pane
 * through send-keys. The screen comes back through capture-pane. The Wait methods poll the capture
 * or the pane's dead flag every 50 ms until a deadline. The destructor kills the server and
 * removes its socket file and the status folder.
 */
#include "tests/support/tmux_session.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/posix_processes.h"

namespace vur::tty {
namespace {

// The limit for each single tmux call, handed to RunTool.
constexpr int kTmuxTimeoutMs = 10000;
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// Only the first 40 bytes of the label are kept, and each non-alphanumeric byte becomes "_", so
// "my test" gives "vur-my_test-" followed by the pid and the address. The address keeps two
// sessions of one process apart.
std::string SocketName(const std::string& label, const void* self) {
  std::string name = "vur-";
  for (char c : label.substr(0, 40)) name.push_back(std::isalnum(uint8_t(c)) ? c : '_');
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, "-%d-%p", int(getpid()), self);
  return name + suffix;
}

// A line of only spaces becomes empty, since find_last_not_of gives npos and npos + 1 wraps to 0.
// The final newline is dropped.
std::string CutTrailingBlanks(const std::string& text) {
  std::istringstream in(text);
  std::string out, line;
  bool first = true;
  while (std::getline(in, line)) {
    line.erase(line.find_last_not_of(' ') + 1);
    if (!first) out += "\n";
    out += line;
    first = false;
  }
  return out;
}

}  // namespace

TmuxSession::TmuxSession(const std::string& label, const std::string& command,
                         const TmuxOptions& options)
    : socket_(SocketName(label, this)),
      statusFolder_((std::filesystem::temp_directory_path() / (socket_ + ".d")).string()),
      statusFile_(statusFolder_ + "/status") {
  // The status is written into a folder of its own: once the folder is gone,
  // a shell that outlives the session cannot leave a file behind.
  std::filesystem::remove_all(statusFolder_);
  std::filesystem::create_directory(statusFolder_);
  // remain-on-exit keeps the dead pane, so WaitForExit can still ask for pane_dead.
  // default-terminal sets the TERM the command sees.
  std::vector<std::string> args = {"start-server",
                                   ";",
                                   "set",
                                   "-g",
                                   "remain-on-exit",
                                   "on",
                                   ";",
                                   "set",
                                   "-g",
                                   "default-terminal",
                                   options.term,
                                   ";",
                                   "new-session",
                                   "-d",
                                   "-s",
                                   "main",
                                   "-x",
                                   std::to_string(options.columns),
                                   "-y",
                                   std::to_string(options.rows)};
  if (!options.workingFolder.empty()) {
    args.emplace_back("-c");
    args.push_back(options.workingFolder);
  }
  for (const auto& [name, value] : options.environment) {
    args.emplace_back("-e");
    args.push_back(name + "=" + value);
  }
  // Braces keep the command's own lists and redirections to itself.
  args.push_back("{ " + command + "\n}; echo $? > '" + statusFile_ + "'");
  int status = -1;
  Tmux(args, &status);
  // Only says whether the tmux call exited with 0, not whether the command runs.
  started_ = status == 0;
}

TmuxSession::~TmuxSession() {
  // The server leaves its socket behind when killed; both files go with it.
  std::string socketPath = Tmux({"display-message", "-p", "#{socket_path}"});
  while (!socketPath.empty() && socketPath.back() == '\n') socketPath.pop_back();
  Tmux({"kill-server"});
  std::error_code ignored;
  if (!socketPath.empty()) std::filesystem::remove(socketPath, ignored);
  for (int i = 0; i < 3 && std::filesystem::exists(statusFolder_, ignored); ++i)
    std::filesystem::remove_all(statusFolder_, ignored);
}

std::string TmuxSession::Tmux(const std::vector<std::string>& arguments, int* status) const {
  // "-f /dev/null" keeps any user configuration out, and "-L" selects this session's private
  // socket.
  std::vector<std::string> argv = {"tmux", "-u", "-f", "/dev/null", "-L", socket_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::string out;
  const int code = RunTool(argv, "", &out, kTmuxTimeoutMs);
  if (status) *status = code;
  return out;
}

void TmuxSession::SendKeys(std::initializer_list<std::string> keys) {
  SendKeys(std::vector<std::string>(keys));
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", "main"};
  // "S-Tab" is renamed to tmux's name "BTab"; every other key name passes unchanged.
  for (const std::string& k : keys) args.push_back(k == "S-Tab" ? "BTab" : k);
  Tmux(args);
}

void TmuxSession::SendText(const std::string& utf8) {
  // "-l" sends the text as typed, so a word such as "Enter" is not read as a key name.
  Tmux({"send-keys", "-t", "main", "-l", utf8});
}

void TmuxSession::SendBytes(std::string_view bytes) {
  std::vector<std::string> args = {"send-keys", "-t", "main", "-H"};
  for (char c : bytes) {
    char hex[3];
    // Each byte becomes two lowercase hex digits, e.g. ESC as "1b", and "-H" makes tmux send the
    // bytes raw.
    std::snprintf(hex, sizeof hex, "%02x", unsigned(uint8_t(c)));
    args.emplace_back(hex);
  }
  Tmux(args);
}

std::string TmuxSession::Capture() const {
  return CutTrailingBlanks(Tmux({"capture-pane", "-p", "-t", "main"}));
}

std::string TmuxSession::Row(int row) const {
  std::istringstream in(Capture());
  std::string line;
  // Rows count from 1; a row past the captured lines gives an empty string.
  for (int r = 1; std::getline(in, line); ++r)
    if (r == row) return line;
  return {};
}

std::string TmuxSession::CaptureWithHistory() const {
  // "-S -" starts the capture at the oldest line of the history.
  return CutTrailingBlanks(Tmux({"capture-pane", "-p", "-S", "-", "-t", "main"}));
}

std::string TmuxSession::CaptureWithAttributes() const {
  // "-e" keeps the escape sequences for colours and attributes; trailing blanks are not cut here.
  return Tmux({"capture-pane", "-p", "-e", "-t", "main"});
}

bool TmuxSession::WaitForText(const std::string& text, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // The screen is checked before the deadline is, so a zero timeout still looks once.
    if (Capture().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool TmuxSession::WaitForTextGone(const std::string& text,
                                  std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (Capture().find(text) == std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

std::optional<int> TmuxSession::WaitForExit(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // tmux does not always know the status of a pane that has died, so the
    // shell around the command writes it to a file as its last act.
    if (Tmux({"display-message", "-p", "-t", "main", "#{pane_dead}"}) == "1\n") {
      std::ifstream in(statusFile_);
      int status = 0;
      if (in >> status) return status;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace vur::tty
