#include "browse/browse.h"

#include <algorithm>
#include <cstdlib>
#include <deque>

#include "browse/line_file.h"
#include "core/language.h"
#include "core/text.h"
#include "forms/form_driver.h"
#include "input/exit_keys.h"
#include "input/key_input.h"
#include "platform/suite_path.h"
#include "records/key_navigation.h"
#include "screen/window_stack.h"

namespace vur {
namespace {

constexpr char kTopLeft = '\xc9';     // ╔
constexpr char kTopRight = '\xbb';    // ╗
constexpr char kDoubleLine = '\xcd';  // ═
constexpr char kMoreLeft = '\x11';    // ◄
constexpr char kMoreRight = '\x10';   // ►

// Keys typed while the data file is read, waiting for the key loop.
constexpr std::size_t kMaxTypedAhead = 64;

// A read that failed cuts the list short: said so, with the file and the
// status, so a short list is never taken for the whole file.
constexpr PerLanguage<const char*> kReadFailure{
    "ERROR DE LECTURA DEL FITXER ", "ERROR DE LECTURA DEL FICHERO ", "ERRO DE LECTURA DO FICHEIRO ",
    "ERROR DE LECTURA DETH FICH\xd4R "};
constexpr PerLanguage<const char*> kListCutShort{
    ". LA LLISTA S'ATURA AQU\xd6.", ". LA LISTA SE DETIENE AQU\xd6.",
    ". A LISTAXE DETENSE AQU\xd6.", ". ERA LISTA S'ARR\xd4STE AQU\xd6."};

// The statuses with which a list simply ends: past the last record, or no
// record at or after the start key.
bool EndsTheList(int16_t status) {
  return status == status::kEndOfFile || status == status::kKeyNotFound;
}

struct Line {
  LineRecord record;
  int32_t position = 1;  // in the line file
};

// One run of a lookup window: everything here lives for one call.
class LookupWindow {
 public:
  LookupWindow(Browse& browse, int16_t lookup, const LookupDef& def, std::string startKey,
               std::string prefix)
      : browse_(browse),
        screen_(browse.forms.screen),
        lookup_(lookup),
        def_(def),
        fileId_(def.dataFile),
        rows_(int16_t(def.bottom - def.top - 1)),
        width_(int16_t(def.right - def.left - 1)),
        startKey_(std::move(startKey)),
        prefix_(std::move(prefix)),
        dataDone_(def.dataFile == 0) {}

  void OpenLineFile() {
    lines_.Open(HostPath(browse_.forms.session.WorkFolder + std::string(kLineFileName)),
                /*empty=*/fileId_ != 0);
  }

  // Draws the first page and runs the keys; gives the key that ended it.
  KeyCode Run() {
    DrawHeading();
    readPosition_ = 1;
    FillPage();
    for (;;) {
      SetAttribute(screen_, "u");
      DrawRow(cursorRow_, current_.record.text);
      DeliverTypedAhead();
      const KeyCode key = WaitKey(browse_.forms.input);
      SetAttribute(screen_, "h");
      DrawRow(cursorRow_, current_.record.text);
      if (!Navigate(key)) {
        // A key typed after the one that closes the window goes to the form.
        DeliverTypedAhead();
        return key;
      }
    }
  }

  const Line& Current() const { return current_; }
  void CloseLineFile() { lines_.CloseAndDelete(); }

 private:
  // Applies a navigation key; false for any other key.
  bool Navigate(KeyCode key) {
    switch (key) {
      case key::kLeft:
        if (firstColumn_ > 1) {
          firstColumn_ -= 8;
          RedrawPage();
        }
        return true;
      case key::kRight:
        if (firstColumn_ <= widest_) {
          firstColumn_ += 8;
          RedrawPage();
        }
        return true;
      case key::kUp:
        if (!atFirst_ && Step(-1) == -1) {
          if (cursorRow_ > 1) {
            --cursorRow_;
          } else {
            // The page scrolls down by one line.
            readPosition_ = current_.position;
            FillPage();
          }
        }
        return true;
      case key::kDown:
        if (!atLast_ && Step(1) == 1) {
          if (cursorRow_ < rows_) {
            ++cursorRow_;
          } else {
            // The page scrolls up by one line.
            readPosition_ = pageTop_ + lines_.RecordLengthAt(pageTop_);
            FillPage();
          }
        }
        return true;
      case key::kPgUp:
        if (pageTop_ > 1) PageUp();
        return true;
      case key::kPgDn:
        if (nextPage_ > 0) {
          if (Step(rows_) == 0) {
            // Nothing after this page gives a line after all.
            nextPage_ = 0;
          } else {
            readPosition_ = nextPage_;
            FillPage();
          }
        }
        return true;
      default:
        return false;
    }
  }

