// A lookup without data file lists whatever line file it finds in the work
// folder: arbitrary bytes there, and arbitrary navigation keys, must never
// crash it or run it off its window.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "tests/browse/browse_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace vur;
  static const KeyCode kKeys[] = {key::kUp,   key::kDown, key::kPgUp,
                                  key::kPgDn, key::kLeft, key::kRight};
  // The first bytes are the keys (up to 16, ended by a byte of 0xff), the
  // rest the line file.
  std::size_t keys = 0;
  while (keys < size && keys < 16 && data[keys] != 0xff) ++keys;
  const std::size_t fileStart = keys < size ? keys + 1 : size;

  static browse_test::BrowseRig rig("fuzz");
  LookupDef def = browse_test::PropertyLookup(4, 12);
  def.dataFile = 0;
  def.heading = "_A__B";
  rig.Define({def});
  std::ofstream(rig.LineFilePath(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + fileStart), std::streamsize(size - fileStart));
  for (std::size_t i = 0; i < keys; ++i) rig.console.PushKey(kKeys[data[i] % 6]);
  rig.console.PushKey(key::kEnter);
  rig.Run();
  if (rig.screen.CurrentWindow.depth != 0) __builtin_trap();
  return 0;
}
