// A whole form layer over a memory console, for the form tests.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "core/catalogue.h"
#include "forms/form_loader.h"
#include "forms/forms.h"
#include "tests/support/platform_rig.h"
#include "tests/support/temp_folder.h"

namespace vur::testing {

inline Session TestSession() {
  Session s;
  s.colours = {ColourPair{15, 0}, {7, 0}, {0, 7}, {0, 7}, {0, 3}};
  s.SetLanguage("CAT");
  s.ModuleName = "QUOTAREP";
  s.MenuTitle = " QUOTES ";
  return s;
}

struct FormsRig : ScreenRig<> {
  explicit FormsRig(int16_t rows = 25, int16_t columns = 80) : ScreenRig(rows, columns) {
    session = TestSession();
    // The window save file goes here, not into the folder the test runs in.
    session.WorkFolder = work.Suite();
  }
  TempFolder work{"work"};
  Catalogue catalogue;
  Forms forms{input, session, catalogue};

  // Loads a form given as text, untranslated.
  void Load(std::string_view text) {
    FormLoadResult r = ReadFormText(text, forms.tables, {});
    if (!r.ok()) throw std::runtime_error("fixture form did not load");
  }
};

}  // namespace vur::testing
