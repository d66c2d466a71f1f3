#include "apps/vurprint/screen_view.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "apps/vurprint/listing_index.h"
#include "apps/vurprint/messages.h"
#include "screen/text_utils.h"

namespace vur {
namespace {

constexpr int32_t kSidewaysStep = 10;
// The finding keys, which the suite's own key codes do not name.
constexpr KeyCode kF3 = 0x3D00, kF5 = 0x3F00, kF6 = 0x4000;
// The longest text a prompt takes: a search is a name or a few words.
constexpr std::size_t kLongestAnswer = 40;
// Page numbers and community codes.
constexpr std::size_t kLongestNumber = 9;

// One row of the view: a page's line, or the blank row between two pages.
struct ViewLine {
  int32_t page = 0;
  int32_t number = -1;  // the line on its page; -1 for the row between pages
  const PrintedLine* line = nullptr;
};

struct ViewLines {
  std::vector<ViewLine> rows;
  std::vector<int32_t> pageStart;  // the row of each page's first line
};

ViewLines Lay(const PrintJob& job) {
  ViewLines view;
  for (std::size_t p = 0; p < job.pages.size(); ++p) {
    const PrintedPage& page = job.pages[p];
    if (p > 0) view.rows.push_back({int32_t(p) - 1, -1, nullptr});
    view.pageStart.push_back(int32_t(view.rows.size()));
    for (int32_t n = 0; n < page.UsedLines(); ++n)
      view.rows.push_back({int32_t(p), n, &page.Line(n)});
  }
  return view;
}

// A stretch of a line shown in the input colour: what a search found.
struct Mark {
  int32_t row = -1;  // the view's row
  int32_t column = 0;
  int32_t length = 0;
};

// Writes the visible part of a line, cell runs of one look at a time.
void DrawRow(Screen& screen, int16_t row, const PrintedLine* line, int32_t left, int16_t width,
             const Mark& mark, int32_t viewRow) {
  std::string cells(std::size_t(width), ' ');
  // 0 plain, 1 emphasised, 2 found.
  std::string look(std::size_t(width), '\0');
  if (line) {
    for (int32_t i = 0; i < width && left + i < int32_t(line->text.size()); ++i) {
      cells[std::size_t(i)] = line->text[std::size_t(left) + std::size_t(i)];
      look[std::size_t(i)] = line->emphasis[std::size_t(left) + std::size_t(i)];
    }
  }
  if (mark.row == viewRow)
    for (int32_t c = mark.column; c < mark.column + mark.length; ++c)
      if (c >= left && c < left + width) look[std::size_t(c - left)] = 2;
  screen.console.SetCursor(row, 1);
  std::size_t from = 0;
  while (from < cells.size()) {
    std::size_t to = from + 1;
    while (to < cells.size() && look[to] == look[from]) ++to;
    SetAttribute(screen, look[from] == 2 ? "u" : look[from] ? "h" : "n");
    screen.console.Write(std::string_view(cells).substr(from, to - from));
    from = to;
  }
}

// The bottom row in the reverse colour, cut or padded to the width.
void DrawBottomRow(Screen& screen, int16_t row, int16_t width, std::string text) {
  text.resize(std::size_t(width), ' ');
  screen.console.SetCursor(row, 1);
  SetAttribute(screen, "r");
  screen.console.Write(text);
}

// The pages in view ("2/5", or "2-3/5" when the screen shows the end of one
// page and the start of the next) and the keys; the scrolling keys, which
// every keyboard shows, give way first when the row is too narrow.
std::string StatusText(Language language, int16_t width, int32_t firstPage, int32_t lastPage,
                       int32_t pages) {
  std::string shown = std::to_string(firstPage);
  if (lastPage != firstPage) shown += "-" + std::to_string(lastPage);
  const std::string counter =
      " " + PageWord(language) + shown + "/" + std::to_string(pages) + "   ";
  const std::string scrolling = ViewerKeysText(language) + "  ";
  const std::string finding = ViewerFindKeysText(language) + "  ";
  const std::string leaving = ViewerLeaveText(language);
  const std::size_t all = counter.size() + scrolling.size() + finding.size() + leaving.size();
  if (all <= std::size_t(width)) return counter + scrolling + finding + leaving;
  return counter + finding + leaving;
}

bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

class ListingView {
 public:
  ListingView(Screen& screen, const PrintJob& job)
      : screen_(screen), job_(job), view_(Lay(job)), language_(screen.session.Language) {}

