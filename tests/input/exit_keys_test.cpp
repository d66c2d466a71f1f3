#include "input/exit_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace vur {
namespace {

std::vector<KeyCode> Codes(const std::string& bytes) {
  std::vector<KeyCode> out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    out.push_back(KeyCode(uint16_t(uint8_t(bytes[i]) | uint16_t(uint8_t(bytes[i + 1])) << 8)));
  return out;
}

TEST(SetEditKeys, AddReadsItemsAndReplacements) {
  struct Case {
    const char* commands;
    const char* keys;
    std::vector<KeyCode> exitKeys;
    std::vector<KeyCode> exitMap;
  } cases[] = {
      {"+ea", "1b,d=4800", {27, 13}, {27, 18432}},
      {"a", ",3b00", {0, 15104}, {0, 15104}},
      {"A",
       "4d00,4b00,5000,4800,5100,4900,4700,4f00,2100,1b",
       {19712, 19200, 20480, 18432, 20736, 18688, 18176, 20224, 8448, 27},
       {19712, 19200, 20480, 18432, 20736, 18688, 18176, 20224, 8448, 27}},
      {"a", "", {}, {}},
      {"a", "1b,", {27}, {27}},
      {"a", "4D00x,zz,d=", {19712, 0, 13}, {19712, 0, 0}},
      {"a", "1b,1b=d", {27, 27}, {27, 13}},
      // Above the listed range the low 16 bits are kept: F11.
      {"a", "8500", {KeyCode(0x8500)}, {KeyCode(0x8500)}},
      {"?a!", "d", {13}, {13}},
  };
  for (const auto& c : cases) {
    ExitKeyTable table;
    SetEditKeys(table, c.commands, c.keys);
    EXPECT_EQ(Codes(table.ExitKeys), c.exitKeys) << c.commands << " " << c.keys;
    EXPECT_EQ(Codes(table.ExitKeyMap), c.exitMap) << c.commands << " " << c.keys;
  }
}

TEST(SetEditKeys, FirstEntryOfADuplicateWins) {
  ExitKeyTable table;
  SetEditKeys(table, "a", "1b=d,1b");
  KeyCode mapped = 0;
  ASSERT_TRUE(FindExitKey(table, 27, &mapped));
  EXPECT_EQ(mapped, 13);
  EXPECT_FALSE(FindExitKey(table, 13, &mapped));
}

TEST(SetEditKeys, SearchSkipsMatchesAcrossTwoEntries) {
  // Entries 0x1200 and 0x0034 hold the bytes 00 12 34 00: the pair 12 34
  // (0x3412) appears straddling them and must not count.
  ExitKeyTable table;
  SetEditKeys(table, "a", "1200,34");
  EXPECT_FALSE(FindExitKey(table, 0x3412));
  SetEditKeys(table, "a", "3412=1");
  KeyCode mapped = 0;
  ASSERT_TRUE(FindExitKey(table, 0x3412, &mapped));
  EXPECT_EQ(mapped, 1);
  SetEditKeys(table, "d", "3412");
  EXPECT_EQ(Codes(table.ExitKeys), (std::vector<KeyCode>{0x1200, 0x34}));
  EXPECT_EQ(Codes(table.ExitKeyMap), (std::vector<KeyCode>{0x1200, 0x34}));
}

TEST(SetEditKeys, DeleteRemovesTheEntryAndItsReplacement) {
  ExitKeyTable table;
  SetEditKeys(table, "a", "d,1b=4800,5000");
  SetEditKeys(table, "D", "1b,3b00");  // 3b00 is not there: nothing
  EXPECT_EQ(Codes(table.ExitKeys), (std::vector<KeyCode>{13, 20480}));
  EXPECT_EQ(Codes(table.ExitKeyMap), (std::vector<KeyCode>{13, 20480}));
  SetEditKeys(table, "e", "");
  EXPECT_TRUE(table.ExitKeys.empty());
  EXPECT_TRUE(table.ExitKeyMap.empty());
}

TEST(SetEditKeys, OneSaveLevel) {
  ExitKeyTable table;
  SetEditKeys(table, "-", "");  // nothing saved: unchanged
  SetEditKeys(table, "a", "d");
  SetEditKeys(table, "-", "");
  EXPECT_EQ(Codes(table.ExitKeys), (std::vector<KeyCode>{13}));

  SetEditKeys(table, "+ea", "1b");
  EXPECT_EQ(table.SaveDepth, 1);
  // A pop-up inside finds the slot taken: its save is ignored and its
  // restore brings back the outer screen's saved table.
  SetEditKeys(table, "+e", "");
  EXPECT_TRUE(table.ExitKeys.empty());
  SetEditKeys(table, "-", "");
  EXPECT_EQ(Codes(table.ExitKeys), (std::vector<KeyCode>{13}));
  EXPECT_EQ(table.SaveDepth, 0);
  EXPECT_TRUE(table.SavedExitKeys.empty());
  SetEditKeys(table, "-", "");
  EXPECT_EQ(Codes(table.ExitKeys), (std::vector<KeyCode>{13}));
}

TEST(SetEditKeys, MaskCommandsLeaveTheKeysAlone) {
  ExitKeyTable table;
  SetEditKeys(table, "a", "d");
  SetEditKeys(table, "h", "1b");
  EXPECT_EQ(table.MaskChar, 'X');
  SetEditKeys(table, "V", "1b");
  EXPECT_EQ(table.MaskChar, 0);
  SetEditKeys(table, "H", "");
  EXPECT_EQ(table.MaskChar, 'X');
  EXPECT_EQ(Codes(table.ExitKeys), (std::vector<KeyCode>{13}));
}

}  // namespace
}  // namespace vur
