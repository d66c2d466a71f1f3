// The form after F4 in a real terminal: whatever the lookup ended with (Esc,
// Enter on an empty list, a property chosen), a pop-up opened afterwards
// types its result into the field being edited and moves nothing: the form
// stays on its field and page, and nothing is printed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/quotarep/installation_rig.h"
#include "tests/support/tmux_session.h"

namespace vur {
namespace {

namespace fs = std::filesystem;
const std::string kFixtures = std::string(VUR_FIXTURES) + "/e2e";

// Where the shipped form puts its fields on an 80 x 25 terminal (1-based):
// both codes of page 1 start at column 41; the confirmation's option starts
// at 48, and the (hidden) cursor stands after its description "Sí".
constexpr int kFromRow = 12, kToRow = 14, kCodeColumn = 41;
constexpr int kConfirmRow = 19, kConfirmColumn = 50;

enum class LookupEnd { kEsc, kEnterOnEmptyList, kChosen };
enum class Popup { kCalculatorEsc, kCalendarDate };

struct FormCase {
  const char* name;
  int field;  // 1 "Des de la finca", 2 "Fins a la finca"
  LookupEnd lookupEnd;
  Popup popup;
  // What shows afterwards: the page (2 is the confirmation), the cursor's
  // row, the text of the two codes.
  int page;
  int cursorRow;
  const char* from;
  const char* to;
};

std::ostream& operator<<(std::ostream& out, const FormCase& c) {
  return out << c.name;
}

// The print program stands in as a script that leaves a mark when started.
constexpr const char* kMarkingPrintProgram =
    "#!/bin/sh\n"
    "touch \"${VURTMP%/}/printed\"\n";

class FormAfterLookup : public ::testing::TestWithParam<FormCase> {
 protected:
  void SetUp() override {
    const FormCase& c = GetParam();
    std::string log;
    // Enter on an empty list needs an installation without properties.
    const bool empty = c.lookupEnd == LookupEnd::kEnterOnEmptyList;
    ASSERT_TRUE(installation_.Build(empty ? "" : kFixtures + "/properties.csv", "", log)) << log;
    installation_.WriteTerminalSettings("", "CAT");
    fs::create_directories(installation_.Path("BIN"));
    const std::string printer = installation_.Path("BIN/VURPRINT");
    test::TestInstallation::WriteText(printer, kMarkingPrintProgram);
    ::chmod(printer.c_str(), 0755);
  }

  bool Printed() const { return fs::exists(installation_.WorkFolder() + "printed"); }

  test::TestInstallation installation_;
};

// The cursor's place as tmux sees it, 1-based.
std::pair<int, int> Cursor(const tty::TmuxSession& s) {
  const std::string place =
      s.Tmux({"display-message", "-p", "-t", "main", "#{cursor_y} #{cursor_x}"});
  const std::size_t blank = place.find(' ');
  if (blank == std::string::npos) return {0, 0};
  return {std::stoi(place.substr(0, blank)) + 1, std::stoi(place.substr(blank + 1)) + 1};
}

TEST_P(FormAfterLookup, APopupAfterTheLookupMovesNothing) {
  const FormCase& c = GetParam();
  tty::TmuxOptions options;
  options.environment = {{"VURROOT", installation_.Root()},
                         {"VURTMP", installation_.WorkFolder()},
                         {"VUREXE", installation_.Path("BIN/")}};
  tty::TmuxSession s("form_popups", std::string(VUR_BIN_DIR) + "/QUOTAREP", options);
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForText("Des de la finca: 1 "));
  if (c.field == 2) {
    s.SendKeys({"Enter"});
    ASSERT_TRUE(s.WaitForText("Fins a la finca: 999"));
  }
  // The calendar's date goes into an emptied field.
  if (c.popup == Popup::kCalendarDate) s.SendKeys({"C-y"});

  s.SendKeys({"F4"});
  ASSERT_TRUE(s.WaitForText("COD  NOM DE LA FINCA")) << s.Capture();
  switch (c.lookupEnd) {
    case LookupEnd::kEsc:
      s.SendKeys({"Escape"});
      break;
    case LookupEnd::kEnterOnEmptyList:
      s.SendKeys({"Enter"});
      break;
    case LookupEnd::kChosen:  // the second line: property 2
      s.SendKeys({"Down", "Enter"});
      break;
  }
  ASSERT_TRUE(s.WaitForTextGone("COD  NOM DE LA FINCA")) << s.Capture();

  switch (c.popup) {
    case Popup::kCalculatorEsc:
      s.SendKeys({"M-x"});
      ASSERT_TRUE(s.WaitForText("\u2514\u2500\u2500")) << s.Capture();
      s.SendKeys({"Escape"});
      ASSERT_TRUE(s.WaitForTextGone("\u2514\u2500\u2500")) << s.Capture();
      break;
    case Popup::kCalendarDate:
      s.SendKeys({"M-c"});
      ASSERT_TRUE(s.WaitForText("ABRIL")) << s.Capture();
      s.SendKeys({"F"});
      ASSERT_TRUE(s.WaitForTextGone("ABRIL")) << s.Capture();
      break;
  }

