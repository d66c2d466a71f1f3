// The help viewer over any help file. The input gives the file's bytes (80-byte
// lines, or text lines ended by LF or CR LF), where it lies (the session
// language's folder or the common one), the console's size, the keys pressed
// and changes of the console's size. After every key:
// - the text rows show a run of the file's lines in order, each line as its
//   bytes without the colour switches and cut to the 76 shown characters (or
//   to what fits inside the frame of a narrower console): the first page at
//   the start and after Home, the last one after End (unless the window grew);
// - the window's frame is whole: no text is written over it.
// The key guide (F1) closes back onto the same screen, and Esc leaves the
// windows and the colours as they were, and the screen too when its size did
// not change.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "forms/help.h"
#include "fuzz/hex.h"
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

// A help file's lines: text lines when it holds a line feed (a CR before it
// belongs to the line end), otherwise 80-byte lines, a part line counted when
// it is over half a line (exactly half: when the whole lines are odd).
std::vector<std::string> LinesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  if (bytes.find('\n') != std::string::npos) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      std::size_t end = bytes.find('\n', at);
      if (end == std::string::npos) end = bytes.size();
      std::string line = bytes.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      at = end + 1;
    }
    return lines;
  }
  const std::size_t whole = bytes.size() / 80, part = bytes.size() % 80;
  const std::size_t count = whole + (part > 40 || (part == 40 && whole % 2 == 1) ? 1 : 0);
  for (std::size_t n = 0; n < count; ++n) lines.push_back(bytes.substr(n * 80, 80));
  return lines;
}

// Line n (1-based) as its text row shows it from the column after the frame's
// blank up to the frame, on a console `columns` wide: its bytes without the
// colour switches, at most 76 and no more than leave a blank before the
// frame, blanks after; a blank row past either end.
std::string Row(const std::vector<std::string>& lines, int32_t n, int16_t columns) {
  const std::size_t most = std::size_t(std::clamp(columns - 4, 0, 76));
  std::string shown;
  if (n >= 1 && n <= int32_t(lines.size()))
    for (char c : lines[std::size_t(n - 1)])
      if (c != '\x1e' && c != '\x1f' && c != '\x10' && shown.size() < most) shown += c;
  shown.resize(std::size_t(std::clamp(columns - 3, 0, 76)), ' ');
  return shown;
}

