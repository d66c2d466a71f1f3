// The module's side of the browse lookup: where a lookup starts, the line of
// a property and the take-over of a chosen property into the form field.
// This module has one lookup that lists anything, lookup 1 over the property
// file; every other lookup number lists nothing.
#pragma once

#include <cstdint>
#include <string>

#include "browse/browse.h"
#include "forms/forms.h"
#include "report/module_files.h"

namespace vur {

inline constexpr int16_t kPropertyLookup = 1;

// Every lookup reads its whole file in key order: result 0, start key and
// prefix empty.
LookupStart LookupStartKey(int16_t lookup);

// Lookup 1: the last three digits of the property code, two blanks and the
// 30-byte name of the property in PropertyRecord. Any other lookup: empty.
std::string LookupLineText(const ModuleFiles& files, int16_t lookup);

// Lookup 1: the last three digits of the code of the property in
// PropertyRecord, stored into the field through its check. Others: nothing.
void LookupTakeOver(Forms& forms, const ModuleFiles& files, int16_t lookup, int16_t page,
                    int16_t field);

// Wires the three hooks into the browse and the form layer, and F4 of the
// form driver to the browse.
void WireLookupHooks(Browse& browse, const ModuleFiles& files);

}  // namespace vur
