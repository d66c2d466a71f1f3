#include "input/calculator_popup.h"

#include <algorithm>

#include "input/calculator.h"
#include "input/calculator_state_file.h"
#include "input/key_input.h"
#include "input/popup_frame.h"
#include "screen/window_stack.h"

namespace vur {
namespace {

// The panel on a 25-row screen: tape line i on row i, the frame between the
// tape and the entry line on row 23, the entry line on 24, the bottom on 25.
// On any other screen the panel keeps to the bottom rows, moved down (or up)
// by the rows the screen has more (or fewer).
constexpr int16_t kFrameRow = 23;
constexpr int16_t kEntryRow = 24;
constexpr int16_t kBottomRow = 25;
// The smallest console the panel fits on; on 24 rows one tape line less shows.
constexpr int16_t kLeastRows = 24, kLeastColumns = 80;

// Single-line box characters of the code page.
constexpr char kTopLeft = char(0xDA), kTopRight = char(0xBF), kBottomLeft = char(0xC0),
               kBottomRight = char(0xD9), kHorizontal = char(0xC4), kVertical = char(0xB3),
               kTeeLeft = char(0xC3), kTeeRight = char(0xB4);

std::string BoxRow(char left, char right) {
  return left + std::string(kCalculatorPanelWidth - 2, kHorizontal) + right;
}

// The panel on the screen: what it shows follows the state it is given.
class CalculatorPanel {
 public:
  CalculatorPanel(Screen& screen, Formatting& fmt)
      : screen_(screen), fmt_(fmt), down_(int16_t(ScreenRows(screen) - kBottomRow)) {}

  void Open(const CalculatorState& s) {
    column_ = s.panelColumn;
    PushWindow(screen_, std::max<int16_t>(1, int16_t(1 + down_)), column_,
               int16_t(kBottomRow + down_), int16_t(column_ + kCalculatorPanelWidth - 1));
    DrawTape(s);
    Put(kBottomRow, BoxRow(kBottomLeft, kBottomRight));
  }
  void Close() { PopWindow(screen_); }

  // Brings the panel from showing `before` to showing `after`.
  void Update(const CalculatorState& before, const CalculatorState& after) {
    // A panel that moved, or a tape that got shorter, gives the screen under
    // it back first.
    if (after.panelColumn != before.panelColumn || after.firstTapeLine > before.firstTapeLine) {
      Close();
      Open(after);
    } else if (after.tape != before.tape || after.firstTapeLine != before.firstTapeLine) {
      DrawTape(after);
    }
  }

  void DrawEntryLine(const CalculatorState& s) {
    const std::string shown =
        s.error ? std::string(22 - 5, ' ') + "ERROR" : ValueText(s.current, s.hasPoint, s.decimals);
    Put(kEntryRow, kVertical + shown + "  " + kVertical);
  }

 private:
  // `row` as on a 25-row screen.
  void Put(int16_t row, const std::string& text) {
    screen_.console.SetCursor(int16_t(row + down_), column_);
    WriteText(screen_, text);
  }

  std::string ValueText(double value, bool hasPoint, int16_t decimals) {
    return FormatNumber(fmt_, CalculatorMask(hasPoint, decimals), value);
  }

  void DrawTape(const CalculatorState& s) {
    // The oldest line shown keeps the top frame on the screen.
    const int16_t first = std::max<int16_t>(s.firstTapeLine, int16_t(kTapeFirstShown - down_));
    if (first <= kTapeLines) Put(int16_t(first - 1), BoxRow(kTopLeft, kTopRight));
    for (int16_t i = first; i <= kTapeLines; ++i) {
      const TapeLine& t = s.tape[std::size_t(i)];
      Put(i,
          kVertical + ValueText(t.value, t.hasPoint, t.decimals) + " " + t.operation + kVertical);
    }
    Put(kFrameRow,
        s.firstTapeLine >= kTapeEmpty ? BoxRow(kTopLeft, kTopRight) : BoxRow(kTeeLeft, kTeeRight));
  }

  Screen& screen_;
  Formatting& fmt_;
  const int16_t down_;  // rows the screen has beyond 25 (negative: fewer)
  int16_t column_ = 1;
};

}  // namespace

std::string CalculatorPopup(Input& in, Formatting& fmt, const Session& session) {
  Screen& screen = in.screen;
  if (ScreenRows(screen) < kLeastRows || ScreenColumns(screen) < kLeastColumns) {
    screen.console.Beep();
    return {};
  }

  const PopupFrame frame = OpenPopupFrame(in, {});

  CalculatorState state = LoadCalculatorState(session);
  CalculatorPanel panel(screen, fmt);
  panel.Open(state);

  CalculatorExit exit = CalculatorExit::kStay;
  while (exit == CalculatorExit::kStay) {
    panel.DrawEntryLine(state);
    CalculatorStep step = CalculatorKey(state, WaitKey(in));
    panel.Update(state, step.state);
    state = std::move(step.state);
    exit = step.exit;
  }
  const std::string result =
      exit == CalculatorExit::kTakeResult ? CalculatorResult(state) : std::string();

  panel.Close();
  state.error = false;
  SaveCalculatorState(session, state);
  ClosePopupFrame(in, frame);
  return result;
}

}  // namespace vur
