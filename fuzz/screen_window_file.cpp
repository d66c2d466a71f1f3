// Whatever a left-over or damaged save file holds, closing and opening
// windows over it neither crashes nor writes outside the screen.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/memory_console.h"
#include "screen/window_stack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  static const fs::path folder =
      fs::temp_directory_path() / ("vur_fuzz_win_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  {
    std::ofstream out(folder / "WinPush.tmp", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  vur::Session session;
  session.WorkFolder = folder.string() + "\\";
  vur::MemoryConsole console(25, 80);
  vur::Screen screen(console, session);
  for (int i = 0; i < 3; ++i) vur::PopWindow(screen);
  vur::PushWindow(screen, 2, 3, 9, 40);
  vur::DrawFrame(screen, 2);
  vur::PopWindow(screen);
  vur::PopWindow(screen);
  fs::remove_all(folder);
  return 0;
}
