// The help viewer over any help file. The input gives the file's bytes, the
// console's size and the keys pressed. On a console of at least 80 columns,
// after every key the text rows show a run of the file's lines in order, each
// line as its bytes without the colour switches and cut to the 76 shown
// characters: the first page at the start and after Home, the last one after
// End. The key guide (F1) closes back onto the same screen, and Esc leaves
// the screen, the windows and the colours as they were before help opened.
// On smaller consoles (at least 7 rows and 40 columns) only the last holds.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "forms/help.h"
#include "fuzz/scratch_folder.h"
#include "tests/support/platform_rig.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  vur::fuzzing::RemoveFolder(vur::fuzzing::ScratchFolder("help"));
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

std::vector<vur::Cell> Cells(const vur::MemoryConsole& console) {
  std::vector<vur::Cell> cells;
  for (int16_t r = 1; r <= console.Rows(); ++r)
    for (int16_t c = 1; c <= console.Columns(); ++c) cells.push_back(console.ReadCell(r, c));
  return cells;
}

// What the viewer must show of a file on a console of the given size.
struct Expected {
  // The file's lines: text lines when it holds a line feed (a CR before it
  // dropped), otherwise 80-byte lines, whatever the console's width, a part
  // line rounded half to even.
  std::vector<std::string> text;
  int32_t lines = 0;
  int32_t rows = 0;  // text rows of the window

  void Read(const std::string& bytes) {
    if (bytes.find('\n') != std::string::npos) {
      std::size_t from = 0;
      while (from < bytes.size()) {
        std::size_t lf = bytes.find('\n', from);
        if (lf == std::string::npos) lf = bytes.size();
        std::string line = bytes.substr(from, lf - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        text.push_back(line);
        from = lf + 1;
      }
    } else {
      const auto count = std::size_t(std::nearbyint(double(bytes.size()) / 80.0));
      for (std::size_t n = 0; n < count; ++n) text.push_back(bytes.substr(n * 80, 80));
    }
    lines = int32_t(text.size());
  }

  // Line n (1-based) as its text row shows it, from the column after the
  // frame's blank: its bytes without the colour switches, at most 76 of
  // them, blanks after; a blank row past either end.
  std::string Row(int32_t n) const {
    std::string shown;
    if (n >= 1 && n <= lines) {
      for (char c : text[std::size_t(n - 1)])
        if (c != '\x1e' && c != '\x1f' && c != '\x10' && shown.size() < 76) shown += c;
    }
    shown.resize(76, ' ');
    return shown;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const bool wide = in.ConsumeIntegralInRange(0, 7) != 0;
  // Below 7 rows the window's bottom would lie above its top.
  const auto rows = in.ConsumeIntegralInRange<int16_t>(wide ? 9 : 7, 50);
  const auto columns = in.ConsumeIntegralInRange<int16_t>(wide ? 80 : 40, wide ? 132 : 79);
  const int keys = in.ConsumeIntegralInRange(0, 30);
  std::vector<vur::KeyCode> script;
  constexpr vur::KeyCode kKeys[] = {vur::key::kDown, vur::key::kUp,   vur::key::kPgDn,
                                    vur::key::kPgUp, vur::key::kHome, vur::key::kEnd,
                                    vur::key::kF1,   vur::key::kEnter};
  for (int i = 0; i < keys; ++i) script.push_back(kKeys[in.ConsumeIntegralInRange(0, 7)]);
  const std::string bytes = in.ConsumeRemainingBytesAsString();
  Expected expected;
  expected.Read(bytes);
  expected.rows = rows - 8;

  const std::filesystem::path root = vur::fuzzing::ScratchFolder("help");
  std::filesystem::create_directories(root / "AJUDA");
  std::ofstream(root / "AJUDA" / "QUOTAREP.HLP", std::ios::binary) << bytes;
  std::ofstream(root / "AJUDA" / "KEYGUIDE.HLP", std::ios::binary)
      << std::string(std::size_t(columns) * 3, 'k');

  vur::testing::ScreenRig<> rig(rows, columns);
  rig.session.RootFolder = root.string() + "/";
  rig.session.WorkFolder = rig.session.RootFolder;
  rig.session.Colours = {vur::ColourPair{15, 0}, {7, 0}, {0, 7}, {0, 7}, {0, 3}};
  rig.console.Fill('.', 0x12);
  const std::vector<vur::Cell> before = Cells(rig.console);

  // The text rows show lines first .. first + rows - 1; with no `first`
  // given, any run of lines will do.
  auto shown = [&](std::optional<int32_t> first, const char* after) {
    if (!wide) return;
    std::vector<std::string> texts;
    for (int16_t r = 1; r <= expected.rows; ++r)
      texts.push_back(rig.console.Text(int16_t(4 + r), 3, 76));
    auto runFrom = [&](int32_t n) {
      for (int32_t r = 0; r < expected.rows; ++r)
        if (texts[std::size_t(r)] != expected.Row(n + r)) return false;
      return true;
    };
    if (first) {
      if (!runFrom(*first))
        Fail(std::string("after ") + after + ": not lines from " + std::to_string(*first) + " of " +
             std::to_string(expected.lines) + "; top row [" + texts.front() + "]");
      return;
    }
    for (int32_t n = 2 - expected.rows; n <= expected.lines + 1; ++n)
      if (runFrom(n)) return;
    Fail(std::string("after ") + after + ": the rows are no run of lines of the file");
  };

  std::vector<vur::Cell> underGuide;
  rig.console.PushAction([&] { shown(1, "opening"); });
  for (vur::KeyCode k : script) {
    if (k == vur::key::kF1) {
      rig.console.PushAction([&] { underGuide = Cells(rig.console); });
      rig.console.PushKey(k);
      rig.console.PushKey(vur::key::kEsc);  // closes the key guide
      rig.console.PushAction([&] {
        if (Cells(rig.console) != underGuide) Fail("the key guide does not close cleanly");
      });
      continue;
    }
    rig.console.PushKey(k);
    if (k == vur::key::kHome) {
      rig.console.PushAction([&] { shown(1, "Home"); });
    } else if (k == vur::key::kEnd) {
      rig.console.PushAction([&] {
        shown(expected.lines >= expected.rows
                  ? std::optional<int32_t>(expected.lines - expected.rows + 1)
                  : std::nullopt,
              "End");
      });
    } else {
      rig.console.PushAction([&] { shown(std::nullopt, "a key"); });
    }
  }
  rig.console.PushKey(vur::key::kEsc);

  vur::ShowHelp(rig.input, rig.session, "QUOTAREP");
  if (rig.console.Starved()) Fail("help read more keys than were pressed");
  if (rig.screen.CurrentWindow.depth != 0) Fail("a window is left open");
  if (!rig.screen.AttributeStack.empty()) Fail("a colour is left saved");
  if (Cells(rig.console) != before) Fail("the screen is not given back");
  vur::fuzzing::RemoveFolder(root);
  return 0;
}
