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

// row, column: window-relative place of the field's first cell (0: the
// cursor's); width: cells per line (0: text length + 1); text keeps its length;
// position: 1-based cursor position in and out; key: the ending key, or a
// click outside the field as -(column * 100 + row) in screen coordinates.
void EditLine(Input& in, int16_t& row, int16_t& column, int16_t& width, std::string& text,
              int16_t& position, int16_t& key);

// The option list of the next edit: "|S,S\xa1|N,No"; empty for a plain field.
void SetChoiceList(Input& in, std::string_view options);

}  // namespace vur