  void Run() {
    screen_.console.SetCursorSize(0);
    while (true) {
      Draw();
      const InputEvent event = screen_.console.ReadEvent();
      if (event.kind != EventKind::kKey) continue;
      note_.clear();
      if (event.character == 27 || event.character == 'q' || event.character == 'Q') return;
      const KeyCode key = event.character == 0 ? KeyCode(event.scan << 8) : KeyCode(0);
      Act(key);
    }
  }

 private:
  int16_t Rows() const { return std::max<int16_t>(screen_.console.Rows(), 1); }
  int16_t Columns() const { return std::max<int16_t>(screen_.console.Columns(), 1); }
  int32_t Body() const { return Rows() > 1 ? Rows() - 1 : 1; }
  int32_t LastTop() const { return std::max<int32_t>(0, int32_t(view_.rows.size()) - Body()); }

  void Draw() {
    const int16_t rows = Rows(), columns = Columns();
    const int32_t lastLeft = std::max<int32_t>(0, job_.Width() - columns);
    top_ = std::clamp(top_, 0, LastTop());
    left_ = std::clamp(left_, 0, lastLeft);
    for (int32_t r = 0; r < Body(); ++r) {
      const std::size_t at = std::size_t(top_) + std::size_t(r);
      DrawRow(screen_, int16_t(r + 1), at < view_.rows.size() ? view_.rows[at].line : nullptr,
              left_, columns, mark_, top_ + r);
    }
    if (rows > 1) DrawBottomRow(screen_, rows, columns, note_.empty() ? Status() : note_);
  }

  std::string Status() const {
    int32_t firstPage = 0, lastPage = 0;
    if (!view_.rows.empty()) {
      const std::size_t bottom = std::min(view_.rows.size(), std::size_t(top_ + Body())) - 1;
      firstPage = view_.rows[std::size_t(top_)].page + 1;
      lastPage = view_.rows[bottom].page + 1;
    }
    return StatusText(language_, Columns(), firstPage, lastPage, int32_t(job_.pages.size()));
  }

  void Act(KeyCode key) {
    switch (key) {
      case key::kUp:
        --top_;
        break;
      case key::kDown:
        ++top_;
        break;
      case key::kPgUp:
        top_ -= Body();
        break;
      case key::kPgDn:
        top_ += Body();
        break;
      case key::kHome:
        top_ = 0;
        left_ = 0;
        break;
      case key::kEnd:
        top_ = LastTop();
        break;
      case key::kLeft:
        left_ -= kSidewaysStep;
        break;
      case key::kRight:
        left_ += kSidewaysStep;
        break;
      case kF3:
        if (const auto text = Ask(SearchPrompt(language_), searched_, false)) {
          searched_ = *text;
          Search(TopPlace());
        }
        break;
      case key::kF4:
        if (searched_.empty()) return Act(kF3);
        Search(AfterTheFind());
        break;
      case kF5:
        if (const auto number = Ask(PagePrompt(language_), {}, true)) GoToPage(*number);
        break;
      case kF6:
        if (const auto code = Ask(CommunityPrompt(language_), {}, true)) GoToCommunity(*code);
        break;
      default:
        break;
    }
  }

  // The place of the top row of the screen (the page after the row between
  // two pages).
  ListingPlace TopPlace() const {
    if (view_.rows.empty()) return {};
    const ViewLine& row = view_.rows[std::size_t(std::clamp(top_, 0, LastTop()))];
    if (row.number < 0) return {row.page + 1, 0, 0};
    return {row.page, row.number, 0};
  }

