/*
 * Checks the terminal input decoder: bytes go in one at a time through FeedInputByte into an
 * InputDecoderState, and events come out in a vector. FeedInputTimeout stands for a quiet moment
 * that ends whatever is pending. InputQuietEnds tells what the next quiet moment would end:
 * nothing, a half-read sequence, or an Alt+keypad code entry. The tables tie each terminal's byte
 * form to one event. The later tests drive the state by hand to check the waiting rules,
 * Alt+keypad digit counting, PC letter scan codes and the limit on a runaway sequence.
 */
#include "platform/input_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vur {
namespace {

using E = InputEvent;
// Short names for the modifier bits, combined with | as in C | S for Ctrl+Shift.
constexpr uint16_t S = kShift, A = kLeftAlt, C = kLeftCtrl;

// One table row: a name for SCOPED_TRACE, the bytes a terminal sends, and the events expected, in
// order.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<InputEvent> expected;
};

// Each row: what a terminal sends for one key, and the event it must give.
const std::vector<Case> kKeys = {
    // Plain keys and the control characters the suite acts on.
    {"letters", "aZ", {E::Char('a'), E::Char('Z')}},
    {"enter", "\r", {E::Char(13)}},
    {"ctrl j stays", "\n", {E::Char(10)}},
    {"backspace del", "\x7f", {E::Char(8)}},
    {"backspace bs", "\x08", {E::Char(8)}},
    {"tab", "\t", {E::Char(9)}},
    {"ctrl b c v y", "\x02\x03\x16\x19", {E::Char(2), E::Char(3), E::Char(22), E::Char(25)}},
    {"nul dropped", std::string(1, '\0'), {}},
    {"esc alone after timeout", "\x1b", {E::Char(27)}},
    {"two escs", "\x1b\x1b", {E::Char(27), E::Char(27)}},
    // UTF-8 text becomes code page 850 bytes; what the code page lacks is dropped.
    {"accents",
     "\xc3\xa0\xc3\xa7\xc3\xb1\xc3\x91",
     {E::Char(0x85), E::Char(0x87), E::Char(0xA4), E::Char(0xA5)}},
    {"box drawing", "\xe2\x95\x94", {E::Char(0xC9)}},
    {"euro has no byte",
     "a\xe2\x82\xac"
     "b",
     {E::Char('a'), E::Char('b')}},
    {"emoji dropped", "\xf0\x9f\x98\x80x", {E::Char('x')}},
    {"invalid utf8 dropped", "\xc3(", {E::Char('(')}},
    {"stray continuation", "\x80z", {E::Char('z')}},
    // Cursor keys: CSI, SS3 and the vt220 / rxvt / Linux console forms.
    {"arrows csi",
     "\x1b[A\x1b[B\x1b[C\x1b[D",
     {E::Extended(0x48), E::Extended(0x50), E::Extended(0x4D), E::Extended(0x4B)}},
    {"arrows ss3", "\x1bOA\x1bOD", {E::Extended(0x48), E::Extended(0x4B)}},
    {"home end csi", "\x1b[H\x1b[F", {E::Extended(0x47), E::Extended(0x4F)}},
    {"home end ss3", "\x1bOH\x1bOF", {E::Extended(0x47), E::Extended(0x4F)}},
    {"home end tilde",
     "\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
     {E::Extended(0x47), E::Extended(0x4F), E::Extended(0x47), E::Extended(0x4F)}},
    {"ins del pgup pgdn",
     "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
     {E::Extended(0x52), E::Extended(0x53), E::Extended(0x49), E::Extended(0x51)}},
    {"keypad 5", "\x1b[E\x1bOE\x1b[G", {E::Extended(0x4C), E::Extended(0x4C), E::Extended(0x4C)}},
    {"ctrl left right home",
     "\x1b[1;5D\x1b[1;5C\x1b[1;5H",
     {E::Extended(0x4B, C), E::Extended(0x4D, C), E::Extended(0x47, C)}},
    {"shift up", "\x1b[1;2A", {E::Extended(0x48, S)}},
    {"ctrl shift left", "\x1b[1;6D", {E::Extended(0x4B, C | S)}},
    {"rxvt ctrl arrows", "\x1bOd\x1bOc", {E::Extended(0x4B, C), E::Extended(0x4D, C)}},
    {"rxvt shift arrows", "\x1b[a\x1b[d", {E::Extended(0x48, S), E::Extended(0x4B, S)}},
    {"rxvt ctrl shift home",
     "\x1b[7^\x1b[7$\x1b[7@",
     {E::Extended(0x47, C), E::Extended(0x47, S), E::Extended(0x47, C | S)}},
    {"ctrl delete", "\x1b[3;5~", {E::Extended(0x53, C)}},
    // Function keys, plain and with each modifier.
    {"f1 to f4 ss3",
     "\x1bOP\x1bOQ\x1bOR\x1bOS",
     {E::Extended(0x3B), E::Extended(0x3C), E::Extended(0x3D), E::Extended(0x3E)}},
    {"f1 to f5 linux", "\x1b[[A\x1b[[E", {E::Extended(0x3B), E::Extended(0x3F)}},
    {"f1 to f4 vt", "\x1b[11~\x1b[14~", {E::Extended(0x3B), E::Extended(0x3E)}},
    {"f5 to f12",
     "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     {E::Extended(0x3F), E::Extended(0x40), E::Extended(0x41), E::Extended(0x42), E::Extended(0x43),
      E::Extended(0x44), E::Extended(0x85), E::Extended(0x86)}},
    {"f1 modified",
     "\x1b[1;2P\x1b[1;5P\x1b[1;3P",
     {E::Extended(0x3B, S), E::Extended(0x3B, C), E::Extended(0x3B, A)}},
    {"f1 modified ss3", "\x1bO2P\x1bO5S", {E::Extended(0x3B, S), E::Extended(0x3E, C)}},
    {"f5 modified",
     "\x1b[15;2~\x1b[15;5~\x1b[15;3~\x1b[15;7~",
     {E::Extended(0x3F, S), E::Extended(0x3F, C), E::Extended(0x3F, A), E::Extended(0x3F, A | C)}},
    {"f12 modified",
     "\x1b[24;2~\x1b[24;5~\x1b[24;3~",
     {E::Extended(0x86, S), E::Extended(0x86, C), E::Extended(0x86, A)}},
    {"meta counts as alt", "\x1b[15;9~", {E::Extended(0x3F, A)}},
    {"rxvt shifted f keys",
     "\x1b[25~\x1b[34~\x1b[15$\x1b[15^",
     {E::Extended(0x3D, S), E::Extended(0x44, S), E::Extended(0x3F, S), E::Extended(0x3F, C)}},
    {"shift tab", "\x1b[Z", {E::Extended(0x0F, S)}},
    // Alt: ESC prefix before letters, digits and whole sequences.
    {"alt x c f e",
     "\x1bx\x1b"
     "c\x1b"
     "f\x1b"
     "e",
     {E::Extended(0x2D, A), E::Extended(0x2E, A), E::Extended(0x21, A), E::Extended(0x12, A)}},
    {"alt q p a l z m",
     "\x1bq\x1bp\x1b"
     "a\x1bl\x1bz\x1bm",
     {E::Extended(0x10, A), E::Extended(0x19, A), E::Extended(0x1E, A), E::Extended(0x26, A),
      E::Extended(0x2C, A), E::Extended(0x32, A)}},
    {"alt shift x", "\x1bX", {E::Extended(0x2D, A | S)}},
    {"alt punctuation", "\x1b-", {E::Char('-', A)}},
    {"alt enter", "\x1b\r", {E::Char(13, A)}},
    {"alt accented", "\x1b\xc3\xa7", {E::Char(0x87, A)}},
    {"alt prefix before csi", "\x1b\x1b[15~", {E::Extended(0x3F, A)}},
    {"alt prefix before ss3", "\x1b\x1bOP", {E::Extended(0x3B, A)}},
    {"alt bracket by timeout", "\x1b[", {E::Char('[', A)}},
    {"alt shift o by timeout", "\x1bO", {E::Extended(0x18, A | S)}},
    // Keys reported as code points with modifiers.
    {"csi u alt x", "\x1b[120;3u", {E::Extended(0x2D, A)}},
    {"csi u ctrl a", "\x1b[97;5u", {E::Char(1, C)}},
    {"modify other keys", "\x1b[27;3;99~", {E::Extended(0x2E, A)}},
    {"csi u enter", "\x1b[13u", {E::Char(13)}},
    // Application keypad.
    {"keypad app",
     "\x1bOp\x1bOy\x1bOM\x1bOk",
     {E::Char('0'), E::Char('9'), E::Char(13), E::Char('+')}},
    // Sequences that are not keys give nothing and do not swallow what follows.
    {"focus reports", "\x1b[I\x1b[Ox", {E::Char('x')}},
    {"unknown tilde", "\x1b[99~x", {E::Char('x')}},
    {"private csi", "\x1b[?1;2cx", {E::Char('x')}},
    {"broken csi then key", "\x1b[1;\x01y", {E::Char(1), E::Char('y')}},
    {"csi cut by esc", "\x1b[1\x1b[A", {E::Extended(0x48)}},
    {"broken csi at timeout", "\x1b[1;5", {}},
};

