// The exit-key table: which keys end a field edit and which code each returns,
// and the editor's echo mask, set through a small command interpreter.
#pragma once

#include <string_view>

#include "input/input.h"

namespace vur {

// Applies each character of `commands` (case-insensitive) in turn:
//   A  add the items of `keys` ("1b", "d=4800": Enter returning Up)
//   D  delete the items' codes
//   E  empty the table
//   +  save the table (one level; a second save is ignored)
//   -  restore the saved table (nothing when none is saved)
//   H  mask the field with "X";  V  show the text again
// `keys` is a comma-separated list of hexadecimal codes; an empty item is 0.
void SetEditKeys(ExitKeyTable& table, std::string_view commands, std::string_view keys);

// Looks a key up in the table; on a hit `mapped` (when given) receives the
// code to return for it.
bool FindExitKey(const ExitKeyTable& table, KeyCode key, KeyCode* mapped = nullptr);

}  // namespace vur