  const std::string from = std::string("Des de la finca: ") + c.from;
  const std::string to = std::string("Fins a la finca: ") + c.to;
  ASSERT_TRUE(s.WaitForText(from)) << s.Capture();
  EXPECT_NE(s.Row(kFromRow).find(from), std::string::npos) << s.Capture();
  EXPECT_NE(s.Row(kToRow).find(to), std::string::npos) << s.Capture();
  const bool confirming = s.Capture().find("Confirmeu la impressi") != std::string::npos;
  EXPECT_EQ(confirming ? 2 : 1, c.page) << s.Capture();
  const std::string shown = c.page == 2 ? "" : c.cursorRow == kFromRow ? c.from : c.to;
  const int column = c.page == 2 ? kConfirmColumn : kCodeColumn + int(shown.size());
  EXPECT_EQ(Cursor(s), std::make_pair(c.cursorRow, column)) << s.Capture();
  // The calendar's date ends in a blank, which steps a choice to its next
  // option, as a typed blank does.
  if (c.page == 2) {
    const char* option = c.popup == Popup::kCalendarDate ? "\u25c4No\u25ba" : "\u25c4S\u00ed\u25ba";
    EXPECT_NE(s.Row(kConfirmRow).find(option), std::string::npos) << s.Capture();
  }

  // The field still edits where it stood: a code typed now lands there.
  if (c.page == 1) {
    s.SendKeys({"C-y"});
    s.SendText("7");
    const int row = c.cursorRow;
    const std::string label = row == kFromRow ? "Des de la finca: 7  " : "Fins a la finca: 7  ";
    EXPECT_TRUE(s.WaitForText(label)) << s.Capture();
    EXPECT_NE(s.Row(row).find(label), std::string::npos) << s.Capture();
    // Nothing typed there was taken: Esc shows the last code's stored value
    // again, as it was before the lookup.
    if (row == kToRow) {
      s.SendKeys({"Escape"});
      EXPECT_TRUE(s.WaitForText("Fins a la finca: 999")) << s.Capture();
      EXPECT_EQ(Cursor(s).first, kFromRow) << s.Capture();
    }
  }
  // Esc walks back out (the confirmation, the first field, the form).
  for (int i = 0; i < 3 && !s.WaitForExit(std::chrono::milliseconds(300)); ++i)
    s.SendKeys({"Escape"});
  EXPECT_EQ(s.WaitForExit(), 0) << s.Capture();
  EXPECT_FALSE(Printed());
}

// The working date is 12 April 2024, so the calendar types "12/4/2024",
// of which the three-character codes keep "12/".
const FormCase kCases[] = {
    {"FromEscCalculator", 1, LookupEnd::kEsc, Popup::kCalculatorEsc, 1, kFromRow, "1", "999"},
    {"FromEscCalendar", 1, LookupEnd::kEsc, Popup::kCalendarDate, 1, kFromRow, "12/", "999"},
    {"FromEmptyCalculator", 1, LookupEnd::kEnterOnEmptyList, Popup::kCalculatorEsc, 1, kFromRow,
     "1", "999"},
    {"FromEmptyCalendar", 1, LookupEnd::kEnterOnEmptyList, Popup::kCalendarDate, 1, kFromRow, "12/",
     "999"},
    // A property chosen (as its three digits) moves on to the next field,
    // which then gets the keys (a full field takes no more characters).
    {"FromChosenCalculator", 1, LookupEnd::kChosen, Popup::kCalculatorEsc, 1, kToRow, "002", "999"},
    {"FromChosenCalendar", 1, LookupEnd::kChosen, Popup::kCalendarDate, 1, kToRow, "002", "999"},
    {"ToEscCalculator", 2, LookupEnd::kEsc, Popup::kCalculatorEsc, 1, kToRow, "1", "999"},
    {"ToEscCalendar", 2, LookupEnd::kEsc, Popup::kCalendarDate, 1, kToRow, "1", "12/"},
    {"ToEmptyCalculator", 2, LookupEnd::kEnterOnEmptyList, Popup::kCalculatorEsc, 1, kToRow, "1",
     "999"},
    {"ToEmptyCalendar", 2, LookupEnd::kEnterOnEmptyList, Popup::kCalendarDate, 1, kToRow, "1",
     "12/"},
    // On the last field a choice leaves the page for the confirmation; the
    // pop-up there leaves the option as it is (no option starts with a digit).
    {"ToChosenCalculator", 2, LookupEnd::kChosen, Popup::kCalculatorEsc, 2, kConfirmRow, "1",
     "002"},
    {"ToChosenCalendar", 2, LookupEnd::kChosen, Popup::kCalendarDate, 2, kConfirmRow, "1", "002"},
};

INSTANTIATE_TEST_SUITE_P(Sequences, FormAfterLookup, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vur
