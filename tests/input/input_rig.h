// Everything one input routine needs, in memory: console, platform services,
// screen and the layer's own state. Each test (or table row) builds its own.
#pragma once

#include <string>
#include <vector>

#include "tests/support/platform_rig.h"

namespace vur::test {

struct InputRig : testing::ScreenRig<> {
  InputRig() {
    // Distinct pairs so the cells show which attribute drew them.
    session.colours = {ColourPair{15, 0}, {7, 0}, {0, 7}, {0, 7}, {14, 1}};
  }
  Input& in = input;

  void Keys(const std::vector<KeyCode>& keys) {
    for (KeyCode k : keys) console.PushKey(k);
  }
};

inline constexpr uint8_t kInputAttribute = 14 + 16 * 1;      // pair 4, "u"
inline constexpr uint8_t kHighlightAttribute = 15 + 16 * 0;  // pair 0, "h"

}  // namespace vur::test