// Mouse reports: releases of the left and right button count, presses do not.
const std::vector<Case> kMouse = {
    {"sgr left click", "\x1b[<0;10;5M\x1b[<0;10;5m", {E::Release(1, 5, 10)}},
    {"sgr right click", "\x1b[<2;80;25M\x1b[<2;80;25m", {E::Release(2, 25, 80)}},
    {"sgr middle ignored", "\x1b[<1;3;3M\x1b[<1;3;3m", {}},
    {"sgr drag", "\x1b[<32;4;7M", {E::Move(7, 4)}},
    {"sgr move no button", "\x1b[<35;1;1M", {E::Move(1, 1)}},
    {"sgr wheel ignored", "\x1b[<64;3;3M\x1b[<65;3;3M", {}},
    {"sgr ctrl click", "\x1b[<16;2;3m", {E::Release(1, 3, 2, C)}},
    {"sgr wide position", "\x1b[<0;300;120m", {E::Release(1, 120, 300)}},
    {"sgr huge position clamped", "\x1b[<0;99999999;1m", {E::Release(1, 1, 32767)}},
    {"sgr too few parameters", "\x1b[<0;5mx", {E::Char('x')}},
    {"x10 click",
     std::string("\x1b[M") + char(32) + char(32 + 10) + char(32 + 5) + "\x1b[M" + char(35) +
         char(32 + 10) + char(32 + 5),
     {E::Release(1, 5, 10)}},
    {"x10 right click",
     std::string("\x1b[M") + char(34) + "!!" + "\x1b[M" + char(35) + "!!",
     {E::Release(2, 1, 1)}},
    {"x10 release without press", std::string("\x1b[M") + char(35) + "!!", {}},
};

