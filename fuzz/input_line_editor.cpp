// Random key scripts into the line editor: it must never crash, never change
// the text's length and always end with the cursor inside the field.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "input/exit_keys.h"
#include "input/line_editor.h"
#include "platform/memory_console.h"
#include "platform/services.h"

namespace {

// Key codes that a script step of kind 0 picks from, indexed by its value byte modulo the table's
// 24 entries, so every value byte lands on one of them.
constexpr vur::KeyCode kKeys[] = {
    vur::key::kLeft,
    vur::key::kRight,
    vur::key::kUp,
    vur::key::kDown,
    vur::key::kHome,
    vur::key::kEnd,
    vur::key::kDelete,
    vur::key::kBackspace,
    vur::key::kCtrlHome,
    vur::key::kCtrlY,
    vur::key::kCtrlLeft,
    vur::key::kCtrlRight,
    vur::key::kCtrlC,
    vur::key::kCtrlV,
    vur::key::kInsert,
    vur::key::kShiftTab,
    vur::key::kTab,
    vur::key::kEnter,
    vur::key::kF1,
    vur::key::kCtrlF4,
    vur::key::kF11,
    vur::key::kPgDn,
    0x4300,
    ' ',
};

// Hands out the input's bytes in order, and 0 once they run out, so the setup reads below work on
// any input: an empty one gives shape 0, an empty text, width 0 and position -128.
struct Reader {
  const uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool More() const { return at < size; }
  uint8_t Next() { return at < size ? data[at++] : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Reader in{data, size};
  vur::Session session;
  vur::MemoryConsole console(25, 80);
  vur::MemoryEnvironment environment;
  vur::FakeClock clock;
  vur::MemoryClipboard clipboard;
  vur::FakeProcesses processes;
  vur::Platform platform{console, environment, clock, clipboard, processes};
  vur::Screen screen{console, session};
  vur::Input input{screen, platform};

  // The setup takes its bytes in a fixed order before the key script: the shape, the text's length
  // (0 to 39), that many text bytes, then width, position, row and column.
  const uint8_t shape = in.Next();
  std::string text(std::size_t(in.Next() % 40), 'a');
  for (char& c : text) c = char(in.Next());
  // Width may be 0, row may be 0 and column may be 0 on a 25 by 80 console, so the editor meets
  // places off the screen; the end check asks only for a width of at least 1 in the place it
  // reports.
  int16_t width = int16_t(in.Next() % 45);
  int16_t position = int16_t(int(in.Next() % 256) - 128);  // -128 to 127
  int16_t row = int16_t(in.Next() % 26);
  int16_t column = int16_t(in.Next() % 81);
  // Each shape bit turns on one option: bit 0 insert mode, bit 1 a choice list, bit 2 masked edit
  // keys, bit 3 an added key table and bit 4 a window.
  platform.insertMode = shape & 1;
  if (shape & 2) vur::SetChoiceList(input, "|S,S\xa1|N,No|AB,\x90xit|,|C");
  if (shape & 4) vur::SetEditKeys(input.keys, {vur::EditKeyCommand::kMask});
  // A table must list Esc: the console answers Esc once the script runs dry.
  if (shape & 8)
    vur::SetEditKeys(input.keys, {vur::EditKeyCommand::kAdd},
                     {vur::key::kEsc, {vur::key::kEnter, vur::key::kUp}, vur::key::kEnd});
  if (shape & 16) screen.CurrentWindow = vur::WindowRecord{1, 3, 5, 20, 70};
  // Pasting brings back up to the first 12 input bytes.
  clipboard.text =
      std::string(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 12));
  input.calculatorPopup = [&] { return std::string("12\x01\xff "); };

  // Each script step takes a kind byte and a value byte, and kinds 2 and 3 take one more. A mouse
  // release uses button 1 or 2, with a row of 0 to 26 and a column of 0 to 81.
  while (in.More()) {
    const uint8_t kind = in.Next();
    const uint8_t value = in.Next();
    switch (kind % 4) {
      case 0:
        console.PushKey(kKeys[value % (sizeof kKeys / sizeof kKeys[0])]);
        break;
      case 1:
        console.Push(vur::InputEvent::Char(value));
        break;
      case 2:
        console.Push(vur::InputEvent::Release(int16_t(1 + (value & 1)), int16_t(value % 27),
                                              int16_t(in.Next() % 82)));
        break;
      default:
        console.Push(vur::InputEvent::Extended(value, uint16_t(in.Next() & 0x1F)));
        break;
    }
  }

  const std::size_t length = text.size();
  const vur::EditResult r = vur::EditLine(input, {row, column, width}, text, position);
  if (r.text.size() != length) std::abort();
  // The position counts from 1 and may stand just past the last character, so a 10-character text
  // allows 1 to 11.
  if (r.position < 1 || r.position > int(length) + 1) std::abort();
  if (r.place.width < 1) std::abort();
  return 0;
}