  // Where the next search starts: just after the last find while it is on
  // the screen, else at the top of the screen.
  ListingPlace AfterTheFind() const {
    if (found_ && mark_.row >= top_ && mark_.row < top_ + Body())
      return {found_->page, found_->line, found_->column + 1};
    return TopPlace();
  }

  void Search(const ListingPlace& from) {
    const std::optional<ListingPlace> place = FindText(job_, searched_, from);
    if (!place) {
      found_.reset();
      mark_ = {};
      note_ = " " + NotFoundText(language_) + searched_;
      return;
    }
    found_ = place;
    const int32_t row = view_.pageStart[std::size_t(place->page)] + place->line;
    const int32_t length = int32_t(searched_.size());
    mark_ = {row, place->column, length};
    top_ = row;
    // Sideways so that the whole find shows.
    if (place->column < left_) left_ = place->column;
    if (place->column + length > left_ + Columns()) left_ = place->column + length - Columns();
  }

  void GoToPage(const std::string& digits) {
    const int32_t page = Number(digits);
    if (page < 1 || page > int32_t(job_.pages.size())) {
      note_ = " " + NoSuchPageText(language_) + digits;
      return;
    }
    top_ = view_.pageStart[std::size_t(page - 1)];
  }

  void GoToCommunity(const std::string& digits) {
    const int32_t code = Number(digits);
    if (!starts_) starts_ = CommunityStarts(job_);
    for (const CommunityStart& start : *starts_) {
      if (start.heading.code != code) continue;
      top_ = view_.pageStart[std::size_t(start.page)] + start.heading.line;
      left_ = 0;
      return;
    }
    note_ = " " + NoSuchCommunityText(language_) + digits;
  }

  // A number typed at a prompt (nine digits at most, so it fits).
  static int32_t Number(const std::string& digits) {
    int32_t value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
  }

  // Asks on the bottom row; Enter gives the answer (not when empty), Esc
  // gives nothing. Only digits when `digitsOnly`.
  std::optional<std::string> Ask(const std::string& prompt, std::string answer, bool digitsOnly) {
    Console& console = screen_.console;
    const std::size_t longest = digitsOnly ? kLongestNumber : kLongestAnswer;
    std::optional<std::string> result;
    console.SetCursorSize(25);
    while (true) {
      const int16_t row = Rows(), columns = Columns();
      DrawBottomRow(screen_, row, columns, " " + prompt + answer);
      console.SetCursor(row, int16_t(std::min<std::size_t>(2 + prompt.size() + answer.size(),
                                                           std::size_t(columns))));
      const InputEvent event = console.ReadEvent();
      if (event.kind != EventKind::kKey) {
        Draw();  // the size may have changed
        continue;
      }
      const uint8_t c = event.character;
      if (c == 27) break;
      if (c == 13) {
        if (!answer.empty()) result = answer;
        break;
      }
      if (c == 8) {
        if (!answer.empty()) answer.pop_back();
      } else if (c >= 32 && c != 127 && c != 255 && answer.size() < longest &&
                 (!digitsOnly || IsDigit(c))) {
        answer.push_back(char(c));
      }
    }
    console.SetCursorSize(0);
    return result;
  }

  Screen& screen_;
  const PrintJob& job_;
  const ViewLines view_;
  const Language language_;
  std::optional<std::vector<CommunityStart>> starts_;  // worked out when first asked for
  int32_t top_ = 0, left_ = 0;
  std::string searched_;
  std::optional<ListingPlace> found_;
  Mark mark_;
  std::string note_;  // said on the bottom row until the next key
};

}  // namespace

void ShowListing(Screen& screen, const PrintJob& job) {
  ListingView(screen, job).Run();
}

void ShowMessageAndWait(Screen& screen, const std::string& message) {
  Console& console = screen.console;
  const Language language = screen.session.Language;
  const int16_t rows = std::max<int16_t>(console.Rows(), 1);
  const int16_t columns = std::max<int16_t>(console.Columns(), 1);
  const int16_t width = int16_t(std::max(columns - 4, 1));
  std::vector<std::string> lines = WrapLines(message, 0, width, "C");
  lines.emplace_back();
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