// Each case starts from a fresh state. After its bytes, one timeout flushes whatever is pending; a
// lone \x1b, for example, becomes Char(27) only then. Afterwards no byte may be left pending and
// nothing may still be waiting, so a case cannot pass by leaving input half read.
void CheckTable(const std::vector<Case>& table) {
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    InputDecoderState state;
    std::vector<InputEvent> out;
    for (char b : c.bytes) FeedInputByte(state, uint8_t(b), out);
    FeedInputTimeout(state, out);
    EXPECT_EQ(out, c.expected);
    EXPECT_TRUE(state.pending.empty());
    EXPECT_EQ(InputQuietEnds(state), QuietEnds::kNothing);
  }
}

// Runs the whole key table, each row on its own state.
TEST(InputDecoderTest, KeysFromTerminalSequences) {
  CheckTable(kKeys);
}

// Runs the mouse table, where only left and right releases and moves give events.
TEST(InputDecoderTest, MouseReports) {
  CheckTable(kMouse);
}

TEST(InputDecoderTest, EscWaitsForTimeoutBeforeItIsAKey) {
  InputDecoderState state;
  std::vector<InputEvent> out;
  // A lone ESC gives no event yet, because it may begin a sequence; the next quiet moment would
  // end it as a key.
  FeedInputByte(state, 0x1b, out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(InputQuietEnds(state), QuietEnds::kSequence);
  // The rest of the sequence arrives before any quiet moment, so the bytes together give one
  // cursor key and nothing waits.
  FeedInputByte(state, '[', out);
  FeedInputByte(state, 'D', out);
  EXPECT_EQ(out, std::vector<InputEvent>{E::Extended(0x4B)});
  EXPECT_EQ(InputQuietEnds(state), QuietEnds::kNothing);
  out.clear();
  // The same state is reused after an event, and a lone ESC again needs the timeout.
  FeedInputByte(state, 0x1b, out);
  FeedInputTimeout(state, out);
  EXPECT_EQ(out, std::vector<InputEvent>{E::Char(27)});
  EXPECT_EQ(InputQuietEnds(state), QuietEnds::kNothing);
}

// Alt with keypad keys is how a character is typed by its code: the decoder
// reports the release of Alt at the next long quiet moment, which ends the
// entry; an Esc typed meanwhile still waits only the short one.
TEST(InputDecoderTest, AltKeypadEntryEndsWithAltRelease) {
  // DecodeInput takes a whole string. The trailing Char(0) in these rows is the Alt release that
  // ends the entry.
  const struct {
    const char* name;
    std::string bytes;
    std::vector<InputEvent> expected;
  } cases[] = {
      {"alt end right left",
       "\x1b[1;3F\x1b[1;3C\x1b[1;3D",
       {E::Extended(0x4F, A), E::Extended(0x4D, A), E::Extended(0x4B, A), E::Char(0)}},
      {"alt digits",
       "\x1b"
       "1\x1b"
       "6\x1b"
       "4",
       {E::Extended(0x4F, A), E::Extended(0x4D, A), E::Extended(0x4B, A), E::Char(0)}},
      {"alt zero and nine",
       "\x1b"
       "0\x1b"
       "9",
       {E::Extended(0x52, A), E::Extended(0x49, A), E::Char(0)}},
      {"alt insert tilde", "\x1b[2;3~", {E::Extended(0x52, A), E::Char(0)}},
      {"rxvt alt down", "\x1b\x1b[B", {E::Extended(0x50, A), E::Char(0)}},
      {"other key ends it",
       "\x1b"
       "1x",
       {E::Extended(0x4F, A), E::Char('x')}},
      {"alt letter holds nothing", "\x1bx", {E::Extended(0x2D, A)}},
  };
  // Alt+1 comes out like Alt+End (0x4F) and Alt+6 like Alt+Right (0x4D), as the first two rows
  // show.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeInput(c.bytes), c.expected);
  }
  // Alt+Down sent as CSI 1;3B counts as a keypad digit, so the next quiet moment would end an Alt
  // entry.
  InputDecoderState state;
  std::vector<InputEvent> out;
  for (char b : std::string("\x1b[1;3B")) FeedInputByte(state, uint8_t(b), out);
  EXPECT_EQ(InputQuietEnds(state), QuietEnds::kAltEntry);
  FeedInputByte(state, 0x1b, out);  // the start of the next digit, or a lone Esc
  // The ESC now pending takes the short wait, even in the middle of an entry.
  EXPECT_EQ(InputQuietEnds(state), QuietEnds::kSequence);
  FeedInputByte(state, '6', out);
  // The 6 after the ESC makes Alt+6, the second digit, and the entry waits again.
  EXPECT_EQ(InputQuietEnds(state), QuietEnds::kAltEntry);
  // The first timeout gives the release Char(0). The second finds nothing pending and adds no
  // event.
  FeedInputTimeout(state, out);
  FeedInputTimeout(state, out);  // released once only
  EXPECT_EQ(InputQuietEnds(state), QuietEnds::kNothing);
  // Alt+Down is reported as 0x50 with Alt, and Alt+6 as 0x4D with Alt, followed by the one
  // release.
  EXPECT_EQ(out, (std::vector<InputEvent>{E::Extended(0x50, A), E::Extended(0x4D, A), E::Char(0)}));

  // A lone Esc after the digits is Esc after the short quiet, and ends the entry.
  out.clear();
  // Alt+1 starts a new entry on the same state, and the trailing ESC is left pending.
  for (char b : std::string("\x1b"
                            "1\x1b"))
    FeedInputByte(state, uint8_t(b), out);
  // The pending ESC makes the short wait win over the entry's long one.
  EXPECT_EQ(InputQuietEnds(state), QuietEnds::kSequence);
  FeedInputTimeout(state, out);
  // No Char(0) appears: the Esc ends the entry in place of a release.
  EXPECT_EQ(out, (std::vector<InputEvent>{E::Extended(0x4F, A), E::Char(27)}));
  EXPECT_EQ(InputQuietEnds(state), QuietEnds::kNothing);
}

