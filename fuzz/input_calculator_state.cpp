// Arbitrary bytes as the calculator's state file (it is read back from the
// terminal folder, where anything may have been left): the state read must
// hold finite values within their ranges, and writing it out and reading it
// back must give the same text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "input/calculator_state_file.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckState(const vur::CalculatorState& s) {
  Check(s.PanelColumn >= 1 && s.PanelColumn <= vur::kCalculatorLastColumn);
  Check(s.FirstTapeLine >= vur::kTapeFirstShown && s.FirstTapeLine <= vur::kTapeEmpty);
  Check(std::isfinite(s.Current) && std::isfinite(s.Total));
  Check(s.Decimals >= 0 && s.Decimals <= vur::kCalculatorMaxDecimals);
  for (const vur::TapeLine& t : s.Tape) {
    Check(std::isfinite(t.Value));
    Check(t.Decimals >= 0 && t.Decimals <= vur::kCalculatorMaxDecimals);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const vur::CalculatorState state = vur::ReadCalculatorState(bytes);
  CheckState(state);
  const std::string text = vur::CalculatorStateText(state);
  const vur::CalculatorState again = vur::ReadCalculatorState(text);
  CheckState(again);
  Check(vur::CalculatorStateText(again) == text);
  // The result text of any state read is made without trouble.
  const std::string result = vur::CalculatorResult(state);
  Check(result.find_first_not_of("0123456789.") == std::string::npos);
  return 0;
}
