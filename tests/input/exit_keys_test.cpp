#include "input/exit_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace vur {
namespace {

using enum EditKeyCommand;

TEST(ParseKeyList, ReadsItemsAndReplacements) {
  struct Case {
    const char* text;
    ExitKeyList keys;
  } cases[] = {
      {"1b,d=4800", {27, {13, 18432}}},
      {",3b00", {0, 15104}},
      {"4d00,4b00,5000,4800,5100,4900,4700,4f00,2100,1b",
       {19712, 19200, 20480, 18432, 20736, 18688, 18176, 20224, 8448, 27}},
      {"", {}},
      {"1b,", {27}},
      {"4D00x,zz,d=", {19712, 0, {13, 0}}},
      {"1b,1b=d", {27, {27, 13}}},
      // Above the listed range the low 16 bits are kept: F11.
      {"8500", {KeyCode(0x8500)}},
      {"18500", {KeyCode(0x8500)}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseKeyList(c.text), c.keys) << c.text;
}

TEST(SetEditKeys, FirstEntryOfADuplicateWins) {
  ExitKeyTable table;
  SetEditKeys(table, {kAdd}, {{27, 13}, 27});
  EXPECT_EQ(FindExitKey(table, 27), 13);
  EXPECT_EQ(FindExitKey(table, 13), std::nullopt);
}

TEST(SetEditKeys, EntriesAreWholeKeys) {
  // Entries 0x1200 and 0x0034: 0x3412 is not among them, however they are
  // laid out in memory.
  ExitKeyTable table;
  SetEditKeys(table, {kAdd}, {0x1200, 0x34});
  EXPECT_EQ(FindExitKey(table, 0x3412), std::nullopt);
  SetEditKeys(table, {kAdd}, {{0x3412, 1}});
  EXPECT_EQ(FindExitKey(table, 0x3412), 1);
  SetEditKeys(table, {kDelete}, {0x3412});
  EXPECT_EQ(table.keys, (ExitKeyList{0x1200, 0x34}));
}

TEST(SetEditKeys, DeleteRemovesTheEntryAndItsReplacement) {
  ExitKeyTable table;
  SetEditKeys(table, {kAdd}, {13, {27, 18432}, 20480});
  SetEditKeys(table, {kDelete}, {27, 15104});  // 15104 is not there: nothing
  EXPECT_EQ(table.keys, (ExitKeyList{13, 20480}));
  SetEditKeys(table, {kEmpty});
  EXPECT_TRUE(table.keys.empty());
}

TEST(SetEditKeys, OneSaveLevel) {
  ExitKeyTable table;
  SetEditKeys(table, {kRestore});  // nothing saved: unchanged
  SetEditKeys(table, {kAdd}, {13});
  SetEditKeys(table, {kRestore});
  EXPECT_EQ(table.keys, ExitKeyList{13});

  SetEditKeys(table, {kSave, kEmpty, kAdd}, {27});
  EXPECT_TRUE(table.saved);
  EXPECT_EQ(table.keys, ExitKeyList{27});
  // A pop-up inside finds the slot taken: its save is ignored and its
  // restore brings back the outer screen's saved table.
  SetEditKeys(table, {kSave, kEmpty});
  EXPECT_TRUE(table.keys.empty());
  SetEditKeys(table, {kRestore});
  EXPECT_EQ(table.keys, ExitKeyList{13});
  EXPECT_FALSE(table.saved);
  SetEditKeys(table, {kRestore});
  EXPECT_EQ(table.keys, ExitKeyList{13});
}

TEST(SetEditKeys, MaskCommandsLeaveTheKeysAlone) {
  ExitKeyTable table;
  SetEditKeys(table, {kAdd}, {13});
  SetEditKeys(table, {kMask}, {27});
  EXPECT_EQ(table.MaskChar, 'X');
  SetEditKeys(table, {kShow}, {27});
  EXPECT_EQ(table.MaskChar, 0);
  EXPECT_EQ(table.keys, ExitKeyList{13});
}

}  // namespace
}  // namespace vur
