/*
 * Keeps the exit-key table that decides which keys end a field edit: SetEditKeys applies commands
 * in order to its key list, saved copy and echo mask, FindExitKey looks a key up, and ParseKeyList
 * turns the form file's text into a key list. Lookups go through FindEntry, so only the first
 * entry of a key counts.
 */
#include "input/exit_keys.h"

#include <algorithm>

namespace vur {
namespace {

// Reads a hexadecimal number up to the first byte that is not a hex digit;
// longer numbers keep their low 16 bits.
KeyCode HexItem(std::string_view item) {
  uint16_t value = 0;
  for (char c : item) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      break;
    // The cast wraps at 16 bits, so "12345" reads as 0x2345; an empty item reads as 0.
    value = uint16_t(value * 16 + digit);
  }
  return KeyCode(value);
}

ExitKeyList::const_iterator FindEntry(const ExitKeyList& keys, KeyCode key) {
  return std::find_if(keys.begin(), keys.end(), [key](const ExitKey& e) { return e.key == key; });
}

}  // namespace

void SetEditKeys(ExitKeyTable& table, std::initializer_list<EditKeyCommand> commands,
                 const ExitKeyList& keys) {
  for (EditKeyCommand command : commands) {
    switch (command) {
      case EditKeyCommand::kAdd:
        // Appended after existing entries, so an earlier entry for the same key still wins
        // lookups.
        table.keys.insert(table.keys.end(), keys.begin(), keys.end());
        break;
      case EditKeyCommand::kDelete:
        for (const ExitKey& k : keys) {
          const auto at = FindEntry(table.keys, k.key);
          if (at != table.keys.end()) table.keys.erase(at);
        }
        break;
      case EditKeyCommand::kEmpty:
        table.keys.clear();
        break;
      case EditKeyCommand::kSave:
        // Only one copy is kept: a second save while one exists leaves the first copy untouched.
        if (!table.saved) table.saved = table.keys;
        break;
      case EditKeyCommand::kRestore:
        if (table.saved) {
          table.keys = std::move(*table.saved);
          // Cleared after the move so the next save takes a fresh copy.
          table.saved.reset();
        }
        break;
      case EditKeyCommand::kMask:
        table.MaskChar = 'X';
        break;
      case EditKeyCommand::kShow:
        table.MaskChar = 0;
        break;
    }
  }
}

std::optional<KeyCode> FindExitKey(const ExitKeyTable& table, KeyCode key) {
  const auto at = FindEntry(table.keys, key);
  if (at == table.keys.end()) return std::nullopt;
  return at->returns;
}

ExitKeyList ParseKeyList(std::string_view text) {
  ExitKeyList keys;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view item = text.substr(pos, comma - pos);
    const std::size_t equals = item.find('=');
    const KeyCode code = HexItem(item.substr(0, equals));
    keys.push_back(equals == std::string_view::npos
                       ? ExitKey(code)
                       : ExitKey(code, HexItem(item.substr(equals + 1))));
    // Past a trailing comma pos equals the size and the loop ends, so "d," gives one key, while
    // ",d" gives code 0 then 0x0D.
    pos = comma + 1;
  }
  return keys;
}

}  // namespace vur
