// What one run of vurdata works with: the engine, its output streams, the
// environment and the words it speaks in.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "apps/vurdata/messages.h"
#include "platform/services.h"
#include "recman/record_manager.h"

namespace vur::vurdata {

// Handed in by main or by a test.
struct ToolContext {
  RecordManager& engine;
  std::ostream& out;  // results (export to "-", stat, check's findings, what was done)
  std::ostream& err;  // messages
  std::string today;  // yyyymmdd, for the terminal settings' working date
  // LANG and its kin, VURROOT; none when null.
  const Environment* env = nullptr;
};

// Exit codes: 0 success (and a clean check); 1 a refusal, an error, or
// findings of check and stat.
inline constexpr int kExitSuccess = 0, kExitUserError = 1;

// Messages beyond this many are counted, not shown.
inline constexpr std::size_t kProblemsShown = 100;

struct Tool {
  ToolContext& context;
  Messages messages;

  std::string Text(const Message& message) const { return messages.Text(message); }
  void Tell(const Message& message) const { context.out << Text(message) << "\n"; }
  int Fail(const Message& message) const {
    context.err << "vurdata: " << Text(message) << "\n";
    return kExitUserError;
  }
  // Lines already in words; `total` counts those left out too.
  int FailAll(const std::vector<std::string>& lines, std::size_t total) const;
};

// Keeps the first kProblemsShown problems in words and counts the rest.
class ProblemList {
 public:
  void Add(std::string line) {
    if (lines_.size() < kProblemsShown) lines_.push_back(std::move(line));
    ++total_;
  }
  bool Empty() const { return total_ == 0; }
  std::size_t Total() const { return total_; }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
  std::size_t total_ = 0;
};

}  // namespace vur::vurdata
