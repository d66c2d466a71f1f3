#include "input/line_editor.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "input/exit_keys.h"
#include "input/key_input.h"
#include "screen/text_utils.h"

namespace vur {
namespace {

constexpr char kLeftMark = '\x11';   // shown as U+25C4
constexpr char kRightMark = '\x10';  // shown as U+25BA

struct ChoiceOption {
  std::string code;
  std::string description;
};

// Options are "|" + code + "," + description; an option without a comma is
// all code. Text before the first "|" belongs to no option.
std::vector<ChoiceOption> ParseChoices(std::string_view list) {
  std::vector<ChoiceOption> options;
  std::size_t bar = list.find('|');
  while (bar != std::string_view::npos) {
    std::size_t next = list.find('|', bar + 1);
    std::string_view option = list.substr(
        bar + 1, next == std::string_view::npos ? std::string_view::npos : next - bar - 1);
    const std::size_t comma = option.find(',');
    if (comma == std::string_view::npos)
      options.push_back({std::string(option), {}});
    else
      options.push_back(
          {std::string(option.substr(0, comma)), std::string(option.substr(comma + 1))});
    bar = next;
  }
  return options;
}

// The text left-justified and padded with blanks, or cut, to `length`.
std::string FitTo(std::string_view text, std::size_t length) {
  std::string out(text.substr(0, std::min(text.size(), length)));
  out.resize(length, ' ');
  return out;
}

bool IsWordDelimiter(char c) {
  return c == ' ' || c == ',' || c == '.' || c == ';' || c == ':';
}

bool IsPrintable(int key, bool choice) {
  return (key >= (choice ? 33 : 32) && key <= 126) || (key >= 128 && key <= 254);
}

int TrimmedLength(const std::string& text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string::npos ? 0 : int(last) + 1;
}

std::string Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// One edit of one field. Positions are 1-based as the suite counts them.
class FieldEdit {
 public:
  FieldEdit(Input& in, int row, int column, int width, std::string& text, int position)
      : in_(in), screen_(in.screen), console_(in.screen.console), text_(text) {
    // Worked in plain ints; the field sizes of the suite fit 16 bits.
    length_ = int(text.size());
    end_ = length_ + 1;
    row_ = row != 0 ? row : console_.CursorRow() - WindowFirstRow(screen_) + 1;
    column_ = column != 0 ? column : console_.CursorColumn() - WindowFirstColumn(screen_) + 1;
    position_ = std::clamp(position, 1, end_);
    width_ = width > 0 ? width : end_;
    options_ = ParseChoices(in.ChoiceList);
    choice_ = !options_.empty();
  }

  int row() const { return row_; }
  int column() const { return column_; }
  int width() const { return width_; }
  int position() const { return position_; }

  KeyCode Run() {
    if (choice_) PrepareChoice();
    SetAttribute(screen_, "u");
    KeyCode key = 0;
    for (;;) {
      Place(0, 0);
      redraw_ = true;
      key = EditUntilEndingKey();
      key = TranslateEndingKey(key);
      const ExitKeyTable& table = in_.keys;
      if (table.keys.empty()) break;
      if (const std::optional<KeyCode> mapped = FindExitKey(table, key)) {
        key = *mapped;
        break;
      }
      if (key < 0) break;
      // Not an exit key of this screen: dropped, and the edit goes on.
    }
    SetAttribute(screen_, "h");
    if (choice_) {
      Place(0, -1);
      WriteText(screen_, " ");
      Place(0, widest_);
      WriteText(screen_, " ");
    }
    Place(0, 0);
    return key;
  }

 private:
  void Place(int line, int cell) {
    PlaceCursor(screen_, int16_t(row_ + line), int16_t(column_ + cell));
  }

  void PrepareChoice() {
    current_ = 0;
    for (std::size_t i = 0; i < options_.size(); ++i) {
      widest_ = std::max(widest_, int(options_[i].description.size()));
      // The editor stores a code padded to the field's length, so that is the
      // form it is recognised in again.
      if (FitTo(options_[i].code, std::size_t(length_)) == text_) current_ = i;
    }
    Place(0, -1);
    WriteText(screen_, std::string(1, kLeftMark));
    Place(0, widest_);
    WriteText(screen_, std::string(1, kRightMark));
  }

  void Draw() {
    const uint8_t mask = in_.keys.MaskChar;
    if (choice_) text_ = FitTo(options_[current_].code, std::size_t(length_));
    if (choice_ && mask == 0) {
      Place(0, 0);
      WriteText(screen_, FitTo(options_[current_].description, std::size_t(widest_)));
    } else {
      for (int i = 0; 1 + i * width_ <= length_; ++i) {
        Place(i, 0);
        if (mask != 0)
          WriteText(screen_, std::string(std::size_t(width_ - 1), char(mask)));
        else
          WriteText(screen_,
                    std::string_view(text_).substr(std::size_t(i * width_), std::size_t(width_)));
      }
    }
    redraw_ = false;
  }

