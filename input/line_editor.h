// The line editor: edits one form field in place and returns the key that
// ended the edit. Plain fields are typed in insert or overwrite mode (the
// Insert toggle of the run), optionally masked and spread over several lines;
// choice fields step through the options of `Input::ChoiceList`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "input/input.h"

namespace vur {

// Where a field is edited: the window-relative place of its first cell (0:
// the cursor's row or column) and its cells per line (0: text length + 1).
struct EditPlace {
  int16_t row = 0;
  int16_t column = 0;
  int16_t width = 0;
};

// What an edit gives back: the text (same length as given), the cursor
// position (1-based), the key that ended the edit (a click outside the field
// as -(column * 100 + row) in screen coordinates), and the place as used.
struct EditResult {
  std::string text;
  int16_t position = 1;
  KeyCode key = 0;
  EditPlace place;
};

EditResult EditLine(Input& in, const EditPlace& place, std::string text, int16_t position);

// The option list of the next edit: "|S,S\xa1|N,No"; empty for a plain field.
void SetChoiceList(Input& in, std::string_view options);

}  // namespace vur
