/*
 * Runs one page of a form. RunForm refuses unknown pages and too deep nesting, then a PageRun
 * draws the page (framed in a window when its top is set), finds the first and last fields that
 * are not display-only and loops VisitField then Move until a key leaves. VisitField edits a field
 * through the line editor, handles F1 help and F4 lookups, and stores accepted text through
 * CheckField; Move turns the last key into a new current field or an exit. Continuation pages run
 * recursively through RunForm and share forms.runDepth and forms.ResumePage, through which a later
 * run jumps back to the page last left.
 */
#include "forms/form_driver.h"

#include <cstdlib>
#include <string>

#include "core/text.h"
#include "forms/form_display.h"
#include "forms/help.h"
#include "input/exit_keys.h"
#include "screen/window_stack.h"

namespace vur {
namespace {

bool LeavesTheCallingPage(KeyCode key) {
  switch (key) {
    case key::kPgUp:
    case key::kPgDn:
    case key::kEnd:
    case key::kCtrlB:
    case key::kEnter:
    case key::kDown:
    case key::kUp:
      return true;
    default:
      return false;
  }
}

int16_t InputColumn(const FormField& field) {
  return int16_t(field.column + int16_t(field.label.size()));
}

// The key is shared by VisitField, Move and the continuation calls; first and last bound the
// visitable fields, with first > last when there are none.
struct PageRun {
  Forms& forms;
  int16_t page;
  FormRunOptions options;
  KeyCode key;  // the key that last moved or left
  int16_t first = 1;
  int16_t last = 0;

  const FormPage& Page() const { return forms.tables.Page(page); }

  void FindVisitableFields() {
    first = 1;
    last = 0;
    bool found = false;
    for (int16_t f = 1; f <= Page().fieldCount; ++f) {
      if (forms.tables.Field(page, f).flags & field_flag::kDisplayOnly) continue;
      if (!found) first = f;
      found = true;
      last = f;
    }
  }

  // Runs the continuation page; true when the key it returned leaves this page too.
  bool RunContinuation() {
    FormRunOptions next = options;
    next.continuation = true;
    next.handedKey = key;
    key = RunForm(forms, Page().continuation, next);
    return LeavesTheCallingPage(key);
  }

  // True when the operator last left the form on a page further down this
  // page's chain: the run goes straight there.
  bool ResumeFurtherDown() {
    bool met = false;
    int16_t p = page;
    // At most PageCount + 1 steps of the chain are walked, so a looping chain cannot hang here.
    // With chain 2→5→7 and ResumePage 7, page 2 runs 5, which in turn goes straight on to 7.
    for (int16_t steps = 0; steps <= forms.tables.PageCount && p != 0; ++steps) {
      if (p == forms.ResumePage) {
        met = true;
        break;
      }
      p = forms.tables.Page(p).continuation;
    }
    if (!met) forms.ResumePage = 0;
    if (forms.ResumePage != 0 && forms.ResumePage != page && Page().continuation != 0)
      return RunContinuation();
    forms.ResumePage = 0;
    return false;
  }

  // The field the click -(column * 100 + row) falls on, or 0.
  int16_t FieldHitBy(KeyCode click) const {
    // Clicks arrive as negative keys: column 12, row 5 comes as -1205, giving r = 5 and q = 12,
    // both made relative to the window's corner when the page is a window.
    const int32_t code = -int32_t(click);
    const bool window = Page().top != 0;
    const int32_t r = code % 100 - (window ? Page().top : 0);
    const int32_t q = code / 100 - (window ? Page().left : 0);
    for (int16_t f = 1; f <= Page().fieldCount; ++f) {
      const FormField& field = forms.tables.Field(page, f);
      if (field.flags & field_flag::kDisplayOnly) continue;
      // The hit area covers the label and trailing width: row 3, column 10, label 5, length 30,
      // lineWidth 10 spans rows 3–5 and columns 10–24.
      const int32_t lines = field.lineWidth != 0 ? field.length / field.lineWidth : 1;
      const int32_t cells = field.lineWidth != 0 ? field.lineWidth : field.length;
      if (field.row <= r && r < field.row + lines && field.column <= q &&
          q < field.column + int32_t(field.label.size()) + cells + field.trailingWidth)
        return f;
    }
    return 0;
  }

  // Takes the lookup's choice into the field; false when nothing was chosen.
  bool TakeLookup(int16_t current) {
    const FormField& field = forms.tables.Field(page, current);
    if (field.lookup <= 0) return true;
    const int16_t lookup = field.lookup;
    const int16_t result = forms.browseLookup ? forms.browseLookup(lookup) : int16_t(-1);
    if (result != 0) return false;
    if (forms.lookupTakeOver) forms.lookupTakeOver(lookup, page, current);
    // After a choice Move acts as for Down, or as Enter on the last field of a page without
    // continuation, which moves past last and ends the field loop.
    key = current == last && Page().continuation == 0 ? key::kEnter : key::kDown;
    return true;
  }