  void RedrawPage() {
    DrawHeading();
    readPosition_ = pageTop_;
    FillPage();
  }

  void PageUp() {
    Step(int32_t(-rows_));
    readPosition_ = pageTop_;
    for (int16_t i = 0; i < rows_; ++i) {
      LineRecord header;
      if (!lines_.ReadRecord(readPosition_, header)) break;
      if (header.previous <= 0) {
        // The page starts at the first line: the cursor goes to the current
        // line's row on it.
        readPosition_ = 1;
        cursorRow_ = RowFromFirstLine();
        break;
      }
      readPosition_ = header.previous;
    }
    FillPage();
  }

  // The current line's row on a page drawn from the first line.
  int16_t RowFromFirstLine() {
    int32_t position = 1;
    int16_t row = 1;
    while (position != current_.position && row < rows_) {
      const int32_t length = lines_.RecordLengthAt(position);
      if (length == 0) return 1;
      position += length;
      ++row;
    }
    return position == current_.position ? row : int16_t(1);
  }

  // Moves the current line by `steps` lines (backwards when negative) and
  // gives the steps made.
  int32_t Step(int32_t steps) {
    const int32_t count = std::abs(steps);
    int32_t made = 0;
    for (int32_t k = 1; k <= count; ++k) {
      const int32_t before = readPosition_;
      if (steps < 0) {
        if (current_.record.previous <= 0) {
          atFirst_ = true;
          break;
        }
        readPosition_ = current_.record.previous;
      }
      if (!NextLine()) {
        readPosition_ = before;
        break;
      }
      made = k;
      if (atLast_) break;
    }
    return steps < 0 ? -made : made;
  }

  // Makes the line at the read position current: read back from the line
  // file, or made from the data file past its end. False when no line came;
  // the current line then stays as it was.
  bool NextLine() {
    Line line;
    line.position = readPosition_;
    bool got = false;
    if (readPosition_ <= lines_.Size()) {
      // A damaged record ends the list there.
      got = lines_.ReadRecord(readPosition_, line.record);
      if (got) readPosition_ += int32_t(kLineHeaderSize) + int32_t(line.record.text.size());
    } else if (!dataDone_) {
      got = LineFromDataFile(line);
    }
    if (got) current_ = std::move(line);
    const bool lineFileEnd = !got || readPosition_ > lines_.Size();
    atFirst_ = current_.record.previous <= 0;
    atLast_ = lineFileEnd && dataDone_;
    return got;
  }

  // Reads the data file on to the next record that gives a line, appends the
  // line to the line file and makes it current.
  bool LineFromDataFile(Line& line) {
    DataLayer& data = browse_.data;
    if (!started_) {
      started_ = true;
      const int16_t status = FindByKey(data, fileId_, def_.key, startKey_, 1);
      if (!prefix_.empty()) prefixForm_ = KeyCollationForm(data, prefix_, fileId_);
      if (status != 0 || BeyondPrefix()) dataDone_ = true;
      if (status != 0 && !EndsTheList(status)) ShowReadFailure(status);
    }
    bool got = false;
    while (!dataDone_) {
      const std::string text(
          TrimTrailingBlanks(browse_.lookupLineText ? browse_.lookupLineText(lookup_) : ""));
      if (!text.empty()) {
        line.record.previous = lastWritten_;
        line.record.recordPosition = RecordPosition(data, fileId_, 0);
        line.record.text = text;
        line.position = lines_.Append(line.record);
        line.record.text.resize(std::min<std::size_t>(text.size(), 32767));
        lastWritten_ = line.position;
        readPosition_ = lines_.Size() + 1;
        got = true;
      }
      const int16_t status = SkipRecords(data, fileId_, 1);
      if (status == 0 && !BeyondPrefix() && !EscTyped()) {
        if (got) break;
        continue;
      }
      // End of the file, end of the prefix, the operator gave up waiting, or
      // a read that failed.
      dataDone_ = true;
      if (status != 0 && !EndsTheList(status)) ShowReadFailure(status);
    }
    return got;
  }

