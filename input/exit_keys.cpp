#include "input/exit_keys.h"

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
    value = uint16_t(value * 16 + digit);
  }
  return KeyCode(value);
}

void AppendCode(std::string& codes, KeyCode code) {
  const uint16_t v = uint16_t(code);
  codes.push_back(char(v & 0xFF));
  codes.push_back(char(v >> 8));
}

// Byte offset of the entry holding `key`, or npos. A match that straddles two
// entries (odd offset) is skipped.
std::size_t FindEntry(const std::string& codes, KeyCode key) {
  const uint16_t v = uint16_t(key);
  const char pair[2] = {char(v & 0xFF), char(v >> 8)};
  const std::string_view needle(pair, 2);
  std::size_t at = codes.find(needle);
  while (at != std::string::npos && at % 2 != 0) at = codes.find(needle, at + 1);
  return at;
}

template <typename Fn>
void ForEachItem(std::string_view keys, Fn&& fn) {
  std::size_t pos = 0;
  while (pos < keys.size()) {
    std::size_t comma = keys.find(',', pos);
    if (comma == std::string_view::npos) comma = keys.size();
    fn(keys.substr(pos, comma - pos));
    pos = comma + 1;
  }
}

void AddKeys(ExitKeyTable& table, std::string_view keys) {
  ForEachItem(keys, [&](std::string_view item) {
    const std::size_t equals = item.find('=');
    const KeyCode code = HexItem(item.substr(0, equals));
    const KeyCode returned =
        equals == std::string_view::npos ? code : HexItem(item.substr(equals + 1));
    AppendCode(table.ExitKeys, code);
    AppendCode(table.ExitKeyMap, returned);
  });
}

void DeleteKeys(ExitKeyTable& table, std::string_view keys) {
  ForEachItem(keys, [&](std::string_view item) {
    const std::size_t at = FindEntry(table.ExitKeys, HexItem(item));
    if (at == std::string::npos) return;
    table.ExitKeys.erase(at, 2);
    if (at < table.ExitKeyMap.size()) table.ExitKeyMap.erase(at, 2);
  });
}

}  // namespace

void SetEditKeys(ExitKeyTable& table, std::string_view commands, std::string_view keys) {
  for (char command : commands) {
    switch (command) {
      case 'A':
      case 'a':
        AddKeys(table, keys);
        break;
      case 'D':
      case 'd':
        DeleteKeys(table, keys);
        break;
      case 'E':
      case 'e':
        table.ExitKeys.clear();
        table.ExitKeyMap.clear();
        break;
      case '+':
        if (table.SaveDepth == 0) {
          table.SavedExitKeys = table.ExitKeys;
          table.SavedExitKeyMap = table.ExitKeyMap;
          table.SaveDepth = 1;
        }
        break;
      case '-':
        if (table.SaveDepth == 1) {
          table.SaveDepth = 0;
          table.ExitKeys = std::move(table.SavedExitKeys);
          table.ExitKeyMap = std::move(table.SavedExitKeyMap);
          table.SavedExitKeys.clear();
          table.SavedExitKeyMap.clear();
        }
        break;
      case 'H':
      case 'h':
        table.MaskChar = 'X';
        break;
      case 'V':
      case 'v':
        table.MaskChar = 0;
        break;
      default:
        break;
    }
  }
}

bool FindExitKey(const ExitKeyTable& table, KeyCode key, KeyCode* mapped) {
  const std::size_t at = FindEntry(table.ExitKeys, key);
  if (at == std::string::npos) return false;
  if (mapped) {
    // The two strings run in parallel; a short map returns the key itself.
    if (at + 1 < table.ExitKeyMap.size())
      *mapped = KeyCode(uint16_t(uint8_t(table.ExitKeyMap[at]) |
                                 uint16_t(uint8_t(table.ExitKeyMap[at + 1])) << 8));
    else
      *mapped = key;
  }
  return true;
}

}  // namespace vur
