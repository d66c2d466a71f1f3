/*
 * Turns a terminal's byte stream into console events: each byte is appended to the state's pending
 * buffer, and Drain parses from its front until what is left is unfinished. ParseSequence
 * dispatches on ESC to CSI, SS3, Alt-prefixed or plain UTF-8 parsers, each returning a Parsed that
 * tells whether it is complete, how many bytes it used and whether it yields an event. Emit passes
 * events on and follows Alt+keypad digits, closing a code with a byte-0 character event. Bytes
 * still pending when input goes quiet are settled by FeedInputTimeout.
 */
#include "platform/input_decoder.h"

#include <algorithm>
#include <optional>

#include "platform/cp850.h"

namespace vur {
namespace {

constexpr uint8_t kEsc = 0x1B;
// Longer than any sequence a terminal sends; beyond it the bytes are noise.
constexpr std::size_t kMaxSequence = 48;
// Either Alt bit; left and right Alt are treated alike.
constexpr uint16_t kAltBits = kLeftAlt | kRightAlt;

// complete false: the bytes so far may begin a sequence, so nothing is consumed and more input is
// awaited; complete with no event: `consumed` bytes are dropped silently.
struct Parsed {
  bool complete = false;
  std::size_t consumed = 0;
  std::optional<InputEvent> event;
};

Parsed Incomplete() {
  return {};
}
Parsed Done(std::size_t consumed, std::optional<InputEvent> event = std::nullopt) {
  return {true, consumed, event};
}

// The modifier parameter of xterm sequences: 1 + Shift 1 + Alt 2 + Ctrl 4 + Meta 8.
uint16_t ModifiersFromParameter(int m) {
  // 0 or 1 means no modifiers; e.g. 6 gives bits 5, Shift and Ctrl, and 9 gives Meta alone,
  // reported as Alt.
  if (m < 2) return 0;
  const int bits = m - 1;
  uint16_t mods = 0;
  if (bits & 1) mods |= kShift;
  if (bits & (2 | 8)) mods |= kLeftAlt;
  if (bits & 4) mods |= kLeftCtrl;
  return mods;
}

// Keypad digits as the cursor keys that share their keys (NumLock off).
constexpr uint8_t kKeypadDigitScan[10] = {scan::kInsert, scan::kEnd,  scan::kDown,  scan::kPgDn,
                                          scan::kLeft,   scan::kPad5, scan::kRight, scan::kHome,
                                          scan::kUp,     scan::kPgUp};

std::optional<InputEvent> KeyForCharacter(char32_t c, uint16_t mods) {
  // Enter, backspace and tab are normalized: DEL 127 arrives as backspace 8, and Shift+Tab becomes
  // the extended Tab key.
  switch (c) {
    case 0:
      return std::nullopt;
    case 13:
      return InputEvent::Char(13, mods);
    case 8:
    case 127:
      return InputEvent::Char(8, mods);
    case 9:
      if (mods & kShift) return InputEvent::Extended(scan::kTab, mods);
      return InputEvent::Char(9, mods);
    default:
      break;
  }
  // With Alt an ASCII letter becomes its letter scan code, uppercase adding Shift, and a digit
  // becomes the keypad key sharing it, which lets Emit collect Alt codes; other Alt characters
  // fall through with Alt kept.
  if (c < 128 && (mods & kAltBits)) {
    if (const uint8_t s = LetterScanCode(char(c))) {
      if (c >= 'A' && c <= 'Z') mods |= kShift;
      return InputEvent::Extended(s, mods);
    }
    if (c >= '0' && c <= '9') return InputEvent::Extended(kKeypadDigitScan[c - '0'], mods);
  }
  // Ctrl+letter gives its control byte, e.g. 'a' 0x61 & 0x1F = 1.
  if ((mods & (kLeftCtrl | kRightCtrl)) && c < 128 && LetterScanCode(char(c)))
    return InputEvent::Char(uint8_t(c & 0x1F), mods);
  if (auto b = UnicodeToCp850(c)) return InputEvent::Char(*b, mods);
  return std::nullopt;  // no byte in the code page: dropped, never garbled
}

std::optional<InputEvent> WithModifiers(std::optional<InputEvent> e, uint16_t mods) {
  // nullopt passes through, so a prefixed key that was dropped stays dropped.
  if (e) e->modifiers |= mods;
  return e;
}

// A character typed as such, alone or after an Alt prefix.
Parsed ParsePlain(std::string_view buf, uint16_t mods) {
  const uint8_t b = uint8_t(buf[0]);
  if (b < 0x80) return Done(1, KeyForCharacter(b, mods));
  // The lead byte fixes the length with the same ranges Utf8Decoder uses; a byte that cannot lead
  // is dropped alone.
  std::size_t length = 0;
  if (b >= 0xC2 && b <= 0xDF)
    length = 2;
  else if (b >= 0xE0 && b <= 0xEF)
    length = 3;
  else if (b >= 0xF0 && b <= 0xF4)
    length = 4;
  else
    return Done(1);
  // A byte that is not a continuation ends the character early; only the i bytes before it are
  // dropped, so it is parsed afresh.
  for (std::size_t i = 1; i < std::min(length, buf.size()); ++i)
    if ((uint8_t(buf[i]) & 0xC0) != 0x80) return Done(i);
  if (buf.size() < length) return Incomplete();
  std::size_t pos = 0;
  const auto c = DecodeUtf8(buf.substr(0, length), pos);
  // DecodeUtf8 also rejects the overlong and surrogate forms the lead ranges let through; the
  // whole length is then dropped.
  if (!c) return Done(length);
  return Done(length, KeyForCharacter(*c, mods));
}

std::optional<InputEvent> CursorKey(char final, uint16_t mods) {
  // Finals of cursor and PF keys: P–S give F1–F4 as scan::kF1 plus 0–3, and E and G the centre
  // keypad key.
  uint8_t s = 0;
  switch (final) {
    case 'A':
      s = scan::kUp;
      break;
    case 'B':
      s = scan::kDown;
      break;
    case 'C':
      s = scan::kRight;
      break;
    case 'D':
      s = scan::kLeft;
      break;
    case 'H':
      s = scan::kHome;
      break;
    case 'F':
      s = scan::kEnd;
      break;
    case 'E':
    case 'G':
      s = scan::kPad5;
      break;
    case 'P':
      s = scan::kF1;
      break;
    case 'Q':
      s = scan::kF1 + 1;
      break;
    case 'R':
      s = scan::kF1 + 2;
      break;
    case 'S':
      s = scan::kF1 + 3;
      break;
    default:
      return std::nullopt;
  }
  return InputEvent::Extended(s, mods);
}

// The keys of the "ESC [ n ~" family, rxvt's shifted F-keys included.
std::optional<InputEvent> TildeKey(int n, uint16_t mods) {
  struct Entry {
    int n;
    uint8_t scan;
    uint16_t mods;
  };
  // Numbers 25–34 are rxvt's shifted F-keys, e.g. 25 gives Shift+F3; numbers absent here, like 16
  // or 22, give nullopt. The table's modifiers are ORed with the caller's.
  static constexpr Entry kTable[] = {
      {1, scan::kHome, 0},         {2, scan::kInsert, 0},       {3, scan::kDelete, 0},
      {4, scan::kEnd, 0},          {5, scan::kPgUp, 0},         {6, scan::kPgDn, 0},
      {7, scan::kHome, 0},         {8, scan::kEnd, 0},          {11, scan::kF1, 0},
      {12, scan::kF1 + 1, 0},      {13, scan::kF1 + 2, 0},      {14, scan::kF1 + 3, 0},
      {15, scan::kF1 + 4, 0},      {17, scan::kF1 + 5, 0},      {18, scan::kF1 + 6, 0},
      {19, scan::kF1 + 7, 0},      {20, scan::kF1 + 8, 0},      {21, scan::kF10, 0},
      {23, scan::kF11, 0},         {24, scan::kF12, 0},         {25, scan::kF1 + 2, kShift},
      {26, scan::kF1 + 3, kShift}, {28, scan::kF1 + 4, kShift}, {29, scan::kF1 + 5, kShift},
      {31, scan::kF1 + 6, kShift}, {32, scan::kF1 + 7, kShift}, {33, scan::kF1 + 8, kShift},
      {34, scan::kF10, kShift},
  };
  for (const Entry& e : kTable)
    if (e.n == n) return InputEvent::Extended(e.scan, uint16_t(e.mods | mods));
  return std::nullopt;
}

int16_t ClampPosition(int v) {
  // Keeps coordinates in 1–32767, so an X10 byte below 33 or a huge SGR number never gives 0, a
  // negative value or a wrapped int16.
  return int16_t(std::clamp(v, 1, 32767));
}

std::optional<InputEvent> SgrMouse(const std::vector<int>& p, char final) {
  // Parameters are button;column;row, e.g. ESC [ < 0;12;5 m gives Release(1, row 5, column 12);
  // bits 4, 8 and 16 are Shift, Alt and Ctrl.
  if (p.size() < 3) return std::nullopt;
  const int b = p[0];
  uint16_t mods = 0;
  if (b & 4) mods |= kShift;
  if (b & 8) mods |= kLeftAlt;
  if (b & 16) mods |= kLeftCtrl;
  const int16_t row = ClampPosition(p[2]), column = ClampPosition(p[1]);
  // Wheel reports are dropped, and motion (bit 32) is a Move whatever the final.
  if (b & 64) return std::nullopt;  // wheel
  if (b & 32) return InputEvent::Move(row, column);
  if (final != 'm') return std::nullopt;  // a click counts when released
  // Only left (0) and right (2) releases are events; the middle button (1) and code 3 are dropped.
  switch (b & 3) {
    case 0:
      return InputEvent::Release(1, row, column, mods);
    case 2:
      return InputEvent::Release(2, row, column, mods);
    default:
      return std::nullopt;
  }
}

Parsed ParseX10Mouse(std::string_view buf, InputDecoderState& state) {
  // ESC [ M plus three bytes, each offset by 32. A release carries button code 3 without saying
  // which button, so a press only records its button in state.x10Button and the release takes it
  // from there.
  if (buf.size() < 6) return Incomplete();
  const int b = uint8_t(buf[3]) - 32;
  const int16_t column = ClampPosition(uint8_t(buf[4]) - 32);
  const int16_t row = ClampPosition(uint8_t(buf[5]) - 32);
  // A code below 32 or a wheel report is consumed with no event.
  if (b < 0 || (b & 64)) return Done(6);
  if (b & 32) return Done(6, InputEvent::Move(row, column));
  uint16_t mods = 0;
  if (b & 4) mods |= kShift;
  if (b & 8) mods |= kLeftAlt;
  if (b & 16) mods |= kLeftCtrl;
  if ((b & 3) == 3) {
    const int16_t button = state.x10Button;
    state.x10Button = 0;
    // A release with no recorded press, e.g. after a middle press, which records 0, yields
    // nothing.
    if (button == 0) return Done(6);
    return Done(6, InputEvent::Release(button, row, column, mods));
  }
  state.x10Button = (b & 3) == 0 ? 1 : (b & 3) == 2 ? 2 : 0;
  return Done(6);
}

// Parameters "1;5" of a sequence; a sub-parameter after ':' is skipped.
std::vector<int> Parameters(std::string_view text) {
  // Always returns at least one value, an empty field counting 0, so callers may read p[0] and
  // p.back(); e.g. "27;5;97" gives {27, 5, 97}, and each value is capped at 999999 so long digit
  // runs cannot overflow.
  std::vector<int> out;
  int value = 0;
  bool inSub = false;
  for (char c : text) {
    if (c == ';') {
      out.push_back(value);
      value = 0;
      inSub = false;
    } else if (c == ':') {
      inSub = true;
    } else if (c >= '0' && c <= '9' && !inSub) {
      value = std::min(value * 10 + (c - '0'), 999999);
    }
  }
  out.push_back(value);
  return out;
}

int ParameterAt(const std::vector<int>& p, std::size_t i, int fallback) {
  // 0 counts as absent, so ESC [ 0;0 A and ESC [ A both take the fallback.
  return i < p.size() && p[i] != 0 ? p[i] : fallback;
}

Parsed ParseCsi(std::string_view buf, InputDecoderState& state) {
  if (buf.size() < 3) return Incomplete();
  // Any byte after the second '[' other than A–E drops just the first three bytes, and that byte
  // is parsed anew.
  if (buf[2] == '[') {  // Linux console F1-F5
    if (buf.size() < 4) return Incomplete();
    if (buf[3] >= 'A' && buf[3] <= 'E')
      return Done(4, InputEvent::Extended(uint8_t(scan::kF1 + (buf[3] - 'A'))));
    return Done(3);
  }
  // The X10 report's three bytes are raw values, so it is split off before the parameter scan.
  if (buf[2] == 'M') return ParseX10Mouse(buf, state);
  std::size_t i = 2;
  char prefix = 0;
  if (buf[i] == '<' || buf[i] == '=' || buf[i] == '>' || buf[i] == '?') prefix = buf[i++];
  const std::size_t paramStart = i;
  while (i < buf.size()) {
    const uint8_t c = uint8_t(buf[i]);
    if ((c >= '0' && c <= '9') || c == ';' || c == ':') {
      ++i;
      continue;
    }
    break;
  }
  const std::size_t paramEnd = i;
  // Intermediate bytes; '$' is rxvt's Shift mark and ends the sequence.
  while (i < buf.size() && uint8_t(buf[i]) >= 0x20 && uint8_t(buf[i]) <= 0x2F && buf[i] != '$') ++i;
  // Unfinished: keep waiting, unless the buffer already exceeds kMaxSequence, when all of it is
  // dropped.
  if (i >= buf.size()) return buf.size() > kMaxSequence ? Done(buf.size()) : Incomplete();
  const uint8_t final = uint8_t(buf[i]);
  // The bytes before a byte that cannot end a sequence are dropped, and that byte is parsed anew.
  if (!(final >= 0x40 && final <= 0x7E) && final != '$') return Done(i);  // broken: drop it
  const std::size_t consumed = i + 1;
  const auto p = Parameters(buf.substr(paramStart, paramEnd - paramStart));
  if (prefix == '<') {
    if (final == 'M' || final == 'm') return Done(consumed, SgrMouse(p, char(final)));
    return Done(consumed);
  }
  // '<' sequences other than mouse reports and any '=', '>' or '?' sequence are swallowed without
  // an event.
  if (prefix) return Done(consumed);
  // Modifiers come from the second parameter: ESC [ 1;5 A gives p = {1, 5}, Ctrl, so Ctrl+Up.
  const uint16_t mods = ModifiersFromParameter(ParameterAt(p, 1, 1));
  switch (final) {
    case 'Z':
      return Done(consumed, InputEvent::Extended(scan::kTab, uint16_t(kShift | mods)));
    // rxvt's lowercase finals a–d are the shifted cursor keys and ignore the parameters.
    case 'a':
      return Done(consumed, InputEvent::Extended(scan::kUp, kShift));
    case 'b':
      return Done(consumed, InputEvent::Extended(scan::kDown, kShift));
    case 'c':
      return Done(consumed, InputEvent::Extended(scan::kRight, kShift));
    case 'd':
      return Done(consumed, InputEvent::Extended(scan::kLeft, kShift));
    case '~':
      // ESC [ 27;mod;code ~ carries a character with modifiers, e.g. 27;5;9 gives Tab with Ctrl;
      // other numbers go to TildeKey.
      if (p[0] == 27 && p.size() >= 3) return Done(consumed, KeyForCharacter(char32_t(p[2]), mods));
      return Done(consumed, TildeKey(p[0], mods));
    // rxvt marks Ctrl with '^', Shift with '$' and both with '@' in place of '~'; a modifier
    // parameter is ignored there.
    case '^':
      return Done(consumed, TildeKey(p[0], kLeftCtrl));
    case '$':
      return Done(consumed, TildeKey(p[0], kShift));
    case '@':
      return Done(consumed, TildeKey(p[0], kLeftCtrl | kShift));
    // CSI u: the first parameter is the character's code point.
    case 'u':
      return Done(consumed, KeyForCharacter(char32_t(p[0]), mods));
    default:
      return Done(consumed, CursorKey(char(final), mods));
  }
}

Parsed ParseSs3(std::string_view buf) {
  if (buf.size() < 3) return Incomplete();
  std::size_t i = 2;
  while (i < buf.size() && ((buf[i] >= '0' && buf[i] <= '9') || buf[i] == ';')) ++i;
  if (i >= buf.size()) return buf.size() > kMaxSequence ? Done(buf.size()) : Incomplete();
  const char final = buf[i];
  if (!(uint8_t(final) >= 0x40 && uint8_t(final) <= 0x7E)) return Done(i);
  const auto p = Parameters(buf.substr(2, i - 2));
  // Modifiers come from the last parameter: ESC O 5 P gives p = {5}, Ctrl+F1.
  const uint16_t mods = ModifiersFromParameter(p.back());
  const std::size_t consumed = i + 1;
  switch (final) {
    // rxvt's lowercase a–d here are the Ctrl cursor keys.
    case 'a':
      return Done(consumed, InputEvent::Extended(scan::kUp, kLeftCtrl));
    case 'b':
      return Done(consumed, InputEvent::Extended(scan::kDown, kLeftCtrl));
    case 'c':
      return Done(consumed, InputEvent::Extended(scan::kRight, kLeftCtrl));
    case 'd':
      return Done(consumed, InputEvent::Extended(scan::kLeft, kLeftCtrl));
    // The application keypad's Enter and operators arrive as their plain characters.
    case 'M':
      return Done(consumed, InputEvent::Char(13, mods));
    case 'j':
      return Done(consumed, InputEvent::Char('*', mods));
    case 'k':
      return Done(consumed, InputEvent::Char('+', mods));
    case 'l':
      return Done(consumed, InputEvent::Char(',', mods));
    case 'm':
      return Done(consumed, InputEvent::Char('-', mods));
    case 'n':
      return Done(consumed, InputEvent::Char('.', mods));
    case 'o':
      return Done(consumed, InputEvent::Char('/', mods));
    case 'X':
      return Done(consumed, InputEvent::Char('=', mods));
    default:
      // Keypad digits 0–9 go through KeyForCharacter, so with Alt they become keypad keys for Alt
      // codes.
      if (final >= 'p' && final <= 'y')  // application keypad digits
        return Done(consumed, KeyForCharacter(char32_t('0' + (final - 'p')), mods));
      return Done(consumed, CursorKey(final, mods));
  }
}

Parsed ParseSequence(std::string_view buf, InputDecoderState& state) {
  if (uint8_t(buf[0]) != kEsc) return ParsePlain(buf, 0);
  // A lone ESC stays pending until the next byte or FeedInputTimeout decides.
  if (buf.size() < 2) return Incomplete();
  switch (buf[1]) {
    case '[':
      return ParseCsi(buf, state);
    case 'O':
      return ParseSs3(buf);
    case char(kEsc): {
      // ESC before a whole sequence is Alt with that key (rxvt); ESC ESC
      // followed by anything else is an Esc on its own first.
      if (buf.size() < 3) return Incomplete();
      if (buf[2] != '[' && buf[2] != 'O') return Done(1, InputEvent::Char(27));
      // An unfinished inner sequence keeps the whole buffer pending; a finished one counts the
      // leading ESC as well.
      Parsed inner = ParseSequence(buf.substr(1), state);
      if (!inner.complete) return inner;
      return Done(inner.consumed + 1, WithModifiers(inner.event, kLeftAlt));
    }
    default: {
      // ESC and a character is that character with Alt, e.g. ESC x gives the x scan code with Alt.
      Parsed inner = ParsePlain(buf.substr(1), kLeftAlt);
      if (!inner.complete) return inner;
      return Done(inner.consumed + 1, inner.event);
    }
  }
}

// The digit an Alt+keypad key stands for, or -1.
int KeypadDigit(const InputEvent& e) {
  // Only an extended key with Alt counts; its digit is its index in kKeypadDigitScan, e.g.
  // scan::kInsert is 0 and scan::kPgUp 9.
  if (e.kind != EventKind::kKey || !(e.modifiers & kAltBits) || e.character != 0) return -1;
  const auto* at = std::find(std::begin(kKeypadDigitScan), std::end(kKeypadDigitScan), e.scan);
  return at == std::end(kKeypadDigitScan) ? -1 : int(at - std::begin(kKeypadDigitScan));
}

// The release of Alt that ends a code.
void ReleaseAlt(InputDecoderState& state, std::vector<InputEvent>& out) {
  state.altHeld = false;
  state.altDigits = 0;
  state.altLeadingZero = false;
  // A byte-0 character event marks the release and ends the code.
  out.push_back(InputEvent::Char(0));
}

void Emit(InputDecoderState& state, const InputEvent& e, std::vector<InputEvent>& out) {
  // The event goes out first, so each digit key is still reported.
  out.push_back(e);
  const int digit = KeypadDigit(e);
  // Any other event ends a code in progress without the release marker.
  if (digit < 0) {
    state.altHeld = false;
    state.altDigits = 0;
    state.altLeadingZero = false;
    return;
  }
  // Codes with a leading zero take four digits, others three: Alt+1,3,0 is released right after
  // the 0, Alt+0,1,3,0 after its fourth digit.
  if (state.altDigits == 0) state.altLeadingZero = digit == 0;
  ++state.altDigits;
  state.altHeld = true;
  // Nothing more can follow a complete code: it types its character now
  // rather than after the pause for a next digit.
  if (state.altDigits >= (state.altLeadingZero ? 4 : 3)) ReleaseAlt(state, out);
}

void Drain(InputDecoderState& state, std::vector<InputEvent>& out) {
  while (!state.pending.empty()) {
    const Parsed r = ParseSequence(state.pending, state);
    if (!r.complete) return;
    // At least one byte is erased, so the loop always advances.
    state.pending.erase(0, std::max<std::size_t>(r.consumed, 1));
    if (r.event) Emit(state, *r.event, out);
  }
}

}  // namespace

uint8_t LetterScanCode(char letter) {
  static constexpr uint8_t kScan[26] = {
      0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // a-m
      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // n-z
  };
  // Both cases of a letter share one scan code; 0 for anything else, which callers test as false.
  if (letter >= 'a' && letter <= 'z') return kScan[letter - 'a'];
  if (letter >= 'A' && letter <= 'Z') return kScan[letter - 'A'];
  return 0;
}

void FeedInputByte(InputDecoderState& state, uint8_t byte, std::vector<InputEvent>& out) {
  // One byte may complete no event, one, or several.
  state.pending.push_back(char(byte));
  Drain(state, out);
}

void FeedInputTimeout(InputDecoderState& state, std::vector<InputEvent>& out) {
  if (state.pending.empty()) {
    // With nothing pending, a pause ends an Alt code cut short, e.g. Alt+6,5.
    if (state.altHeld) ReleaseAlt(state, out);
    return;
  }
  // Whatever is still waiting was typed, not sent as one sequence.
  std::string rest;
  rest.swap(state.pending);
  std::size_t i = 0;
  // Leading ESCs each become an Esc key while followed by another ESC or the end; ESC plus one
  // byte, such as an ESC [ that ParseSequence held open, is that byte with Alt. Anything else, a
  // longer unfinished sequence or a partial UTF-8 character, is discarded, since pending is
  // already empty.
  while (i < rest.size()) {
    if (uint8_t(rest[i]) != kEsc) {
      break;  // a character cut short: dropped
    }
    if (i + 1 == rest.size() || uint8_t(rest[i + 1]) == kEsc) {
      Emit(state, InputEvent::Char(27), out);
      ++i;
      continue;
    }
    if (i + 2 == rest.size()) {  // ESC and one byte: Alt with that key
      const Parsed r = ParsePlain(std::string_view(rest).substr(i + 1), kLeftAlt);
      if (r.complete && r.event) Emit(state, *r.event, out);
    }
    break;
  }
}

QuietEnds InputQuietEnds(const InputDecoderState& state) {
  // A pause first settles pending bytes; only with none does it end an Alt code.
  if (!state.pending.empty()) return QuietEnds::kSequence;
  if (state.altHeld) return QuietEnds::kAltEntry;
  return QuietEnds::kNothing;
}

std::vector<InputEvent> DecodeInput(std::string_view bytes, bool thenTimeout) {
  // Each call starts from a fresh state, so a recorded X10 button or an Alt code never carries
  // over; thenTimeout settles what is left as a pause would.
  InputDecoderState state;
  std::vector<InputEvent> out;
  for (char c : bytes) FeedInputByte(state, uint8_t(c), out);
  if (thenTimeout) FeedInputTimeout(state, out);
  return out;
}

}  // namespace vur