// A complete code (three digits, or four beginning with 0) needs no pause
// to end it: Alt counts as released right after its last digit, so its
// character comes at once. Only a code that may still grow waits.
TEST(InputDecoderTest, ACompleteAltKeypadCodeEndsAtOnce) {
  // The events that Alt with a digit gives, as the earlier tests show: 1, 4, 5, 6 and 0 map to
  // these keypad codes.
  const E one = E::Extended(0x4F, A), four = E::Extended(0x4B, A), five = E::Extended(0x4C, A),
          six = E::Extended(0x4D, A), zero = E::Extended(0x52, A), release = E::Char(0);
  const struct {
    const char* name;
    std::string bytes;
    std::vector<InputEvent> expected;  // before any quiet moment
    // What InputQuietEnds reports after the bytes, with no timeout fed.
    QuietEnds waiting;                 // what a quiet moment would still end
  } cases[] = {
      {"three digits",
       "\x1b"
       "1\x1b"
       "6\x1b"
       "4",
       {one, six, four, release},
       QuietEnds::kNothing},
      {"four beginning with 0",
       "\x1b"
       "0\x1b"
       "1\x1b"
       "6\x1b"
       "4",
       {zero, one, six, four, release},
       QuietEnds::kNothing},
      {"three beginning with 0 may grow",
       "\x1b"
       "0\x1b"
       "1\x1b"
       "6",
       {zero, one, six},
       QuietEnds::kAltEntry},
      {"two digits may grow",
       "\x1b"
       "1\x1b"
       "6",
       {one, six},
       QuietEnds::kAltEntry},
      {"the digit after a complete code starts the next one",
       "\x1b"
       "1\x1b"
       "6\x1b"
       "4\x1b"
       "5",
       {one, six, four, release, five},
       QuietEnds::kAltEntry},
      {"cursor keys with Alt count as keypad digits",
       "\x1b[1;3F\x1b[1;3C\x1b[1;3D",
       {one, six, four, release},
       QuietEnds::kNothing},
      {"a key without Alt starts the count again",
       "\x1b"
       "1x\x1b"
       "6\x1b"
       "4",
       {one, E::Char('x'), six, four},
       QuietEnds::kAltEntry},
  };
  // No timeout is fed, so each release in expected must come from a complete code alone. For
  // example, 016 may still grow to 0164, so it keeps waiting with no release.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputDecoderState state;
    std::vector<InputEvent> out;
    for (char b : c.bytes) FeedInputByte(state, uint8_t(b), out);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(InputQuietEnds(state), c.waiting);
  }
}

