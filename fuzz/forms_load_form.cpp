// A form file from the fuzzer: it loads or is reported; a form that loads is
// drawn and run page by page over keys taken from the input's tail.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/catalogue.h"
#include "forms/form_display.h"
#include "forms/form_driver.h"
#include "forms/form_loader.h"
#include "platform/memory_console.h"
#include "platform/services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace vur;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The form, then after two zero bytes the keys pressed.
  const std::size_t split = input.find(std::string_view("\0\0", 2));
  const std::string_view form = input.substr(0, split);
  const std::string_view keys =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 2);

  static const std::string work = [] {
    const auto path =
        std::filesystem::temp_directory_path() / ("vur_fuzz_forms_" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path.string() + "/";
  }();

  Session session;
  session.SetLanguage("CAT");
  session.MenuTitle = " FUZZ ";
  session.WorkFolder = work;
  MemoryConsole console(25, 80);
  Screen screen(console, session);
  MemoryEnvironment environment;
  FakeClock clock;
  MemoryClipboard clipboard;
  FakeProcesses processes;
  Platform platform{console, environment, clock, clipboard, processes};
  Input in(screen, platform);
  Catalogue catalogue;
  Forms forms(in, session, catalogue);

  const FormLoadResult result = ReadFormText(form, forms.tables, {});
  (void)FormErrorMessage(result, session);
  if (!result.ok()) {
    if (forms.tables.PageCount != 0) __builtin_trap();
    return 0;
  }
  for (int16_t p = 1; p <= forms.tables.PageCount; ++p) {
    for (int16_t f = 1; f <= forms.tables.MaxFields; ++f) {
      const FormField& field = forms.tables.Field(p, f);
      if (field.value.size() != std::size_t(field.length)) __builtin_trap();
    }
    DrawPage(forms, p);
  }
  // A spent script answers Esc; a page must take it as Esc, or the editor
  // would wait for ever for a key the page accepts, as an operator would.
  for (FormPage& page : forms.tables.pages) page.exitKeys.insert(page.exitKeys.begin(), key::kEsc);
  for (std::size_t i = 0; i + 1 < keys.size() && i < 128; i += 2)
    console.PushKey(int16_t(uint16_t(uint8_t(keys[i])) | uint16_t(uint8_t(keys[i + 1])) << 8));
  for (int16_t p = 1; p <= forms.tables.PageCount && p <= 4; ++p) {
    RunForm(forms, p, {.leaveAtTop = (p & 1) != 0, .leaveAtBottom = (p & 2) != 0});
    if (screen.CurrentWindow.depth != 0) __builtin_trap();
  }
  return 0;
}
