// The form driver: runs one page of the form, field by field through the
// line editor, until a key leaves the page, and gives that key back.
#pragma once

#include <cstdint>

#include "forms/forms.h"
#include "input/line_editor.h"  // SetChoiceList: the option list of the next edit

namespace vur {

// How a page is run.
struct FormRunOptions {
  // Run as the continuation of the calling page: Up on its first field goes
  // back to the caller (as Esc).
  bool continuation = false;
  // PgUp on the first field / PgDn on the last one leaves the page (and the
  // next run of the chain resumes there).
  bool leaveAtTop = false;
  bool leaveAtBottom = false;
  // What a page without fields to visit gives back.
  KeyCode handedKey = 0;
};

// Runs one page and gives back the key that left it. A page the tables do not
// hold gives back the handed key.
KeyCode RunForm(Forms& forms, int16_t page, const FormRunOptions& options = {});

}  // namespace vur
