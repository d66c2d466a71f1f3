// Any bytes a terminal (or line noise) sends must decode without a fault, and
// the decoder must never hold on to more than one sequence's worth of bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/input_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  vur::InputDecoderState state;
  std::vector<vur::InputEvent> out;
  for (std::size_t i = 0; i < size; ++i) {
    // 0xFF stands for a quiet moment, so timeouts land between any bytes.
    if (data[i] == 0xFF)
      vur::FeedInputTimeout(state, out);
    else
      vur::FeedInputByte(state, data[i], out);
    if (state.pending.size() > 64) std::abort();
  }
  vur::FeedInputTimeout(state, out);
  if (!state.pending.empty()) std::abort();
  for (const vur::InputEvent& e : out) {
    if (e.kind == vur::EventKind::kMouseRelease && (e.button < 1 || e.button > 2)) std::abort();
    if ((e.kind == vur::EventKind::kMouseRelease || e.kind == vur::EventKind::kMouseMove) &&
        (e.row < 1 || e.column < 1))
      std::abort();
    if (e.kind == vur::EventKind::kKey && e.character != 0 && e.scan != 0) std::abort();
  }
  return 0;
}
