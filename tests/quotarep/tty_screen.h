// What the terminal tests of QUOTAREP share: a stand-in print program that
// keeps every spool it is given, and the screen read as one text.
#pragma once

#include <string>

namespace vur::test {

// Copies the spool to copy-1.tmp, copy-2.tmp ... in the work folder (given
// with its "/" or without). Each copy is made under another name and renamed,
// so a copy that exists is whole.
inline constexpr const char* kKeepingPrintProgram =
    "#!/bin/sh\n"
    "work=\"${VURTMP%/}/\"\n"
    "n=1\n"
    "while [ -e \"${work}copy-$n.tmp\" ]; do n=$((n+1)); done\n"
    "cp \"${work}vurprint.tmp\" \"${work}copy-$n.part\" &&\n"
    "  mv \"${work}copy-$n.part\" \"${work}copy-$n.tmp\"\n";

// The screen without blanks, line ends and frames (box drawing, U+2500 to
// U+257F), so that a message wrapped over lines, even inside a long path,
// reads as written.
inline std::string WithoutBlanks(const std::string& screen) {
  std::string text;
  for (std::size_t at = 0; at < screen.size(); ++at) {
    if (screen.compare(at, 2, "\xe2\x94") == 0 || screen.compare(at, 2, "\xe2\x95") == 0)
      at += 2;
    else if (screen[at] != ' ' && screen[at] != '\n')
      text += screen[at];
  }
  return text;
}

}  // namespace vur::test
