// The browse lookup (F4 on a field with a lookup number): a framed window
// listing one line per record of a data file in the order of one of its keys.
// Lines are made from the data file only as the operator scrolls down to
// them, and every line made is kept in the line file "Browse.tmp" in the work
// folder, so scrolling back up reads the line file instead of the data file.
//
// Line file records, one after another, byte positions counted from 1:
//   previous          4 bytes, signed little-endian: position of the record
//                     written before this one; 0 for the first line
//   record position   4 bytes, signed little-endian: physical position of the
//                     data record the line was made from
//   n                 2 bytes, signed little-endian: length of the text
//   text              n bytes
//
// What a lookup lists comes from the module through three hooks: the start
// key and prefix, the text of a record's line, and the take-over of a choice
// (the last one is the form layer's `Forms::lookupTakeOver`).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "forms/forms.h"
#include "records/data_layer.h"

namespace vur {

inline constexpr std::string_view kLineFileName = "Browse.tmp";
inline constexpr std::size_t kLineHeaderSize = 10;

// Where a lookup's list starts: a non-zero result ends the lookup at once
// with that result; startKey is the key value the data file is positioned at
// or after, prefix the key text every listed key starts with (empty: the whole
// file from the start key on).
struct LookupStart {
  int16_t result = 0;
  std::string startKey;
  std::string prefix;
};

// The browse's state for one run and the module's hooks. The runtime owns one.
struct Browse {
  Browse(Forms& f, DataLayer& d) : forms(f), data(d) {}
  Forms& forms;
  DataLayer& data;

  // The choice of a lookup without data file (file id 0): the chosen line's
  // record position and text.
  int32_t LookupChoiceNumber = 0;
  std::string LookupChoiceText;

  // Where the list starts (see LookupStart). Empty hook: result 0, both empty.
  std::function<LookupStart(int16_t lookup)> lookupStartKey;
  // The name of a data file for the messages ("DADES\\FinquesH"). Empty hook
  // or name: the file is named by its id.
  std::function<std::string(int16_t fileId)> dataFileName;
  // The line of the data file's current record; a text that is empty once
  // its trailing blanks are gone gives the record no line. Empty hook: no
  // record gets a line.
  std::function<std::string(int16_t lookup)> lookupLineText;
};

// Runs lookup definition `lookup` of the form tables and gives its result: 0 a line was
// chosen (for a file lookup the chosen record is in the file's record buffer
// and is the file's current record; for a lookup without data file the choice
// is in LookupChoiceNumber / LookupChoiceText); -1 nothing was chosen (the
// filter page left with Esc, the window left by any key but Enter, Enter on
// an empty list or on a line without record position, a lookup number the
// form does not hold or a window that cannot be opened); any other value the
// start key's result or the status of reading the chosen record again.
int16_t BrowseLookup(Browse& browse, int16_t lookup);

// Hands F4 of the form driver to this browse.
void WireBrowseLookup(Browse& browse);

}  // namespace vur