  void ShowReadFailure(int16_t status) {
    const std::string name = browse_.dataFileName ? browse_.dataFileName(fileId_) : std::string();
    const Language language = browse_.forms.session.Language;
    const std::string text = std::string(kReadFailure[language]) +
                             (name.empty() ? std::to_string(fileId_) : name) + " (" +
                             std::to_string(status) + ")" + kListCutShort[language];
    const int16_t depth = screen_.CurrentWindow.depth;
    ShowMessage(screen_, 12, text);
    screen_.console.Beep();
    WaitKey(browse_.forms.input);
    if (screen_.CurrentWindow.depth > depth) PopWindow(screen_);
  }

  // True when the current key no longer starts with the prefix, both in
  // collating form. An empty prefix takes in every key.
  bool BeyondPrefix() {
    if (prefix_.empty()) return false;
    const std::string key = CurrentKeyCollationForm(browse_.data, fileId_);
    return key.substr(0, prefixForm_.size()).compare(prefixForm_) > 0;
  }

  // A look at the keyboard without waiting. Esc is taken; any other key is
  // kept for the key waits, so an operator typing ahead loses nothing.
  bool EscTyped() {
    const std::optional<InputEvent> event = screen_.console.PollEvent();
    if (!event) return false;
    if (KeyCodeOf(*event) == key::kEsc) return true;
    if (typedAhead_.size() < kMaxTypedAhead) typedAhead_.push_back(*event);
    return false;
  }

  // Hands the next key typed while lines were being made to the key input.
  void DeliverTypedAhead() {
    Input& input = browse_.forms.input;
    if (typedAhead_.empty() || input.heldEvent) return;
    input.heldEvent = typedAhead_.front();
    typedAhead_.pop_front();
  }

  void FillPage() {
    const int32_t currentPosition = current_.position;
    pageTop_ = readPosition_;
    for (int16_t row = 1; row <= rows_; ++row) {
      if (!NextLine()) {
        // The list ends above this row.
        cursorRow_ = std::min(cursorRow_, std::max<int16_t>(1, int16_t(row - 1)));
        BlankRowsFrom(row);
        break;
      }
      DrawRow(row, current_.record.text);
      widest_ = std::max(widest_, int32_t(current_.record.text.size()) - width_);
      if (atLast_) {
        cursorRow_ = std::min(cursorRow_, row);
        BlankRowsFrom(int16_t(row + 1));
        break;
      }
    }
    nextPage_ = atLast_ ? 0 : readPosition_;
    // The current line is read again from the line file.
    readPosition_ = currentPosition;
    NextLine();
    // The corner marks follow the widest line drawn so far.
    DrawHeading();
  }

  void DrawRow(int16_t row, const std::string& text) {
    PlaceCursor(screen_, row, 1);
    WriteText(screen_, VisiblePart(text));
  }

  void BlankRowsFrom(int16_t row) {
    for (; row <= rows_; ++row) {
      PlaceCursor(screen_, row, 1);
      WriteText(screen_, std::string(std::size_t(width_), ' '));
    }
  }

  // The part of a text the window shows from its first column on, padded
  // with blanks to the window's width.
  std::string VisiblePart(const std::string& text) const {
    std::string part;
    const std::size_t from = std::size_t(firstColumn_ - 1);
    if (from < text.size()) part = text.substr(from, std::size_t(width_));
    part.resize(std::size_t(width_), ' ');
    return part;
  }

  void DrawHeading() {
    const std::string& heading = def_.heading;
    SetAttribute(screen_, "+n");
    PlaceCursor(screen_, 0, 0);
    std::string border;
    border += firstColumn_ == 1 ? kTopLeft : kMoreLeft;
    for (int32_t i = firstColumn_; i < firstColumn_ + width_; ++i) {
      const char c = std::size_t(i) <= heading.size() ? heading[std::size_t(i - 1)] : ' ';
      border += c == '_' ? ' ' : c == ' ' ? kDoubleLine : c;
    }
    const bool moreRight =
        firstColumn_ <= widest_ || int64_t(heading.size()) >= int64_t(firstColumn_) + width_;
    border += moreRight ? kMoreRight : kTopRight;
    WriteText(screen_, border);
    SetAttribute(screen_, "-");
  }

