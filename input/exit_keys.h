// The exit-key table: which keys end a field edit and which code each returns,
// and the editor's echo mask, set through a small set of commands.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

#include "input/input.h"

namespace vur {

enum class EditKeyCommand : char {
  kAdd = 'A',      // append the listed keys (a key listed twice: the first wins)
  kDelete = 'D',   // remove the first entry of each listed key
  kEmpty = 'E',    // no table: every key the editor does not handle ends the edit
  kSave = '+',     // keep a copy (saves nest, one per screen open)
  kRestore = '-',  // put the latest copy back (nothing when none is kept)
  kMask = 'H',     // the editor shows "X" for every character
  kShow = 'V',     // the editor shows the text again
};

// Applies the commands in order; those that take keys take `keys`.
void SetEditKeys(ExitKeyTable& table, std::initializer_list<EditKeyCommand> commands,
                 const ExitKeyList& keys = {});

// The code an edit ending with `key` returns, when the table lists the key.
std::optional<KeyCode> FindExitKey(const ExitKeyTable& table, KeyCode key);

// A key list in the text form the form file keeps: comma-separated
// hexadecimal codes, "d=4800" for Enter returning Up; an empty item is code 0
// and an item is read up to its first character that is not a hex digit.
ExitKeyList ParseKeyList(std::string_view text);

}  // namespace vur
