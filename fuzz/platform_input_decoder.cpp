// Any bytes a terminal (or line noise) sends must decode without a fault, the
// decoder must never hold on to more than one sequence's worth of bytes, and
// an Alt+keypad code ends (Alt counts as released) by its fourth digit.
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
  // A quiet moment that dropped a broken sequence was the short one: a code
  // typed before it may still grow until the long one.
  if (vur::InputQuietEnds(state) == vur::QuietEnds::kAltEntry) vur::FeedInputTimeout(state, out);
  if (vur::InputQuietEnds(state) != vur::QuietEnds::kNothing) std::abort();
  int digits = 0;  // Alt+keypad keys since the last other event
  for (const vur::InputEvent& e : out) {
    const bool keypad = e.scan == vur::scan::kInsert || e.scan == vur::scan::kEnd ||
                        e.scan == vur::scan::kDown || e.scan == vur::scan::kPgDn ||
                        e.scan == vur::scan::kLeft || e.scan == vur::scan::kPad5 ||
                        e.scan == vur::scan::kRight || e.scan == vur::scan::kHome ||
                        e.scan == vur::scan::kUp || e.scan == vur::scan::kPgUp;
    const bool altKeypad = e.kind == vur::EventKind::kKey && e.character == 0 && keypad &&
                           (e.modifiers & (vur::kLeftAlt | vur::kRightAlt));
    digits = altKeypad ? digits + 1 : 0;
    if (digits > 4) std::abort();
    if (e.kind == vur::EventKind::kMouseRelease && (e.button < 1 || e.button > 2)) std::abort();
    if ((e.kind == vur::EventKind::kMouseRelease || e.kind == vur::EventKind::kMouseMove) &&
        (e.row < 1 || e.column < 1))
      std::abort();
    if (e.kind == vur::EventKind::kKey && e.character != 0 && e.scan != 0) std::abort();
  }
  return 0;
}