// A letter's scan code is its row's first code plus its place in the row. For x that is 0x2C + 1 =
// 0x2D, the code Alt+x gives in the key table.
TEST(InputDecoderTest, LetterScanCodesFollowThePcLayout) {
  const std::string rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  const uint8_t firstScan[] = {0x10, 0x1E, 0x2C};
  for (int r = 0; r < 3; ++r)
    for (std::size_t i = 0; i < rows[r].size(); ++i) {
      EXPECT_EQ(LetterScanCode(rows[r][i]), firstScan[r] + i) << rows[r][i];
      // Subtracting 32 gives the capital letter, which must map to the same code.
      EXPECT_EQ(LetterScanCode(char(rows[r][i] - 32)), firstScan[r] + i);
    }
  // Digits and symbols have no letter scan code and give 0.
  EXPECT_EQ(LetterScanCode('1'), 0);
  EXPECT_EQ(LetterScanCode('@'), 0);
}

// Ten thousand parameter digits after CSI must not pile up: pending stays under 100 bytes. A
// complete sequence right after must still decode.
TEST(InputDecoderTest, RunawaySequenceIsDroppedNotHoarded) {
  InputDecoderState state;
  std::vector<InputEvent> out;
  FeedInputByte(state, 0x1b, out);
  FeedInputByte(state, '[', out);
  for (int i = 0; i < 10000; ++i) FeedInputByte(state, '1', out);
  EXPECT_LT(state.pending.size(), 100u);
  for (char b : std::string("\x1b[A")) FeedInputByte(state, uint8_t(b), out);
  ASSERT_FALSE(out.empty());
  // 0x48 is what \x1b[A gives in the arrows row, so the decoder has recovered.
  EXPECT_EQ(out.back(), E::Extended(0x48));
}

}  // namespace
}  // namespace vur
