// `vurdata terminal ROOT DIR [--language L]`: a work folder for one terminal
// (one clerk) of an installation, so that no two terminals share one. The
// folder is its user's alone (0700), and so are its Sessio.ini and
// OrvoTerm.ini (0600), which name the folder and the terminal's language.
#pragma once

#include <optional>
#include <string>

#include "apps/vurdata/tool.h"

namespace vur::vurdata {

struct TerminalRequest {
  std::string folder;                   // DIR, a host path
  std::optional<std::string> language;  // CAT, SPA, GLG or OCI; else the installation's
};

// Makes what is missing and keeps what is there; a language given is set in
// the terminal's settings whether they are new or not. Ends by saying how
// the module is started for this terminal.
int RunTerminal(const Tool& tool, const std::string& root, const TerminalRequest& request);

}  // namespace vur::vurdata
