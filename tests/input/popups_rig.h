// One run's worth of state for the pop-ups, in memory: a memory console
// (25 x 80 unless told), the screen, the input layer, formatting characters preset to the
// suite's defaults and a scratch folder for the work and terminal files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/formatting.h"
#include "input/calculator_popup.h"
#include "input/calculator_state_file.h"
#include "input/calendar.h"
#include "tests/support/platform_rig.h"
#include "tests/support/temp_folder.h"

namespace vur::test {

// Attribute bytes of the rig's colour pairs.
inline constexpr uint8_t kBackground = 0x07 | 0x40;  // what the screen holds before
inline constexpr uint8_t kNormal = 7;                // "n"
inline constexpr uint8_t kHigh = 15;                 // "h"
inline constexpr uint8_t kInputColour = 14 + 16;     // "u"

// Box characters of the code page.
inline constexpr char kTL = char(0xDA), kTR = char(0xBF), kBL = char(0xC0), kBR = char(0xD9),
                      kH = char(0xC4), kV = char(0xB3), kTeeL = char(0xC3), kTeeR = char(0xB4);

struct PopupRig : testing::ScreenRig<> {
  explicit PopupRig(int16_t rows = 25, int16_t columns = 80) : ScreenRig(rows, columns) {
    session.colours = {ColourPair{15, 0}, {7, 0}, {0, 7}, {0, 7}, {14, 1}};
    session.SetLanguage("CAT");
    session.WorkFolder = folder.Suite();
    session.TerminalFolder = folder.Suite();
    fmt.RootFolder = folder.Suite();
    fmt.DecimalChar = '\'';
    fmt.ThousandsChar = '.';
    fmt.DateSeparator = '/';
    fmt.DateOrder = "DMA";
    // A screen that shows whether a pop-up gave it back.
    console.Fill('.', kBackground);
    for (int16_t r = 1; r <= rows; ++r) {
      console.SetCursor(r, 1);
      console.Write(std::string(1, char('A' + r - 1)));
    }
    console.SetCursor(7, 9);
  }

  testing::TempFolder folder;
  Input& in = input;
  Formatting fmt;

  void Keys(const std::vector<KeyCode>& keys) {
    for (KeyCode k : keys) console.PushKey(k);
  }
  void Type(std::string_view text) { console.PushText(text); }
  // Runs `check` at this point of the key script, while the pop-up is open.
  template <typename F>
  void Then(F check) {
    console.PushAction(check);
  }

  std::string Calculator() { return CalculatorPopup(in, fmt, session); }
  std::string Calendar() { return CalendarPopup(in, fmt, session); }

  std::string Text(int16_t row, int16_t column, int16_t length) const {
    return console.Text(row, column, length);
  }
  uint8_t Attribute(int16_t row, int16_t column) const {
    return console.ReadCell(row, column).attribute;
  }
};

}  // namespace vur::test
