// A whole form layer over a memory console, for the form tests.
#pragma once

#include <unistd.h>
#include <filesystem>
#include <string>

#include "core/catalogue.h"
#include "platform/memory_console.h"
#include "platform/services.h"
#include "ui/forms/form_loader.h"
#include "ui/forms/forms.h"

namespace vur::testing {

inline Session TestSession() {
  Session s;
  s.Colours = {ColourPair{15, 0}, {7, 0}, {0, 7}, {0, 7}, {0, 3}};
  s.Language = "CAT";
  s.ModuleName = "QUOTAREP";
  s.MenuTitle = " QUOTES ";
  return s;
}

// A temporary folder of its own per test, removed at the end.
struct TempFolder {
  explicit TempFolder(const std::string& name)
      : path(std::filesystem::temp_directory_path() /
             ("vur_forms_" + std::to_string(::getpid()) + "_" + name)) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  // As a suite folder: with its trailing separator.
  std::string Suite() const { return path.string() + "/"; }
  std::filesystem::path path;
};

struct FormsRig {
  explicit FormsRig(int16_t rows = 25, int16_t columns = 80) : console(rows, columns) {}
  Session session = TestSession();
  MemoryConsole console;
  Screen screen{console, session};
  MemoryEnvironment environment;
  FakeClock clock;
  MemoryClipboard clipboard;
  FakeProcesses processes;
  Platform platform{console, environment, clock, clipboard, processes};
  Input input{screen, platform};
  Catalogue catalogue;
  Forms forms{input, session, catalogue};

  // Loads a form given as text, untranslated.
  void Load(std::string_view text) {
    FormLoadResult r = ReadFormText(text, forms.tables, {});
    if (!r.ok()) throw std::runtime_error("fixture form did not load");
  }
};

}  // namespace vur::testing
