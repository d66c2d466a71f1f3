// Drawing a form page, showing a field's stored value, and checking and
// storing what the operator typed into a field.
#pragma once

#include <cstdint>
#include <string_view>

#include "forms/forms.h"

namespace vur {

// The menu title centred on screen row 1, then every label and every value.
void DrawPage(Forms& forms, int16_t page);

// The field's stored value (a choice field: its option's description) at its
// input area, in the colour in force. A masked field shows nothing.
void ShowField(Forms& forms, int16_t page, int16_t field);

// Stores the text into the field and shows it when it passes the field's
// check (1: numeric); returns 0 then, non-zero when refused. `key` is the key
// that ended the edit.
int16_t CheckField(Forms& forms, int16_t page, std::string_view text, int16_t field, int16_t key);

// 0 when the text holds only digits and blanks, plus a decimal point when
// `options` holds "." and one leading sign when it holds "+" or "-"; -1 otherwise.
int16_t IsNumericText(std::string_view text, std::string_view options);

// The description of the option whose code equals `value` exactly, or
// nothing when no code does.
bool ChoiceDescription(std::string_view options, std::string_view value,
                       std::string_view& description);

}  // namespace vur