  // Line and cell of the cursor; at the end of a text that fills its last
  // line the cursor stands just after that line, not at a new one.
  void CursorCell(int& line, int& cell) const {
    line = (position_ - 1) / width_;
    cell = (position_ - 1) % width_;
    if (position_ == end_ && cell == 0 && line > 0) {
      --line;
      cell = width_;
    }
  }

  void ShowCursor(bool insert) {
    if (choice_) {
      console_.SetCursorSize(0);
      return;
    }
    int line, cell;
    CursorCell(line, cell);
    Place(line, cell);
    console_.SetCursorSize(insert ? 50 : 100);
  }

  // Steps 5 to 12: edits until a key that is not handled here arrives.
  KeyCode EditUntilEndingKey() {
    for (;;) {
      if (redraw_) Draw();
      ShowCursor(in_.platform.insertMode);
      KeyCode key = WaitForKey();
      console_.SetCursorSize(0);
      if (key < 0 && !ClickInside(key)) return key;
      if (choice_ ? ChoiceKey(key) : PlainKey(key)) return key;
    }
  }

  KeyCode WaitForKey() {
    for (;;) {
      const auto [key, button, mouseRow, mouseColumn] = ReadInputEvent(in_);
      if (key == key::kInsert) {
        const bool insert = !in_.platform.insertMode;
        in_.platform.insertMode = insert;
        if (!choice_) console_.SetCursorSize(insert ? 50 : 100);
        continue;
      }
      if (key != 0) return key;
      if (button != 0) return KeyCode(-(int(mouseColumn) * 100 + int(mouseRow)));
    }
  }

  // A click inside the field moves the cursor (or steps the options on the
  // arrow marks) and becomes a key handled here; false when it is outside.
  bool ClickInside(KeyCode& key) {
    const int code = -int(key);
    const int clickRow = code % 100;
    const int clickColumn = code / 100;
    const int firstRow = WindowFirstRow(screen_) + row_ - 1;
    const int firstColumn = WindowFirstColumn(screen_) + column_ - 1;
    if (choice_) {
      if (clickRow != firstRow || clickColumn < firstColumn - 1 ||
          clickColumn > firstColumn + widest_)
        return false;
      if (clickColumn == firstColumn - 1)
        key = key::kLeft;
      else if (clickColumn == firstColumn + widest_)
        key = key::kRight;
      else
        key = 0;
      return true;
    }
    // A line wider than the text still counts as one row.
    const int rows = std::max(1, end_ / width_);
    if (clickRow < firstRow || clickRow >= firstRow + rows || clickColumn < firstColumn ||
        clickColumn >= firstColumn + width_)
      return false;
    position_ = std::min(end_, width_ * (clickRow - firstRow) + (clickColumn - firstColumn) + 1);
    key = 0;
    return true;
  }

  // Home and End move the cursor the same way in both kinds of field (in a
  // choice field nothing shows it). True when the key was one of them.
  bool MoveToAnEnd(KeyCode key) {
    if (key == key::kHome)
      position_ = 1;
    else if (key == key::kEnd)
      position_ = TrimmedLength(text_) + 1;
    else
      return false;
    return true;
  }

  // Returns true when the key ends the edit.
  bool PlainKey(KeyCode key) {
    if (IsPrintable(key, false)) {
      TypeCharacter(char(key));
      return false;
    }
    if (MoveToAnEnd(key)) return false;
    switch (key) {
      case 0:
        return false;
      case key::kLeft:
        position_ = std::max(1, position_ - 1);
        return false;
      case key::kRight:
        position_ = std::min(end_, position_ + 1);
        return false;
      case key::kBackspace:
        if (position_ >= 2) {
          --position_;
          DeleteAtCursor();
        }
        return false;
      case key::kCtrlHome:
      case key::kCtrlY:
        text_.assign(std::size_t(length_), ' ');
        position_ = 1;
        redraw_ = true;
        return false;
      case key::kDelete:
        if (position_ < end_) DeleteAtCursor();
        return false;
      case key::kUp:
      case key::kShiftTab:
        if (position_ <= width_) return true;
        position_ -= width_;
        return false;
      case key::kDown:
        if (position_ + width_ > end_) return true;
        position_ += width_;
        return false;
      case key::kCtrlLeft:
        if (position_ < 2) return true;
        WordLeft();
        return false;
      case key::kCtrlRight:
        if (position_ >= end_) return true;
        WordRight();
        return false;
      case key::kCtrlC:
        in_.platform.clipboard.Put(Trim(text_));
        return false;
      case key::kCtrlV:
        Paste();
        return false;
      default:
        return true;
    }
  }

