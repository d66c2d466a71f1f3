// The form layer's state for one run: the form tables, the page the operator
// last left at an edge, and the hooks of the layers above (browse lookup,
// its take-over, the module's end-of-page check). The runtime owns one.
#pragma once

#include <cstdint>
#include <functional>

#include "core/session.h"
#include "forms/form_tables.h"
#include "input/input.h"
#include "screen/screen.h"

namespace vur {

struct Catalogue;

struct Forms {
  Forms(Input& in, const Session& s, Catalogue& c)
      : input(in), screen(in.screen), session(s), catalogue(c) {}
  Input& input;
  Screen& screen;
  const Session& session;
  Catalogue& catalogue;
  FormTables tables;
  // The page last left through an edge with a leave option on; 0 none.
  int16_t ResumePage = 0;
  // F4: runs a lookup and gives its result: 0 a record was chosen, -1
  // nothing chosen, any other value a status. Empty: nothing is chosen.
  std::function<int16_t(int16_t lookup)> browseLookup;
  // After a choice: puts the chosen record's code into the field.
  std::function<void(int16_t lookup, int16_t page, int16_t field)> lookupTakeOver;
  // At the end of a page: true sends the operator back to its first field.
  // Empty: every page is accepted.
  std::function<bool(int16_t page, int16_t key)> checkSelection;
  // Pages being run, the continuation runs included.
  int16_t runDepth = 0;
};

}  // namespace vur
