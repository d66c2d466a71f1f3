/*
 * Draws a form page and its stored field values, and takes typed text into a field. DrawPage
 * writes the title, then every label in the normal attribute, then calls ShowField for each field
 * in the highlighted one. CheckField validates text with IsNumericText, stores it and redraws it
 * through ShowField. ShowField turns a choice field's code into its description through
 * ChoiceDescription.
 */
#include "forms/form_display.h"

#include <cmath>
#include <string>

namespace vur {
namespace {

int16_t InputColumn(const FormField& field) {
  return int16_t(field.column + int16_t(field.label.size()));
}

}  // namespace

void DrawPage(Forms& forms, int16_t page) {
  if (!forms.tables.HasPage(page)) return;
  Screen& screen = forms.screen;
  const std::string& title = forms.session.MenuTitle;
  SetAttribute(screen, "rh");
  // Centred on column 41, halves rounded to even as the suite always did.
  const double column = std::nearbyint(41.0 - double(title.size()) / 2.0);
  // nearbyint follows the current rounding mode, round-to-nearest-even by default: a 20-character
  // title starts at 41 - 10 = 31, and a 21-character one gives 30.5, which rounds to 30.
  screen.console.SetCursor(1, int16_t(column));
  WriteText(screen, title);

  const int16_t count = forms.tables.Page(page).fieldCount;
  SetAttribute(screen, "n");
  for (int16_t f = 1; f <= count; ++f) {
    const FormField& field = forms.tables.Field(page, f);
    PlaceCursor(screen, field.row, field.column);
    WriteText(screen, field.label);
  }
  SetAttribute(screen, "h");
  for (int16_t f = 1; f <= count; ++f) ShowField(forms, page, f);
}

std::optional<std::string_view> ChoiceDescription(std::string_view options,
                                                  std::string_view value) {
  std::size_t bar = options.find('|');
  while (bar != std::string_view::npos) {
    const std::size_t next = options.find('|', bar + 1);
    const std::string_view option = options.substr(
        bar + 1, next == std::string_view::npos ? std::string_view::npos : next - bar - 1);
    const std::size_t comma = option.find(',');
    const std::string_view code = option.substr(0, comma);
    // Each entry follows a "|": with "|A,First|B,Second" and value "B" the second entry matches
    // and "Second" comes back. An entry without a comma matches on its whole text and gives an
    // empty description, which is not the same as nullopt (no match).
    if (code == value)
      return comma == std::string_view::npos ? std::string_view() : option.substr(comma + 1);
    bar = next;
  }
  return std::nullopt;
}

void ShowField(Forms& forms, int16_t page, int16_t field) {
  if (!forms.tables.HasField(page, field)) return;
  Screen& screen = forms.screen;
  const FormField& f = forms.tables.Field(page, field);
  PlaceCursor(screen, f.row, InputColumn(f));
  if (f.flags & field_flag::kMasked) return;

  if (!f.options.empty()) {
    const std::optional<std::string_view> description = ChoiceDescription(f.options, f.value);
    if (!description) return;
    // The description is cut or blank-padded to length plus trailing width, so a short one fully
    // covers a longer one shown before.
    std::string shown(description->substr(0, std::size_t(f.length + f.trailingWidth)));
    shown.resize(std::size_t(f.length + f.trailingWidth), ' ');
    WriteText(screen, shown);
    return;
  }
  if (f.lineWidth <= 0) {
    WriteText(screen, f.value);
    return;
  }
  // A value spread over lines: each piece one row lower, at the same column.
  const std::size_t width = std::size_t(f.lineWidth);
  int16_t row = f.row;
  // With lineWidth 10 and a 25-character value, pieces of 10, 10 and 5 characters go to row, row+1
  // and row+2.
  for (std::size_t offset = 0; offset < f.value.size(); offset += width, ++row) {
    PlaceCursor(screen, row, InputColumn(f));
    WriteText(screen, std::string_view(f.value).substr(offset, width));
  }
}

bool CheckField(Forms& forms, int16_t page, std::string_view text, int16_t field, KeyCode /*key*/) {
  if (!forms.tables.HasField(page, field)) return false;
  FormField& f = forms.tables.Field(page, field);
  // IsNumericText gets no options here, so only digits and blanks pass; any other check value
  // stores the text unchecked.
  if (f.check == 1 && !IsNumericText(text, "")) return false;
  StoreFieldValue(f, text);
  ShowField(forms, page, field);
  return true;
}

bool IsNumericText(std::string_view text, std::string_view options) {
  // Each allowance is used up once taken, and a digit or point ends the sign's: with options "+.",
  // "-12.5" passes while "1-2" and "1.2.3" fail.
  bool decimalAllowed = options.find('.') != std::string_view::npos;
  bool signAllowed = options.find_first_of("+-") != std::string_view::npos;
  bool error = false;
  for (char c : text) {
    if (c == '+' || c == '-') {
      if (!signAllowed) error = true;
      signAllowed = false;
    } else if (c == '.') {
      if (!decimalAllowed) error = true;
      decimalAllowed = false;
      signAllowed = false;
    } else if (c >= '0' && c <= '9') {
      signAllowed = false;
    } else if (c != ' ') {
      error = true;
    }
  }
  return !error;
}

}  // namespace vur
