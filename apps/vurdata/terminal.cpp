/*
 * Sets up one terminal's work folder for an existing installation. It checks that Orvo.ini is
 * there, settles the language and makes the folder if it is missing. Sessio.ini is written only
 * where absent, and OrvoTerm.ini where absent or when a language is given. Files already present
 * are reported as kept, so a second run changes nothing unless --language is passed.
 */
#include "apps/vurdata/terminal.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "apps/vurdata/installation.h"
#include "apps/vurdata/settings.h"
#include "core/settings.h"
#include "platform/cp850.h"
#include "platform/private_file.h"

namespace vur::vurdata {
namespace {

namespace fs = std::filesystem;

// Raises ASCII letters only, so "spa" matches SPA in KnownLanguage.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return text;
}

bool KnownLanguage(const std::string& code) {
  return code == "CAT" || code == "SPA" || code == "GLG" || code == "OCI";
}

}  // namespace

int RunTerminal(const Tool& tool, const std::string& root, const TerminalRequest& request) {
  const std::optional<std::string> settings = InstallationFile(root, "Orvo.ini");
  std::error_code ec;
  if (!settings || !fs::is_regular_file(*settings, ec))
    return tool.Fail(Say(Msg::kNoInstallation, {root}));

  std::string language;
  if (request.language) {
    language = Upper(*request.language);
    if (!KnownLanguage(language)) return tool.Fail(Say(Msg::kBadLanguage, {*request.language}));
  } else {
    // The installation's own language, which a new terminal starts in.
    language = Upper(Cp850ToUtf8(
        ReadSetting(*InstallationSuitePath(root, "Orvo.ini"), "Usuari", "Idioma").substr(0, 3)));
    if (!KnownLanguage(language)) language = "CAT";
  }

  const fs::path folder = fs::absolute(fs::path(request.folder), ec).lexically_normal();
  std::string hostFolder = folder.string();
  while (hostFolder.size() > 1 && hostFolder.back() == '/') hostFolder.pop_back();
  // The folder is written into Sessio.ini in code page 850, so a path with no code page 850 form
  // is refused. So is one holding a backslash, the separator of suite paths.
  if (!Utf8ToCp850(hostFolder) || hostFolder.find('\\') != std::string::npos)
    return tool.Fail(Say(Msg::kUnnameableRoot, {request.folder}));
  if (!fs::exists(folder, ec)) {
    const fs::path parent = fs::path(hostFolder).parent_path();
    // Errors making the parents are not checked here; they surface through mkdir below. EEXIST is
    // let through so that a folder made meanwhile still reaches the directory test.
    if (!parent.empty()) fs::create_directories(parent, ec);
    // The work folder is its user's alone, whatever the umask.
    if (::mkdir(hostFolder.c_str(), 0700) != 0 && errno != EEXIST)
      return tool.Fail(Say(Msg::kFolderNotCreated, {hostFolder}, {SystemError(errno)}));
    tool.Tell(Say(Msg::kCreated, {hostFolder}));
  }
  if (!fs::is_directory(folder, ec))
    return tool.Fail(Say(Msg::kFolderNotCreated, {hostFolder, tool.Text(Say(Msg::kFileInTheWay))}));

  const std::string sessionFile = hostFolder + "/Sessio.ini";
  const std::string terminalFile = hostFolder + "/OrvoTerm.ini";
  // symlink_status counts a link, even a dangling one, as present. Such a file is reported kept
  // and never written through the link.
  if (!fs::exists(fs::symlink_status(sessionFile, ec))) {
    if (int e = ReplaceWorkFile(sessionFile, SessionSettingsText(SuiteFolderText(hostFolder))))
      return tool.Fail(Say(Msg::kCannotWriteFile, {sessionFile}, {SystemError(e)}));
    tool.Tell(Say(Msg::kWritten, {sessionFile}));
  } else {
    tool.Tell(Say(Msg::kKept, {sessionFile}));
  }
  std::string terminal;
  const bool terminalThere = fs::exists(fs::symlink_status(terminalFile, ec));
  // An existing file with a language given is read, and only its Sistema Idioma line is rewritten.
  // A missing file becomes a fresh one dated today, carrying the language. An existing file with
  // no language given is left as it is.
  if (terminalThere && request.language) {
    Message error;
    if (!ReadFileBytes(terminalFile, terminal, error))
      return tool.Fail(Say(Msg::kCannotReadFile, {}, {error}));
  } else if (!terminalThere) {
    terminal = TerminalSettingsText(tool.context.today);
  }
  if (!terminalThere || request.language) {
    terminal = WithSetting(terminal, "Sistema", "Idioma", language);
    if (int e = ReplaceWorkFile(terminalFile, terminal))
      return tool.Fail(Say(Msg::kCannotWriteFile, {terminalFile}, {SystemError(e)}));
    tool.Tell(Say(Msg::kWritten, {terminalFile}));
  } else {
    tool.Tell(Say(Msg::kKept, {terminalFile}));
  }
  // The root is shown with exactly one trailing slash, like the work folder.
  std::string rootFolder = fs::absolute(fs::path(root), ec).lexically_normal().string();
  if (rootFolder.empty() || rootFolder.back() != '/') rootFolder += '/';
  tool.Tell(Say(Msg::kTerminalReady, {rootFolder, hostFolder + "/"}));
  return kExitSuccess;
}

}  // namespace vur::vurdata
