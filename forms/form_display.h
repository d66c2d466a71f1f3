// Drawing a form page, showing a field's stored value, and checking and
// storing what the operator typed into a field.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "forms/forms.h"

namespace vur {

// The menu title centred on screen row 1, then every label and every value.
void DrawPage(Forms& forms, int16_t page);

// The field's stored value (a choice field: its option's description) at its
// input area, in the colour in force. A masked field shows nothing.
void ShowField(Forms& forms, int16_t page, int16_t field);

// Stores the text into the field and shows it when it passes the field's
// check (1: numeric); false when the text is refused (nothing is stored).
// `key` is the key that ended the edit.
bool CheckField(Forms& forms, int16_t page, std::string_view text, int16_t field, KeyCode key);

// True when the text holds only digits and blanks, plus a decimal point when
// `options` holds "." and one leading sign when it holds "+" or "-".
bool IsNumericText(std::string_view text, std::string_view options);

// The description of the option whose code equals `value` exactly, or
// nothing when no code does.
std::optional<std::string_view> ChoiceDescription(std::string_view options, std::string_view value);

}  // namespace vur
