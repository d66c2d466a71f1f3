/*
 * Checks how ReadInputEvent and WaitKey turn fake console events into key codes. It covers keypad
 * entry with left Alt, modifier combinations, queued PendingKeys, the calculator and calendar hot
 * keys, and when mouse input is on. Each case builds its own InputRig, pushes events, text and
 * probe actions into its console, and reads them in order. Starved checks confirm that no read
 * went past what was queued.
 */
#include "input/key_input.h"

#include <gtest/gtest.h>

#include "input/exit_keys.h"
#include "input_rig.h"

namespace vur {
namespace {

using test::InputRig;

// Keeps only the key code, for tests that ignore button and position.
KeyCode Read(InputRig& rig) {
  return ReadInputEvent(rig.in).key;
}

// Digits typed with left Alt held build a decimal number, and its value modulo 256 is the
// character. From the table: 3 2 1 gives 321 − 256 = 65, and five 9s give 99999 − 390 × 256 = 159.
// An Alt event with code 0 between digits does not end the entry.
TEST(KeyInput, AltKeypadEntersACharacterModulo256) {
  const uint16_t alt = kLeftAlt;
  struct Case {
    const char* name;
    std::vector<InputEvent> events;
    KeyCode want;
  } cases[] = {
      {"1 6 4",
       {InputEvent::Extended(0x4F, alt), InputEvent::Extended(0x4D, alt),
        InputEvent::Extended(0x4B, alt)},
       164},
      {"3 2 1 wraps",
       {InputEvent::Extended(0x51, alt), InputEvent::Extended(0x50, alt),
        InputEvent::Extended(0x4F, alt)},
       65},
      {"0 6 5 with empty events between",
       {InputEvent::Extended(0x52, alt), InputEvent::Extended(0, alt),
        InputEvent::Extended(0x4D, alt), InputEvent::Extended(0x4C, alt)},
       65},
      {"9 9 9 9 9 stays in range", std::vector<InputEvent>(5, InputEvent::Extended(0x49, alt)),
       KeyCode(99999 % 256)},
      {"7 8", {InputEvent::Extended(0x47, alt), InputEvent::Extended(0x48, alt)}, 78},
  };
  for (const auto& c : cases) {
    InputRig rig;
    for (const auto& e : c.events) rig.console.Push(e);
    rig.console.PushText("q");  // ends the entry and must not be lost
    EXPECT_EQ(Read(rig), c.want) << c.name;
    EXPECT_EQ(Read(rig), 'q') << c.name;
    EXPECT_FALSE(rig.console.Starved()) << c.name;
  }
}

// An all-zero key event, the release of Alt, also ends the entry. The 6 and 5 already typed give
// 65, and the q after it still arrives.
TEST(KeyInput, AltKeypadEndedByTheReleaseOfAlt) {
  InputRig rig;
  rig.console.Push(InputEvent::Extended(0x4D, kLeftAlt));
  rig.console.Push(InputEvent::Extended(0x4C, kLeftAlt));
  rig.console.Push(InputEvent{EventKind::kKey, 0, 0, 0, 0, 0, 0});  // Alt released
  rig.console.PushText("q");
  EXPECT_EQ(Read(rig), 65);
  EXPECT_EQ(Read(rig), 'q');
}

// A non-digit Alt key ends the entry and is then delivered itself, after the character.
TEST(KeyInput, AltKeypadEndedByAnotherAltKeyKeepsThatKey) {
  InputRig rig;
  rig.console.Push(InputEvent::Extended(0x4B, kLeftAlt));  // 4
  rig.console.Push(InputEvent::Extended(0x3B, kLeftAlt));  // Alt+F1
  EXPECT_EQ(Read(rig), 4);
  EXPECT_EQ(Read(rig), 26624);
  // Right Alt is not the keypad-entry Alt: the cursor key stands.
  rig.console.Push(InputEvent::Extended(0x4B, kRightAlt));
  EXPECT_EQ(Read(rig), key::kLeft);
}

// Alt is checked before Ctrl and Ctrl before Shift. So Right Ctrl with Shift gives the Ctrl code
// 24064, and Right Alt with Left Ctrl on Home gives plain Home. Alt with a non-letter leaves the
// character as typed, and Shift with 9 or extended 0x0F gives Shift+Tab.
TEST(KeyInput, KeyCodesWithModifiers) {
  struct Case {
    InputEvent event;
    KeyCode want;
  } cases[] = {
      {InputEvent::Extended(0x3B, kLeftAlt), 26624},
      {InputEvent::Extended(0x44, kRightAlt), 28928},  // Alt+F10
      {InputEvent::Extended(0x3B, kLeftCtrl), 24064},
      {InputEvent::Extended(0x3B, kRightCtrl | kShift), 24064},  // Ctrl wins over Shift
      {InputEvent::Extended(0x3B, kShift), 21504},
      {InputEvent::Extended(0x44, kShift), 23808},
      {InputEvent::Extended(0x86, kLeftAlt), KeyCode(0x8C00)},
      {InputEvent::Extended(0x85, kLeftCtrl), KeyCode(0x8900)},
      {InputEvent::Extended(0x86, kShift), KeyCode(0x8800)},
      {InputEvent::Extended(0x85), key::kF11},
      {InputEvent::Extended(0x47, kLeftCtrl), 30464},
      {InputEvent::Extended(0x4B, kRightCtrl), 29440},
      {InputEvent::Extended(0x4D, kLeftCtrl), 29696},
      {InputEvent::Extended(0x47, kRightAlt | kLeftCtrl), key::kHome},  // Alt group first
      {InputEvent::Extended(0x4B, kShift), key::kLeft},
      {InputEvent::Extended(0x47), key::kHome},
      {InputEvent::Char('e', kLeftAlt), 213},
      {InputEvent::Extended(0x12, kRightAlt), 213},
      {InputEvent::Char('F', kRightAlt), key::kAltF},
      {InputEvent::Char('m', kLeftAlt), 0x3200},
      {InputEvent::Char('1', kLeftAlt), '1'},  // not a letter key
      {InputEvent::Char('x'), 'x'},
      {InputEvent::Char(0xA4), KeyCode(0xA4)},
      {InputEvent::Char(9, kShift), key::kShiftTab},
      {InputEvent::Extended(0x0F, kShift), key::kShiftTab},
      {InputEvent::Char(9), key::kTab},
      {InputEvent::Char(25, kLeftCtrl), 25},
  };
  // A fresh rig per event, so no modifier or entry state carries over.
  for (const auto& c : cases) {
    InputRig rig;
    rig.console.Push(c.event);
    EXPECT_EQ(Read(rig), c.want) << c.event;
  }
}

// PendingKeys are served before any console event, with no button and zero position. MouseState
// stays 0 while they are read.
TEST(KeyInput, PendingKeysComeFirstWithoutAButton) {
  InputRig rig;
  rig.in.PendingKeys = "a\xa4";
  rig.console.PushText("z");
  EXPECT_EQ(ReadInputEvent(rig.in), (InputRead{'a', 0, 0, 0}));
  EXPECT_EQ(Read(rig), 0xA4);
  EXPECT_EQ(rig.in.MouseState, 0);  // the console was not touched yet
  EXPECT_EQ(Read(rig), 'z');
}

// While a popup runs its Open flag is -1, and a second press of its hot key reaches the popup as
// an ordinary key. Afterwards the flag is 0 and the hot key itself is returned. The popup's text
// is queued ahead of later console input, so 12,5 comes before k. The calendar's empty text queues
// nothing.
TEST(KeyInput, HotKeysOpenThePopupsOnceAndQueueTheirText) {
  InputRig rig;
  int calculatorRuns = 0;
  rig.in.calculatorPopup = [&] {
    ++calculatorRuns;
    EXPECT_EQ(rig.in.CalculatorOpen, -1);
    // Alt+X inside the calculator reaches it as a key, without a second one.
    EXPECT_EQ(Read(rig), key::kAltX);
    return std::string("12,5");
  };
  int calendarRuns = 0;
  rig.in.calendarPopup = [&] {
    ++calendarRuns;
    EXPECT_EQ(rig.in.CalendarOpen, -1);
    return std::string();
  };
  rig.console.Push(InputEvent::Char('x', kLeftAlt));
  rig.console.Push(InputEvent::Char('x', kLeftAlt));  // read inside the calculator
  rig.console.PushText("k");
  rig.console.Push(InputEvent::Extended(0x2E, kRightAlt));
  rig.console.PushText("m");

  EXPECT_EQ(Read(rig), key::kAltX);
  EXPECT_EQ(calculatorRuns, 1);
  EXPECT_EQ(rig.in.CalculatorOpen, 0);
  for (char c : std::string("12,5k")) EXPECT_EQ(Read(rig), c);
  EXPECT_EQ(Read(rig), key::kAltC);
  EXPECT_EQ(calendarRuns, 1);
  EXPECT_EQ(rig.in.CalendarOpen, 0);
  EXPECT_EQ(Read(rig), 'm');
}

// With no popup set, Alt+C just comes back as a key.
TEST(KeyInput, HotKeyWithoutAPopupIsJustAKey) {
  InputRig rig;
  rig.console.Push(InputEvent::Char('c', kLeftAlt));
  rig.console.PushText("n");
  EXPECT_EQ(Read(rig), key::kAltC);
  EXPECT_EQ(Read(rig), 'n');
}

// Each probe runs while the console is waited on and sees mouse input on. A movement gives state 1
// and input stays on. A click gives state 2 and input goes off. A key then reports no pointer.
TEST(KeyInput, MouseIsOnOnlyWhileWaiting) {
  InputRig rig;
  std::vector<bool> onWhileWaiting;
  auto probe = [&] { onWhileWaiting.push_back(rig.console.MouseOn()); };
  rig.console.PushAction(probe);
  rig.console.Push(InputEvent::Move(3, 4));
  rig.console.PushAction(probe);
  rig.console.Push(InputEvent::Release(1, 5, 10));
  rig.console.PushAction(probe);
  rig.console.PushText("k");

  EXPECT_EQ(ReadInputEvent(rig.in), (InputRead{0, 0, 3, 4}));  // movement: stays on
  EXPECT_EQ(rig.in.MouseState, 1);
  EXPECT_TRUE(rig.console.MouseOn());

  EXPECT_EQ(ReadInputEvent(rig.in), (InputRead{0, 1, 5, 10}));  // click: off afterwards
  EXPECT_EQ(rig.in.MouseState, 2);
  EXPECT_FALSE(rig.console.MouseOn());

  // A key: no pointer since mouse input went on.
  EXPECT_EQ(ReadInputEvent(rig.in), (InputRead{'k', 0, 0, 0}));
  EXPECT_FALSE(rig.console.MouseOn());
  EXPECT_EQ(onWhileWaiting, (std::vector<bool>{true, true, true}));
}

// With zero buttons MouseState is 3 and mouse input is never switched on. A click comes back
// without a button, and the state stays 3 across reads.
TEST(KeyInput, NoMouseMeansMouseInputNeverOn) {
  InputRig rig;
  rig.console.SetMouseButtons(0);
  rig.console.PushAction([&] { EXPECT_FALSE(rig.console.MouseOn()); });
  rig.console.Push(InputEvent::Release(1, 2, 2));
  rig.console.PushText("k");
  EXPECT_EQ(ReadInputEvent(rig.in).button, 0);  // not reported without a mouse
  EXPECT_EQ(rig.in.MouseState, 3);
  EXPECT_EQ(Read(rig), 'k');
  EXPECT_EQ(rig.in.MouseState, 3);
}

// WaitKey skips the pending NUL and the movement, and folds each click into one code: third value
// × 256 + button × 64 + second value, kept to 16 bits. Release(1, 5, 10) gives 2560 + 64 + 5 =
// 2629.
TEST(KeyInput, WaitKeyFoldsClicksAndNeverGivesZero) {
  InputRig rig;
  rig.in.PendingKeys = std::string("\0", 1);
  rig.console.Push(InputEvent::Move(2, 2));
  rig.console.Push(InputEvent::Release(1, 5, 10));
  rig.console.Push(InputEvent::Release(2, 3, 200));
  rig.console.PushText("q");
  struct {
    KeyCode want;
  } expected[] = {{2629}, {KeyCode(uint16_t(200 * 256 + 2 * 64 + 3))}, {'q'}};
  for (const auto& e : expected) EXPECT_EQ(WaitKey(rig.in), e.want);
  EXPECT_FALSE(rig.console.Starved());
}

}  // namespace
}  // namespace vur
