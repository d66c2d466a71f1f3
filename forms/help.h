// Help: F1 shows the help of the current menu. In run mode "WIN" an outside
// page starter opens AJUDA\<topic>.HTM; otherwise AJUDA\<topic>.HLP, a file
// of fixed-length lines, is shown in a framed window and scrolled with the
// cursor keys. F1 inside the window shows the key guide.
#pragma once

#include <string_view>

#include "core/session.h"
#include "forms/forms.h"
#include "input/input.h"

namespace vur {

inline constexpr std::string_view kKeyGuideTopic = "KEYGUIDE";

// Returns when the window is closed with Esc, or the page starter has ended.
// A topic that names a folder or a drive ("\", "/", ":", "..") opens nothing.
void ShowHelp(Forms& forms, std::string_view topic);
void ShowHelp(Input& input, const Session& session, std::string_view topic);

}  // namespace vur