  void VisitField(int16_t current) {
    using enum EditKeyCommand;
    ExitKeyTable& keys = forms.input.keys;
    // The page's keys and F1 for help.
    ExitKeyList pageKeys = Page().exitKeys;
    pageKeys.push_back(key::kF1);
    SetEditKeys(keys, {kSave, kEmpty, kAdd}, pageKeys);
    // A copy: the field's settings do not change while it is edited.
    const FormField field = forms.tables.Field(page, current);
    const bool blankStart = field.flags & (field_flag::kBlankStart | field_flag::kMasked);
    const bool masked = field.flags & field_flag::kMasked;
    const bool displayOnly = field.flags & field_flag::kDisplayOnly;
    std::string working = blankStart ? std::string(std::size_t(field.length), ' ') : field.value;
    if (masked) SetEditKeys(keys, {kMask});
    if (field.trailingWidth != 0 && !displayOnly) {
      PlaceCursor(forms.screen, field.row, int16_t(InputColumn(field) + field.length));
      WriteText(forms.screen, std::string(std::size_t(field.trailingWidth), ' '));
    }
    // A display-only field between first and last is not edited: the key that reached it stays, so
    // Move repeats it and passes over the field.
    while (!displayOnly) {
      SetChoiceList(forms.input, field.options);
      int16_t position = field.flags & field_flag::kCursorAtEnd
                             ? int16_t(TrimTrailingBlanks(working).size() + 1)
                             : int16_t(1);
      EditResult edit = EditLine(forms.input, {field.row, InputColumn(field), field.lineWidth},
                                 std::move(working), position);
      working = std::move(edit.text);
      key = edit.key;
      bool accepted = true;
      if (key == key::kF1) {
        const std::string_view topic = TrimTrailingBlanks(forms.session.MenuName);
        if (!topic.empty()) ShowHelp(forms, topic);
        key = 0;
      } else if (key == key::kF4) {
        key = 0;
        accepted = TakeLookup(current);
      } else {
        if (field.trailingWidth != 0) {
          PlaceCursor(forms.screen, field.row, InputColumn(field));
          // What is typed behind the mask is never written out.
          WriteText(forms.screen, masked ? std::string(working.size(), ' ') : working);
          WriteText(forms.screen, std::string(std::size_t(field.trailingWidth), ' '));
        }
        if (key == key::kEsc) {
          ShowField(forms, page, current);
        } else {
          // Leaving a blank-start field all blank keeps its stored value instead of storing
          // blanks.
          if (blankStart && IsFilledWith(working, ' '))
            working = forms.tables.Field(page, current).value;
          accepted = CheckField(forms, page, working, current, key);
        }
      }
      if (accepted) break;
      forms.screen.console.Beep();
    }
    if (masked) SetEditKeys(keys, {kShow});
    SetEditKeys(keys, {kRestore});
  }

  // Applies the key to the current field; false when the page is left.
  bool Move(int16_t& current) {
    const int16_t continuation = Page().continuation;
    switch (key) {
      case key::kPgUp:
        // PgUp on the first field leaves only with leaveAtTop and marks this page for the next run
        // to resume at; otherwise it jumps to the first field and clears any resume mark. PgDn
        // mirrors it at the last field.
        if (current == first && options.leaveAtTop) {
          forms.ResumePage = page;
          return false;
        }
        current = first;
        forms.ResumePage = 0;
        return true;
      case key::kPgDn:
        if (current == last && options.leaveAtBottom) {
          forms.ResumePage = page;
          return false;
        }
        current = last;
        forms.ResumePage = 0;
        return true;
      case key::kEnd:
      case key::kCtrlB:
        return false;
      case key::kEsc:
        if (current > first) {
          current = first;
          return true;
        }
        return false;
      case key::kEnter:
      case key::kDown:
      case key::kF2:
        // On the last field, or with F2 anywhere, the continuation runs, and this page is left
        // only when the key it returns also leaves here. Otherwise Enter moves on, past the last
        // field ending the loop, while Down stops at the last field and F2 without a continuation
        // stays put.
        if ((current == last || key == key::kF2) && continuation != 0) return !RunContinuation();
        if (key == key::kEnter || (key == key::kDown && current < last)) ++current;
        return true;
      case key::kUp:
        if (current > first) {
          --current;
        } else if (options.continuation) {
          key = key::kEsc;
          return false;
        }
        return true;
      case 0:
        return true;
      default:
        // A click on a visitable field moves there, a click elsewhere changes nothing; any other
        // key leaves the page.
        if (key < 0) {
          const int16_t hit = FieldHitBy(key);
          if (hit != 0) current = hit;
          return true;
        }
        return false;
    }
  }

  void Run() {
    const FormPage& p = Page();
    const bool window = p.top != 0;
    if (window) {
      SetAttribute(forms.screen, "+n");
      PushWindow(forms.screen, p.top, p.left, p.bottom, p.right);
      DrawFrame(forms.screen, 2);
      SetAttribute(forms.screen, "-");
    }
    DrawPage(forms, page);
    FindVisitableFields();
    const bool visitable = first <= last;
    bool resumed = visitable && ResumeFurtherDown();
    for (;;) {
      if (!resumed) {
        int16_t current = first;
        while (first <= current && current <= last) {
          VisitField(current);
          if (!Move(current)) break;
        }
      }
      resumed = false;
      // The module's check may send the operator back into the page; a page
      // without fields to visit cannot take them back and returns.
      const bool sentBack = forms.checkSelection && forms.checkSelection(page, key);
      if (!sentBack || !visitable) break;
    }
    if (window) PopWindow(forms.screen);
  }
};

}  // namespace

KeyCode RunForm(Forms& forms, int16_t page, const FormRunOptions& options) {
  // Continuation chains end (the loader sees to it); the depth bound keeps
  // tables built some other way from running away.
  if (!forms.tables.HasPage(page) || forms.runDepth > forms.tables.PageCount)
    return options.handedKey;
  ++forms.runDepth;
  PageRun run{forms, page, options, options.handedKey};
  run.Run();
  --forms.runDepth;
  return run.key;
}

}  // namespace vur
