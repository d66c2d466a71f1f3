// The form driver: runs one page of the form, field by field through the
// line editor, until a key leaves the page, and gives that key back.
#pragma once

#include <cstdint>

#include "forms/forms.h"
#include "input/line_editor.h"  // SetChoiceList: the option list of the next edit

namespace vur {

// page: in, the page to run (negative: run -page as a continuation of the
// calling page); out, made positive. leaveAtTop / leaveAtBottom: non-zero
// lets PgUp on the first field / PgDn on the last one leave the page (and the
// next run of the chain resume there). key: out, the key that left the page;
// a page without fields to visit gives back the key it was handed.
void RunForm(Forms& forms, int16_t& page, int16_t& leaveAtTop, int16_t& leaveAtBottom,
             int16_t& key);

}  // namespace vur
