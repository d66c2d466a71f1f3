// Turns the bytes a terminal sends into console input events: characters in
// code page 850, extended keys as PC scan codes with the modifier bits the
// key-input routine expects, and mouse releases and moves.
//
// The decoder is a set of pure functions over a small state struct: the
// terminal console feeds it the bytes it reads and, when the input has been
// quiet for a moment, an explicit timeout. A short quiet (ESCDELAY) is what
// separates Esc pressed alone from the start of an escape sequence; a long
// one is what ends a character typed as Alt plus its code on the keypad, as
// the release of Alt would, since a terminal does not report that release.
//
// Understood: xterm and tmux sequences (CSI and SS3 forms, "ESC [ 1 ; m X" and
// "ESC [ n ; m ~" with modifier parameter m = 1 + Shift 1 + Alt 2 + Ctrl 4),
// rxvt and Linux-console variants (ESC [ 7 ~, ESC [ n ^ / $ / @, ESC O a..d,
// ESC [ a..d, ESC [ [ A..E), an ESC prefix for Alt (Alt+letter, Alt+digit,
// Alt before a whole sequence), "CSI u" and "ESC [ 27 ; m ; c ~" keys, UTF-8
// text, SGR mouse reports and the older X10 ones.
//
// Modified keys come out as the base scan code plus modifier bits (Ctrl+F5 is
// scan 0x3F with Left Ctrl); key input turns those into the suite's codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace vur {

// PC keyboard scan codes of the keys the terminal can report.
namespace scan {
inline constexpr uint8_t kTab = 0x0F, kF1 = 0x3B, kF10 = 0x44, kF11 = 0x85, kF12 = 0x86,
                         kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kPad5 = 0x4C,
                         kRight = 0x4D, kEnd = 0x4F, kDown = 0x50, kPgDn = 0x51, kInsert = 0x52,
                         kDelete = 0x53;
}  // namespace scan

struct InputDecoderState {
  // Bytes of a sequence that is not complete yet.
  std::string pending;
  // An Alt+keypad key was the last thing seen: the next long quiet moment
  // reports the release of Alt, which is what ends an Alt+digits entry.
  bool altHeld = false;
  // The Alt+keypad digits of the code being typed, and whether it began
  // with 0: a code of three digits, or of four beginning with 0, is
  // complete, and Alt counts as released at once.
  int altDigits = 0;
  bool altLeadingZero = false;
  // The button of the last X10 press, since X10 releases do not name it.
  int16_t x10Button = 0;
};

// Feeds one byte; complete events are appended to `out`.
void FeedInputByte(InputDecoderState& state, uint8_t byte, std::vector<InputEvent>& out);
// The input has been quiet: an Esc waiting alone becomes the Esc key, ESC plus
// one byte becomes Alt plus that key, a broken sequence is dropped, and a held
// Alt is reported released (a key event with no character, scan or modifiers;
// the digit that completes a code brings the same event at once).
void FeedInputTimeout(InputDecoderState& state, std::vector<InputEvent>& out);
// What a quiet moment would end, which says how long the caller waits for
// more input before it feeds the timeout.
enum class QuietEnds : uint8_t {
  kNothing,   // wait as long as it takes
  kSequence,  // an Esc or a sequence cut short: wait the escape delay
  kAltEntry,  // an Alt+keypad entry: wait kAltEntryPauseMs
};
QuietEnds InputQuietEnds(const InputDecoderState& state);

// The pause allowed between the digits of an Alt+keypad code that is not
// complete yet: people type them one by one. A complete code (three digits,
// or four beginning with 0) ends at once, and a key without Alt ends any
// code sooner.
inline constexpr int kAltEntryPauseMs = 1000;

// Decodes a whole byte string, with a timeout at the end when `thenTimeout`.
std::vector<InputEvent> DecodeInput(std::string_view bytes, bool thenTimeout = true);

// The PC scan code of a letter key (either case), 0 for anything else.
uint8_t LetterScanCode(char letter);

}  // namespace vur
