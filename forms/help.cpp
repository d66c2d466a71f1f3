#include "forms/help.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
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
constexpr int32_t kShownPerLine = 76;
constexpr uint8_t kHighlightSwitch = 30, kInputSwitch = 31, kReverseSwitch = 16;

bool IsPlainTopic(std::string_view topic) {
  return topic.find_first_of("\\/:") == std::string_view::npos &&
         topic.find("..") == std::string_view::npos;
}

std::string ReadHelpFile(const std::string& suitePath) {
  const std::filesystem::path path(HostPath(suitePath));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  std::ifstream in(path, std::ios::binary);
  std::string bytes(std::size_t(std::min(std::filesystem::file_size(path, ec), kMaxHelpBytes)),
                    '\0');
  in.read(bytes.data(), std::streamsize(bytes.size()));
  bytes.resize(std::size_t(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

struct HelpViewer {
  Input& input;
  Screen& screen;
  std::string text;
  int32_t width = 80;  // bytes per line: the console's width when help opens
  int32_t lines = 0;   // N
  int32_t rows = 0;    // V, text rows in the window
  int32_t next = 1;    // the line after the last one shown

  // Line n (1-based) at window row r, column 2, with its colour switches.
  void ShowHelpLine(int32_t r, int32_t n) {
    if (n < 1 || n > lines) return;  // past the end: the row stays blank
    const std::size_t start = std::size_t(n - 1) * std::size_t(width);
    if (start >= text.size()) return;
    const std::string_view line = std::string_view(text).substr(start, std::size_t(width));
    SetAttribute(screen, "n");
    PlaceCursor(screen, int16_t(r), 2);
    if (line.find_first_of("\x1e\x1f\x10") == std::string_view::npos) {
      WriteText(screen, line.substr(0, kShownPerLine));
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
      } else if (++counted <= kShownPerLine) {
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

  // One key; false on Esc.
  bool Act(KeyCode key, const Session& session, std::string_view topic) {
    switch (key) {
      case key::kEsc:
        return false;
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
};

// Keys straight from the console: the calculator and calendar hot keys stay
// closed while help is shown.
KeyCode WaitRawKey(Input& input) {
  const int16_t calculator = input.CalculatorOpen, calendar = input.CalendarOpen;
  input.CalculatorOpen = -1;
  input.CalendarOpen = -1;
  const KeyCode key = WaitKey(input);
  input.CalculatorOpen = calculator;
  input.CalendarOpen = calendar;
  return key;
}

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
  HelpViewer viewer{input, screen, {}};
  viewer.width = std::max<int32_t>(ScreenColumns(screen), 1);
  // Relative to the current folder, which start-up makes the root folder.
  viewer.text = ReadHelpFile(session.RootFolder + "AJUDA\\" + std::string(topic) + ".HLP");
  // Whole lines, a part line rounded with halves to even.
  viewer.lines = int32_t(std::nearbyint(double(viewer.text.size()) / double(viewer.width)));

  SetAttribute(screen, "+h");
  PushWindow(screen, 4, 1, int16_t(ScreenRows(screen) - 3), ScreenColumns(screen));
  DrawFrame(screen, 2);
  SetAttribute(screen, "n");
  viewer.rows = ScreenRows(screen) - 8;
  if (viewer.rows >= 1) {
    viewer.ShowLines(1);
    viewer.next = viewer.rows + 1;
  }
  for (;;) {
    const KeyCode key = WaitRawKey(input);
    // A console too small for a text area still closes with Esc.
    if (viewer.rows < 1 && key != key::kEsc) continue;
    if (!viewer.Act(key, session, topic)) break;
  }
  PopWindow(screen);
  SetAttribute(screen, "-");
}

void ShowHelp(Forms& forms, std::string_view topic) {
  ShowHelp(forms.input, forms.session, topic);
}

}  // namespace vur
