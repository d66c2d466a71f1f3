#include "forms/help.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "input/key_input.h"
#include "platform/suite_path.h"
#include "screen/window_stack.h"

namespace vur {
namespace {

// The viewer holds the file in memory; a help text is a few pages.
constexpr std::uintmax_t kMaxHelpBytes = 1u << 20;
// A help file's lines are as wide as the console it was written for, 80
// columns, whatever the console that shows it.
constexpr std::size_t kHelpLineBytes = 80;
constexpr int32_t kShownPerLine = 76;
constexpr uint8_t kHighlightSwitch = 30, kInputSwitch = 31, kReverseSwitch = 16;

// The folder of each language's help under AJUDA\; Catalan's is AJUDA\ itself.
constexpr PerLanguage<std::string_view> kLanguageFolder{"", "SPA\\", "GLG\\", "OCI\\"};

bool IsPlainTopic(std::string_view topic) {
  return topic.find_first_of("\\/:") == std::string_view::npos &&
         topic.find("..") == std::string_view::npos;
}

std::optional<std::string> ReadHelpFile(const std::string& suitePath) {
  const std::filesystem::path path(HostPath(suitePath));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(std::size_t(std::min(std::filesystem::file_size(path, ec), kMaxHelpBytes)),
                    '\0');
  in.read(bytes.data(), std::streamsize(bytes.size()));
  bytes.resize(std::size_t(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

}  // namespace

std::vector<std::string> HelpLines(std::string_view bytes) {
  std::vector<std::string> lines;
  if (bytes.find('\n') != std::string_view::npos) {
    // Written as text lines (LF or CR LF): one help line each.
    while (!bytes.empty()) {
      const std::size_t lf = bytes.find('\n');
      std::string_view line = bytes.substr(0, lf);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines.emplace_back(line);
      if (lf == std::string_view::npos) break;
      bytes.remove_prefix(lf + 1);
    }
    return lines;
  }
  // Whole lines, a part line rounded with halves to even.
  const auto count = std::size_t(std::nearbyint(double(bytes.size()) / double(kHelpLineBytes)));
  for (std::size_t n = 0; n < count; ++n)
    lines.emplace_back(bytes.substr(n * kHelpLineBytes, kHelpLineBytes));
  return lines;
}

std::string HelpFilePath(const Session& session, std::string_view topic) {
  const std::string name = std::string(topic) + ".HLP";
  const std::string_view folder = kLanguageFolder[session.Language];
  if (!folder.empty()) {
    std::string own = session.RootFolder + "AJUDA\\" + std::string(folder) + name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(HostPath(own), ec)) return own;
  }
  // Relative to the current folder, which start-up makes the root folder.
  return session.RootFolder + "AJUDA\\" + name;
}

namespace {

struct HelpViewer {
  Input& input;
  Screen& screen;
  const Session& session;
  std::string_view topic;
  std::vector<std::string> text;
  int32_t rows = 0;  // text rows in the window
  int32_t next = 1;  // the line after the last one shown
  // The console size the window was laid out for.
  int16_t laidRows = 0, laidColumns = 0;
  bool open = false;

  int32_t Lines() const { return int32_t(text.size()); }

  // Line n (1-based) at window row r, column 2, with its colour switches.
  void ShowHelpLine(int32_t r, int32_t n) {
    if (n < 1 || n > Lines()) return;  // past the end: the row stays blank
    const std::string_view line = text[std::size_t(n - 1)];
    // On a console narrower than the 80 columns help is written for, what
    // fits between the frame's blanks: a longer text would run over the
    // frame into the rows below.
    const int32_t shown = std::clamp<int32_t>(laidColumns - 4, 0, kShownPerLine);
    SetAttribute(screen, "n");
    PlaceCursor(screen, int16_t(r), 2);
    if (line.find_first_of("\x1e\x1f\x10") == std::string_view::npos) {
      WriteText(screen, line.substr(0, std::size_t(shown)));
      return;
    }
    bool highlight = false, inputColour = false, reverse = false;
    int32_t counted = 0;
    for (char c : line) {
      const uint8_t b = uint8_t(c);
      if (b == kHighlightSwitch) {
        highlight = !highlight;
        if (!inputColour) SetAttribute(screen, highlight ? "h" : "n");
      } else if (b == kInputSwitch) {
        inputColour = !inputColour;
        SetAttribute(screen, inputColour ? "u" : "n");
      } else if (b == kReverseSwitch) {
        reverse = !reverse;
        SetAttribute(screen, reverse ? "r" : "n");
      } else if (++counted <= shown) {
        WriteText(screen, std::string_view(&c, 1));
      }
    }
    SetAttribute(screen, "n");
  }

  void ShowLines(int32_t first) {
    for (int32_t r = 1; r <= rows; ++r) ShowHelpLine(r, first + r - 1);
  }

  void Scroll(int32_t by) {
    ScrollArea(screen, 4, 1, int16_t(ScreenRows(screen) - 5), int16_t(ScreenColumns(screen) - 2),
               int16_t(by));
  }

  bool SizeChanged() const {
    return ScreenRows(screen) != laidRows || ScreenColumns(screen) != laidColumns;
  }

  // The window over the whole width from row 4 to the fourth row from the
  // bottom, its text from line `first` on. The caller has saved the
  // attribute ("+h") before the first layout.
  void LayOut(int32_t first) {
    laidRows = ScreenRows(screen);
    laidColumns = ScreenColumns(screen);
    SetAttribute(screen, "h");
    const int16_t depth = screen.CurrentWindow.depth;
    if (laidRows - 3 >= 4) PushWindow(screen, 4, 1, int16_t(laidRows - 3), laidColumns);
    open = screen.CurrentWindow.depth > depth;
    if (open) DrawFrame(screen, 2);
    SetAttribute(screen, "n");
    rows = open ? laidRows - 8 : 0;
    next = first;
    if (rows >= 1) {
      ShowLines(first);
      next = first + rows;
    }
  }

  void Close() {
    if (open) PopWindow(screen);
    open = false;
  }

  // The console took another size: the window follows it, from the same line.
  void Relayout() {
    const int32_t first = rows >= 1 ? std::max(1, next - rows) : 1;
    Close();
    LayOut(first);
  }

  // One key; false on Esc.
  bool Act(KeyCode key) {
    if (key == key::kEsc) return false;
    // A console too small for a text area still closes with Esc.
    if (rows < 1) return true;
    const int32_t lines = Lines();
    switch (key) {
      case key::kF1:
        if (topic != kKeyGuideTopic) ShowHelp(input, session, kKeyGuideTopic);
        break;
      case key::kDown:
        if (lines >= next) {
          Scroll(1);
          ShowHelpLine(rows, next);
          ++next;
        }
        break;
      case key::kUp:
        if (next - rows > 1) {
          --next;
          Scroll(-1);
          ShowHelpLine(1, next - rows);
        }
        break;
      case key::kPgDn:
        if (lines >= next) {
          Scroll(rows);
          if (lines < next + rows - 1) next = lines - rows + 1;
          ShowLines(next);
          next += rows;
        }
        break;
      case key::kPgUp:
        if (next - rows > 1) {
          Scroll(-rows);
          const int32_t a = std::max(next, 2 * rows) - 2 * rows + 1;
          ShowLines(a);
          next = a + rows;
        }
        break;
      case key::kHome:
        if (next - rows > 1) {
          Scroll(-rows);
          ShowLines(1);
          next = rows + 1;
        }
        break;
      case key::kEnd:
        if (lines >= next) {
          Scroll(rows);
          ShowLines(lines - rows + 1);
          next = lines + 1;
        }
        break;
      default:
        break;
    }
    return true;
  }

  // Keys straight from the console: the calculator and calendar hot keys
  // stay closed while help is shown. A change of the console's size is
  // taken in while waiting.
  KeyCode WaitRawKey() {
    const int16_t calculator = input.CalculatorOpen, calendar = input.CalendarOpen;
    input.CalculatorOpen = -1;
    input.CalendarOpen = -1;
    KeyCode key = 0;
    for (;;) {
      if (SizeChanged()) Relayout();
      const InputRead read = ReadInputEvent(input);
      if (read.key != 0) {
        key = read.key;
        break;
      }
      // A click is no key of the viewer's, but it ends the wait like one.
      if (read.button != 0) break;
    }
    input.CalculatorOpen = calculator;
    input.CalendarOpen = calendar;
    return key;
  }
};

void StartHelpPage(Input& input, std::string_view topic) {
  // The interpreter runs the page starter: COMSPEC /C PAGEVIEW AJUDA\<topic>.HTM,
  // its parts kept apart so the topic stays one argument.
  Platform& platform = input.platform;
  platform.processes.RunProgramAndWait({platform.environment.Get("COMSPEC"), "/C", "PAGEVIEW",
                                        "AJUDA\\" + std::string(topic) + ".HTM"});
}

}  // namespace

void ShowHelp(Input& input, const Session& session, std::string_view topic) {
  if (!IsPlainTopic(topic)) return;
  if (session.RunMode == "WIN") {
    StartHelpPage(input, topic);
    return;
  }
  Screen& screen = input.screen;
  HelpViewer viewer{input, screen, session, topic, {}};
  if (const std::optional<std::string> bytes = ReadHelpFile(HelpFilePath(session, topic)))
    viewer.text = HelpLines(*bytes);

  SetAttribute(screen, "+h");
  viewer.LayOut(1);
  while (viewer.Act(viewer.WaitRawKey())) {
  }
  viewer.Close();
  SetAttribute(screen, "-");
}

void ShowHelp(Forms& forms, std::string_view topic) {
  ShowHelp(forms.input, forms.session, topic);
}

}  // namespace vur
