#include "input/popup_frame.h"

#include "input/exit_keys.h"

namespace vur {

PopupFrame OpenPopupFrame(Input& in, const ExitKeyList& keys) {
  // The table has one save level, which the caller may hold already (a form
  // saves its own): keep a copy so the caller gets its own table back.
  PopupFrame frame{in.keys, 0};
  using enum EditKeyCommand;
  SetEditKeys(in.keys, {kSave, kEmpty, kAdd}, keys);
  SetAttribute(in.screen, "+n");
  frame.cursorSize = in.screen.console.CursorSize();
  in.screen.console.SetCursorSize(0);
  return frame;
}

void ClosePopupFrame(Input& in, const PopupFrame& frame) {
  in.screen.console.SetCursorSize(frame.cursorSize);
  SetAttribute(in.screen, "-");
  SetEditKeys(in.keys, {EditKeyCommand::kRestore});
  in.keys = frame.callerKeys;
}

}  // namespace vur
