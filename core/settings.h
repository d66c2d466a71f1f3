// Reading one value from the suite's settings files ("Sessio.ini",
// "OrvoTerm.ini", "Orvo.ini"): sections in brackets, key=value entries.
#pragma once

#include <string>
#include <string_view>

namespace vur {

// The value of keyName in section sectionName of the settings file at the
// suite path filePath, or the empty text when the file, the section or the
// key is missing. Names are compared upper-cased and without their outer
// blanks; the value keeps its blanks and loses one pair of enclosing quotes.
// Only the first section of that name is searched and the first key wins.
// The file is opened, scanned from the start and closed on every call.
// Lines may end in CR LF, CR or LF; a file in UTF-8 (as a Linux editor saves
// it) is read as its code page 850 text.
std::string ReadSetting(const std::string& filePath, std::string_view sectionName,
                        std::string_view keyName);

}  // namespace vur
