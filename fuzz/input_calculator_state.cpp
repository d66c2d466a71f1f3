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
  Check(s.panelColumn >= 1 && s.panelColumn <= vur::kCalculatorLastColumn);
  Check(s.firstTapeLine >= vur::kTapeFirstShown && s.firstTapeLine <= vur::kTapeEmpty);
  Check(std::isfinite(s.current) && std::isfinite(s.total));
  Check(s.decimals >= 0 && s.decimals <= vur::kCalculatorMaxDecimals);
  for (const vur::TapeLine& t : s.tape) {
    Check(std::isfinite(t.value));
    Check(t.decimals >= 0 && t.decimals <= vur::kCalculatorMaxDecimals);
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