using vur::fuzzing::Hex;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  auto rows = in.ConsumeIntegralInRange<int16_t>(7, 40);
  auto columns = in.ConsumeIntegralInRange<int16_t>(in.ConsumeBool() ? 80 : 20, 132);
  constexpr std::array<const char*, 4> kLanguages = {"CAT", "SPA", "GLG", "OCI"};
  const std::string language = kLanguages[in.ConsumeIntegralInRange<std::size_t>(0, 3)];
  const int where = in.ConsumeIntegralInRange(0, 2);  // common, own folder, both
  struct Step {
    vur::KeyCode key;
    int16_t rows, columns;  // a new size when key is 0
  };
  std::vector<Step> script;
  constexpr vur::KeyCode kKeys[] = {vur::key::kDown, vur::key::kUp,    vur::key::kPgDn,
                                    vur::key::kPgUp, vur::key::kHome,  vur::key::kEnd,
                                    vur::key::kF1,   vur::key::kEnter, 0};
  const int steps = in.ConsumeIntegralInRange(0, 24);
  for (int i = 0; i < steps; ++i) {
    const vur::KeyCode k = kKeys[in.ConsumeIntegralInRange(0, 8)];
    script.push_back({k, k ? int16_t(0) : in.ConsumeIntegralInRange<int16_t>(7, 40),
                      k ? int16_t(0) : in.ConsumeIntegralInRange<int16_t>(20, 132)});
  }
  const std::string bytes = in.ConsumeRemainingBytesAsString();
  const std::vector<std::string> lines = LinesOf(bytes);

  // The topic's file where the input says; a decoy where the viewer must
  // not look.
  const std::filesystem::path root = vur::fuzzing::ScratchFolder("help");
  const std::filesystem::path own = root / "AJUDA" / language;
  std::filesystem::create_directories(own);
  const std::string decoy(160, 'd');
  const bool ownFile = language != "CAT" && where != 0;
  std::ofstream(root / "AJUDA" / "QUOTAREP.HLP", std::ios::binary)
      << (ownFile && where == 2 ? decoy : bytes);
  if (where != 0)
    std::ofstream(own / "QUOTAREP.HLP", std::ios::binary) << (ownFile ? bytes : decoy);
  std::ofstream(root / "AJUDA" / "KEYGUIDE.HLP", std::ios::binary) << std::string(240, 'k');

  vur::testing::ScreenRig<> rig(rows, columns);
  rig.session.RootFolder = root.string() + "/";
  rig.session.WorkFolder = rig.session.RootFolder;
  rig.session.SetLanguage(language);
  rig.session.colours = {vur::ColourPair{15, 0}, {7, 0}, {0, 7}, {0, 7}, {0, 3}};
  rig.console.Fill('.', 0x12);
  const std::vector<vur::Cell> before = Cells(rig.console);

  // The text rows show lines first .. first + rows - 1 (any run of lines
  // when no first is given), and the frame is whole.
  auto check = [&](std::optional<int32_t> first, const char* after) {
    rows = rig.console.Rows();
    columns = rig.console.Columns();
    const int32_t textRows = rows - 8;
    if (textRows < 1) return;  // a window of frame lines alone
    const auto width = int16_t(std::clamp(columns - 3, 0, 76));
    std::vector<std::string> texts;
    for (int16_t r = 1; r <= textRows; ++r)
      texts.push_back(rig.console.Text(int16_t(4 + r), 3, width));
    auto runFrom = [&](int32_t n) {
      for (int32_t r = 0; r < textRows; ++r)
        if (texts[std::size_t(r)] != Row(lines, n + r, columns)) return false;
      return true;
    };
    if (first && !runFrom(*first)) {
      std::string differs;
      for (int32_t r = 0; r < textRows && differs.empty(); ++r)
        if (texts[std::size_t(r)] != Row(lines, *first + r, columns))
          differs = "row " + std::to_string(r + 1) + " shows " + Hex(texts[std::size_t(r)]) +
                    ", the line is " + Hex(Row(lines, *first + r, columns));
      Fail(std::string("after ") + after + ": not lines from " + std::to_string(*first) + " of " +
           std::to_string(lines.size()) + ": " + differs);
    }
    bool any = first.has_value();
    for (int32_t n = 2 - textRows; !any && n <= int32_t(lines.size()) + 1; ++n) any = runFrom(n);
    if (!any)
      Fail(std::string("after ") + after +
           ": the rows are no run of lines of the file; the top row " +
           (texts.empty() ? std::string() : Hex(texts.front())) + " on a console of " +
           std::to_string(rows) + " x " + std::to_string(columns));
    const int16_t bottom = int16_t(rows - 3);
    auto frame = [&](int16_t r, int16_t c, uint8_t expected) {
      if (rig.console.ReadCell(r, c).character != expected)
        Fail(std::string("after ") + after + ": the frame is broken at row " + std::to_string(r) +
             ", column " + std::to_string(c) + " of a console of " + std::to_string(rows) + " x " +
             std::to_string(columns));
    };
    frame(4, 1, 0xC9);
    frame(4, columns, 0xBB);
    frame(bottom, 1, 0xC8);
    frame(bottom, columns, 0xBC);
    for (int16_t c = 2; c < columns; ++c) {
      frame(4, c, 0xCD);
      frame(bottom, c, 0xCD);
    }
    for (int16_t r = 5; r < bottom; ++r) {
      frame(r, 1, 0xBA);
      frame(r, columns, 0xBA);
    }
  };

  bool resized = false;
  std::vector<vur::Cell> underGuide;
  rig.console.PushAction([&] { check(1, "opening"); });
  for (const Step& step : script) {
    if (step.key == 0) {
      rig.console.PushAction([&] { resized = true; });
      rig.console.PushResize(step.rows, step.columns);
      rig.console.PushAction([&] { check(std::nullopt, "a new size"); });
    } else if (step.key == vur::key::kF1) {
      rig.console.PushAction([&] { underGuide = Cells(rig.console); });
      rig.console.PushKey(step.key);
      rig.console.PushKey(vur::key::kEsc);  // closes the key guide
      rig.console.PushAction([&] {
        if (Cells(rig.console) != underGuide) Fail("the key guide does not close cleanly");
      });
    } else {
      rig.console.PushKey(step.key);
      if (step.key == vur::key::kHome) {
        rig.console.PushAction([&] { check(1, "Home"); });
      } else if (step.key == vur::key::kEnd) {
        // The last page; once the window grew, it may show past the end already.
        rig.console.PushAction([&] {
          const int32_t textRows = rig.console.Rows() - 8, count = int32_t(lines.size());
          check(count >= textRows && !resized ? std::optional<int32_t>(count - textRows + 1)
                                              : std::nullopt,
                "End");
        });
      } else {
        rig.console.PushAction([&] { check(std::nullopt, "a key"); });
      }
    }
  }
  rig.console.PushKey(vur::key::kEsc);

  vur::ShowHelp(rig.input, rig.session, "QUOTAREP");
  if (rig.console.Starved()) Fail("help read more keys than were pressed");
  if (rig.screen.CurrentWindow.depth != 0) Fail("a window is left open");
  if (!rig.screen.AttributeStack.empty()) Fail("a colour is left saved");
  if (!resized && Cells(rig.console) != before) Fail("the screen is not given back");
  vur::fuzzing::RemoveFolder(root);
  return 0;
}