  Browse& browse_;
  Screen& screen_;
  const int16_t lookup_;
  const LookupDef def_;
  const int16_t fileId_;
  const int16_t rows_;   // lines per page
  const int16_t width_;  // visible columns
  std::string startKey_;
  std::string prefix_;
  std::string prefixForm_;
  LineFile lines_;
  std::deque<InputEvent> typedAhead_;

  Line current_;
  int32_t readPosition_ = 1;
  int16_t cursorRow_ = 1;    // the current line's row, 1..rows_
  int32_t firstColumn_ = 1;  // first text column shown: 1, 9, 17, ...
  int32_t widest_ = 0;       // largest (text length - width_) drawn so far
  int32_t pageTop_ = 1;
  int32_t nextPage_ = 0;
  int32_t lastWritten_ = 0;
  bool started_ = false;
  bool dataDone_;
  bool atFirst_ = true;
  bool atLast_ = false;
};

}  // namespace

int16_t BrowseLookup(Browse& browse, int16_t lookup) {
  Forms& forms = browse.forms;
  Screen& screen = forms.screen;
  if (!forms.tables.HasLookup(lookup)) return -1;
  // A copy: the filter page and a nested lookup read the tables too.
  const LookupDef def = forms.tables.Lookup(lookup);

  if (def.filterPage != 0 && RunForm(forms, def.filterPage) == key::kEsc) return -1;

  LookupStart start = browse.lookupStartKey ? browse.lookupStartKey(lookup) : LookupStart{};
  if (start.result != 0) return start.result;
  // A window that cannot hold a line chooses nothing.
  if (def.bottom - def.top - 1 < 1 || def.right - def.left - 1 < 1) return -1;

  const int16_t fileId = def.dataFile;
  if (fileId > 0) SetLockOptions(browse.data, fileId, "+d");
  SetAttribute(screen, "+n");
  const int16_t depth = screen.CurrentWindow.depth;
  PushWindow(screen, def.top, def.left, def.bottom, def.right);
  if (screen.CurrentWindow.depth == depth) {
    // Off the screen: nothing was opened, so nothing is closed.
    SetAttribute(screen, "-");
    if (fileId > 0) SetLockOptions(browse.data, fileId, "-");
    return -1;
  }
  DrawFrame(screen, 2);
  SetAttribute(screen, "h");
  using enum EditKeyCommand;
  ExitKeyTable& keys = forms.input.keys;
  SetEditKeys(keys, {kSave, kEmpty, kAdd},
              {key::kEnter, key::kEsc, key::kUp, key::kDown, key::kPgUp, key::kPgDn, key::kLeft,
               key::kRight});
  if (def.nestedLookup != 0) SetEditKeys(keys, {kAdd}, {key::kF4});

  LookupWindow window(browse, lookup, def, std::move(start.startKey), std::move(start.prefix));
  window.OpenLineFile();
  const KeyCode key = window.Run();

  int16_t result = -1;
  if (key == key::kEnter) {
    const LineRecord& chosen = window.Current().record;
    if (fileId == 0) {
      browse.LookupChoiceNumber = chosen.recordPosition;
      browse.LookupChoiceText = chosen.text;
      result = 0;
    } else if (chosen.recordPosition != 0 && fileId > 0) {
      // The chosen record into the file's record buffer, on the lookup's key.
      result = int16_t(RecordPosition(browse.data, fileId, chosen.recordPosition));
    }
  }
  window.CloseLineFile();

  if (key == key::kF4 && def.nestedLookup != 0) {
    result = BrowseLookup(browse, def.nestedLookup);
    if (result == 0 && forms.lookupTakeOver) forms.lookupTakeOver(def.nestedLookup, 0, 0);
  }

  SetEditKeys(keys, {kRestore});
  PopWindow(screen);
  SetAttribute(screen, "-");
  if (fileId > 0) SetLockOptions(browse.data, fileId, "-");
  return result;
}

void WireBrowseLookup(Browse& browse) {
  browse.forms.browseLookup = [&browse](int16_t lookup) { return BrowseLookup(browse, lookup); };
}

}  // namespace vur
