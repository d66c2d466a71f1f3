#include "apps/vurprint/screen_view.h"

#include <algorithm>
#include <vector>

#include "apps/vurprint/messages.h"
#include "screen/text_utils.h"

namespace vur {
namespace {

constexpr int32_t kSidewaysStep = 10;

struct ViewLine {
  int32_t page = 0;
  const PrintedLine* line = nullptr;  // null for the blank line between pages
};

std::vector<ViewLine> ViewLines(const PrintJob& job) {
  std::vector<ViewLine> lines;
  for (std::size_t p = 0; p < job.pages.size(); ++p) {
    const PrintedPage& page = job.pages[p];
    if (p > 0) lines.push_back({int32_t(p) - 1, nullptr});
    for (int32_t n = 0; n < page.UsedLines(); ++n) lines.push_back({int32_t(p), &page.Line(n)});
  }
  return lines;
}

// Writes the visible part of a line, cell runs of one emphasis at a time.
void DrawRow(Screen& screen, int16_t row, const PrintedLine* line, int32_t left, int16_t width) {
  std::string cells(std::size_t(width), ' ');
  std::string emphasis(std::size_t(width), '\0');
  if (line) {
    for (int32_t i = 0; i < width && left + i < int32_t(line->text.size()); ++i) {
      cells[std::size_t(i)] = line->text[std::size_t(left) + std::size_t(i)];
      emphasis[std::size_t(i)] = line->emphasis[std::size_t(left) + std::size_t(i)];
    }
  }
  screen.console.SetCursor(row, 1);
  std::size_t from = 0;
  while (from < cells.size()) {
    std::size_t to = from + 1;
    while (to < cells.size() && emphasis[to] == emphasis[from]) ++to;
    SetAttribute(screen, emphasis[from] ? "h" : "n");
    screen.console.Write(std::string_view(cells).substr(from, to - from));
    from = to;
  }
}

// The pages in view: "2/5", or "2-3/5" when the screen shows the end of one
// page and the start of the next.
void DrawStatus(Screen& screen, int16_t row, int16_t width, int32_t firstPage, int32_t lastPage,
                int32_t pages) {
  const Language language = screen.session.Language;
  std::string shown = std::to_string(firstPage);
  if (lastPage != firstPage) shown += "-" + std::to_string(lastPage);
  std::string status = " " + PageWord(language) + shown + "/" + std::to_string(pages) + "   " +
                       ViewerKeysText(language);
  status.resize(std::size_t(width), ' ');
  screen.console.SetCursor(row, 1);
  SetAttribute(screen, "r");
  screen.console.Write(status);
}

}  // namespace

void ShowListing(Screen& screen, const PrintJob& job) {
  Console& console = screen.console;
  const std::vector<ViewLine> lines = ViewLines(job);
  const int32_t width = job.Width();
  int32_t top = 0, left = 0;
  console.SetCursorSize(0);
  while (true) {
    const int16_t rows = std::max<int16_t>(console.Rows(), 1);
    const int16_t columns = std::max<int16_t>(console.Columns(), 1);
    const int32_t body = rows > 1 ? rows - 1 : 1;
    const int32_t lastTop = std::max<int32_t>(0, int32_t(lines.size()) - body);
    const int32_t lastLeft = std::max<int32_t>(0, width - columns);
    top = std::clamp(top, 0, lastTop);
    left = std::clamp(left, 0, lastLeft);
    for (int32_t r = 0; r < body; ++r) {
      const std::size_t at = std::size_t(top) + std::size_t(r);
      DrawRow(screen, int16_t(r + 1), at < lines.size() ? lines[at].line : nullptr, left, columns);
    }
    if (rows > 1) {
      int32_t firstPage = 0, lastPage = 0;
      if (!lines.empty()) {
        const std::size_t bottom = std::min(lines.size(), std::size_t(top + body)) - 1;
        firstPage = lines[std::size_t(top)].page + 1;
        lastPage = lines[bottom].page + 1;
      }
      DrawStatus(screen, rows, columns, firstPage, lastPage, int32_t(job.pages.size()));
    }

    const InputEvent event = console.ReadEvent();
    if (event.kind != EventKind::kKey) continue;
    if (event.character == 27 || event.character == 'q' || event.character == 'Q') return;
    switch (event.character == 0 ? KeyCode(event.scan << 8) : KeyCode(0)) {
      case key::kUp:
        --top;
        break;
      case key::kDown:
        ++top;
        break;
      case key::kPgUp:
        top -= body;
        break;
      case key::kPgDn:
        top += body;
        break;
      case key::kHome:
        top = 0;
        left = 0;
        break;
      case key::kEnd:
        top = lastTop;
        break;
      case key::kLeft:
        left -= kSidewaysStep;
        break;
      case key::kRight:
        left += kSidewaysStep;
        break;
      default:
        break;
    }
  }
}

void ShowMessageAndWait(Screen& screen, const std::string& message) {
  Console& console = screen.console;
  const Language language = screen.session.Language;
  const int16_t rows = std::max<int16_t>(console.Rows(), 1);
  const int16_t columns = std::max<int16_t>(console.Columns(), 1);
  const int16_t width = int16_t(std::max(columns - 4, 1));
  std::vector<std::string> lines = WrapLines(message, 0, width, "C");
  lines.emplace_back("");
  const std::size_t promptFrom = lines.size();
  for (std::string& line : WrapLines(PressAKeyText(language), 0, width, "C"))
    lines.push_back(std::move(line));
  SetAttribute(screen, "n");
  console.SetCursorSize(0);
  console.Clear();
  const int16_t first = int16_t(std::max(1, (rows - int(lines.size())) / 2 + 1));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int16_t row = int16_t(first + int16_t(i));
    if (row > rows) break;
    SetAttribute(screen, i >= promptFrom ? "n" : "h");
    console.SetCursor(row, 3);
    console.Write(lines[i]);
  }
  while (true) {
    const EventKind kind = console.ReadEvent().kind;
    if (kind == EventKind::kKey || kind == EventKind::kMouseRelease) return;
  }
}

}  // namespace vur