  bool ChoiceKey(KeyCode key) {
    if (IsPrintable(key, true)) {
      FirstLetterSearch(char(key));
      return false;
    }
    if (MoveToAnEnd(key)) return false;
    const std::size_t count = options_.size();
    switch (key) {
      case 0:
      case key::kBackspace:
      case key::kCtrlHome:
      case key::kCtrlY:
      case key::kDelete:
      case key::kCtrlV:
        return false;
      case ' ':
      case key::kRight:
        current_ = (current_ + 1) % count;
        redraw_ = true;
        return false;
      case key::kLeft:
        current_ = (current_ + count - 1) % count;
        redraw_ = true;
        return false;
      case key::kCtrlC:
        in_.platform.clipboard.Put(options_[current_].description);
        return false;
      default:
        return true;
    }
  }

  void TypeCharacter(char c) {
    if (position_ == end_) return;
    const std::size_t at = std::size_t(position_ - 1);
    if (in_.platform.insertMode) {
      // Insert only while the last byte is free to be pushed out.
      if (text_.back() != ' ') return;
      text_.insert(at, 1, c);
      text_.pop_back();
      redraw_ = true;
    } else {
      text_[at] = c;
      if (in_.keys.MaskChar == 0) {
        int line, cell;
        CursorCell(line, cell);
        Place(line, cell);
        WriteText(screen_, std::string(1, c));
      }
    }
    ++position_;
  }

  void DeleteAtCursor() {
    text_.erase(std::size_t(position_ - 1), 1);
    text_.push_back(' ');
    redraw_ = true;
  }

  // To the first byte of the next word, or the end.
  void WordRight() {
    bool previousDelimiter = IsWordDelimiter(text_[std::size_t(position_ - 1)]);
    for (int p = position_ + 1; p <= length_; ++p) {
      const bool delimiter = IsWordDelimiter(text_[std::size_t(p - 1)]);
      if (previousDelimiter && !delimiter) {
        position_ = p;
        return;
      }
      previousDelimiter = delimiter;
    }
    position_ = end_;
  }

  // To the first byte of the current or previous word, or the start.
  void WordLeft() {
    bool previousWord = !IsWordDelimiter(text_[std::size_t(position_ - 2)]);
    for (int l = position_ - 1; l >= 1; --l) {
      const bool word = !IsWordDelimiter(text_[std::size_t(l - 1)]);
      if (previousWord && !word) {
        position_ = l + 1;
        return;
      }
      previousWord = word;
    }
    position_ = 1;
  }

  void Paste() {
    const std::string clip = in_.platform.clipboard.Get();
    if (clip.empty()) return;
    std::string clean;
    for (char c : clip) {
      const uint8_t b = uint8_t(c);
      if (b >= 32 && b != 127 && b != 255) clean.push_back(c);
    }
    clean = Trim(clean);
    const std::size_t at = std::size_t(position_ - 1);
    const std::size_t room = std::size_t(length_) - std::min(at, std::size_t(length_));
    text_.replace(at, std::min(room, clean.size()), clean.substr(0, room));
    redraw_ = true;
  }

  void FirstLetterSearch(char typed) {
    const char wanted = FoldText(std::string(1, typed), /*plainLetters=*/true)[0];
    const std::size_t count = options_.size();
    // After the current option to the end, then once more from the first.
    for (std::size_t step = 1; step <= 2 * count - current_ - 1; ++step) {
      const std::size_t i = (current_ + step) % count;
      const std::string& description = options_[i].description;
      if (description.empty()) continue;
      if (FoldText(description.substr(0, 1), /*plainLetters=*/true)[0] == wanted) {
        current_ = i;
        redraw_ = true;
        return;
      }
    }
  }

  // One rule at most: the back-tab is Up, Tab is Enter, Enter is End where
  // the screen lists End, and closing a window with Ctrl/Alt+F4 is Esc.
  KeyCode TranslateEndingKey(KeyCode code) const {
    switch (code) {
      case key::kShiftTab:
        return key::kUp;
      case key::kTab:
        return key::kEnter;
      case key::kEnter:
        return FindExitKey(in_.keys, key::kEnd).has_value() ? key::kEnd : code;
      case key::kCtrlF4:
      case key::kAltF4:
        return key::kEsc;
      default:
        return code;
    }
  }

  Input& in_;
  Screen& screen_;
  Console& console_;
  std::string& text_;
  int length_ = 0, end_ = 1;
  int row_ = 0, column_ = 0, width_ = 1, position_ = 1;
  bool choice_ = false;
  std::vector<ChoiceOption> options_;
  std::size_t current_ = 0;
  int widest_ = 0;
  bool redraw_ = true;
};

}  // namespace

EditResult EditLine(Input& in, const EditPlace& place, std::string text, int16_t position) {
  FieldEdit edit(in, place.row, place.column, place.width, text, position);
  const KeyCode key = edit.Run();
  return {std::move(text),
          int16_t(edit.position()),
          key,
          {int16_t(edit.row()), int16_t(edit.column()), int16_t(edit.width())}};
}

void SetChoiceList(Input& in, std::string_view options) {
  in.ChoiceList = std::string(options);
}

}  // namespace vur
