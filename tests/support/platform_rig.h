// The platform in memory for tests: a console (a MemoryConsole or a test's
// own console derived from it) and the fakes of the other services, bundled
// as the Platform the layers take; and the screen and input layers over it.
// No test framework here: the benchmarks use these rigs too.
#pragma once

#include <utility>

#include "core/session.h"
#include "input/input.h"
#include "platform/memory_console.h"
#include "platform/services.h"
#include "screen/screen.h"

namespace vur::testing {

template <typename ConsoleType = MemoryConsole>
struct PlatformRig {
  // The arguments go to the console (rows and columns, say).
  template <typename... ConsoleArgs>
  explicit PlatformRig(ConsoleArgs&&... consoleArgs)
      : console(std::forward<ConsoleArgs>(consoleArgs)...) {}
  // The bundle holds references into the rig.
  PlatformRig(const PlatformRig&) = delete;
  PlatformRig& operator=(const PlatformRig&) = delete;

  ConsoleType console;
  MemoryEnvironment environment;
  FakeClock clock;
  MemoryClipboard clipboard;
  FakeProcesses processes;
  Platform platform{console, environment, clock, clipboard, processes};
};

// A session of its own (empty until the test fills it), the screen and the
// input layer over the in-memory platform.
template <typename ConsoleType = MemoryConsole>
struct ScreenRig : PlatformRig<ConsoleType> {
  using PlatformRig<ConsoleType>::PlatformRig;

  Session session;
  Screen screen{this->console, session};
  Input input{screen, this->platform};
};

}  // namespace vur::testing
