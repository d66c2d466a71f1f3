// Help: F1 shows the help of the current menu. In run mode "WIN" an outside
// page starter opens AJUDA\<topic>.HTM; otherwise the help file is shown in a
// framed window as wide as the console and scrolled with the cursor keys; the
// window follows the console when its size changes. F1 inside the window
// shows the key guide.
//
// A help file is AJUDA\<language>\<topic>.HLP in the session's language
// (SPA, GLG, OCI), or AJUDA\<topic>.HLP when there is none (Catalan, and
// installations with one language). Its lines are 80 bytes each, without line
// ends, the width of the console help is written for; a file written as text
// lines ended by LF or CR LF is read a line at a time. At most 76 characters
// of a line show; the bytes 30, 31 and 16 switch the highlight, input and
// reverse colours.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/session.h"
#include "forms/forms.h"
#include "input/input.h"

namespace vur {

inline constexpr std::string_view kKeyGuideTopic = "KEYGUIDE";

// Returns when the window is closed with Esc, or the page starter has ended.
// A topic that names a folder or a drive ("\", "/", ":", "..") opens nothing.
void ShowHelp(Forms& forms, std::string_view topic);
void ShowHelp(Input& input, const Session& session, std::string_view topic);

// The lines of a help file's bytes.
std::vector<std::string> HelpLines(std::string_view bytes);
// The help file of a topic in the session's language, as a suite path.
std::string HelpFilePath(const Session& session, std::string_view topic);

}  // namespace vur
