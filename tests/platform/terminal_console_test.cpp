#include "platform/terminal_console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

namespace vur {
namespace {

TEST(TerminalColourTest, ConsoleColoursBecomeCursesColours) {
  // Curses numbers red and blue the other way round; brights sit 8 higher.
  const short expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (uint8_t c = 0; c < 16; ++c) EXPECT_EQ(CursesColour(c), expected[c]) << int(c);
}

TEST(TerminalColourTest, EveryCombinationHasItsOwnPair) {
  const struct {
    ColourMode mode;
    int colours;
    int pairs;
  } modes[] = {{ColourMode::kPairs16, 16, 256}, {ColourMode::kColours8, 8, 64}};
  for (const auto& m : modes) {
    std::set<short> seen;
    for (int b = 0; b < m.colours; ++b)
      for (int f = 0; f < m.colours; ++f) {
        const short pair = ColourPairNumber(uint8_t(f), uint8_t(b), m.mode);
        EXPECT_GE(pair, 0);
        EXPECT_LT(pair, m.pairs);
        seen.insert(pair);
      }
    EXPECT_EQ(int(seen.size()), m.colours * m.colours);
    // Light grey on black is the terminal's own default pair.
    EXPECT_EQ(ColourPairNumber(7, 0, m.mode), 0);
  }
  // Eight colours: a bright colour shares the pair of its dark twin.
  EXPECT_EQ(ColourPairNumber(15, 1, ColourMode::kColours8),
            ColourPairNumber(7, 1, ColourMode::kColours8));
  EXPECT_EQ(ColourPairNumber(0, 7, ColourMode::kMonochrome), 0);
}

TEST(TerminalColourTest, BoldAndReverseStandInForMissingColours) {
  const struct {
    uint8_t fg, bg;
    ColourMode mode;
    bool bold, reverse;
  } cases[] = {
      {15, 0, ColourMode::kPairs16, false, false},   {15, 0, ColourMode::kColours8, true, false},
      {7, 0, ColourMode::kColours8, false, false},   {14, 1, ColourMode::kColours8, true, false},
      {15, 0, ColourMode::kMonochrome, true, false}, {7, 0, ColourMode::kMonochrome, false, false},
      {0, 7, ColourMode::kMonochrome, false, true},  {15, 1, ColourMode::kMonochrome, true, false},
      {1, 15, ColourMode::kMonochrome, false, true}, {0, 7, ColourMode::kPairs16, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.fg) << " on " << int(c.bg) << " mode " << int(c.mode));
    EXPECT_EQ(UseBold(c.fg, c.bg, c.mode), c.bold);
    EXPECT_EQ(UseReverse(c.fg, c.bg, c.mode), c.reverse);
  }
}

// Only the xterm family is asked to send Esc before Alt keys; what it is
// asked is saved first and put back afterwards, never simply switched off.
TEST(TerminalConsoleTest, AltKeyModesForTheXtermFamilyOnly) {
  const AltKeyModes xterm{"\x1b[?1036;1039s\x1b[?1036;1039h", "\x1b[?1036;1039r"};
  const struct {
    const char* term;
    AltKeyModes expected;
  } cases[] = {
      {"xterm", xterm},     {"xterm-256color", xterm},
      {"xterm-new", xterm}, {"tmux-256color", {}},
      {"screen", {}},       {"linux", {}},
      {"rxvt-unicode", {}}, {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(AltKeyModesFor(c.term), c.expected) << c.term;
}

TEST(TerminalConsoleTest, RefusesWhenThereIsNoTerminal) {
  if (isatty(0) && isatty(1)) GTEST_SKIP() << "running on a terminal";
  std::string error;
  EXPECT_EQ(TerminalConsole::Open(&error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace vur
