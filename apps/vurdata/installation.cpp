/*
 * Builds the paths, text files and folder names an installation needs, moving between host paths
 * and the suite's own code page 850 notation. InstallationSuitePath is the base: InstallationFile,
 * ReadDataOwnerName and the temporaries sweep all start from it. The settings texts all go through
 * SuiteTextFile, so each comes out in code page 850 with CR LF endings. Whole-file reads and
 * writes report a failure as a Message of path and cause.
 */
#include "apps/vurdata/installation.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/cp850.h"
#include "platform/private_file.h"
#include "platform/suite_path.h"
#include "platform/temporary_files.h"
#include "records/data_layer.h"

namespace vur::vurdata {

std::optional<std::string> InstallationSuitePath(const std::string& root,
                                                 std::string_view suitePath) {
  // An empty root means the current folder. Trailing slashes are trimmed, but a lone "/" is kept:
  // "/srv/orvo//" becomes "/srv/orvo".
  std::string folder = root.empty() ? "." : root;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::optional<std::string> suiteFolder = Utf8ToCp850(folder);
  // A root that code page 850 cannot spell gives nullopt, and every caller then skips or refuses
  // it.
  if (!suiteFolder) return std::nullopt;
  // The root is a host path: its own backslashes (legal on the host) would
  // be read as separators, so such a root is refused too.
  if (suiteFolder->find('\\') != std::string::npos) return std::nullopt;
  // Exactly one "/" then joins root and suite path: "/srv/orvo" with "Orvo.ini" gives
  // "/srv/orvo/Orvo.ini". A root of "/" already ends in one.
  if (suiteFolder->back() != '/') *suiteFolder += '/';
  return *suiteFolder + std::string(suitePath);
}

std::optional<std::string> InstallationFile(const std::string& root, std::string_view suitePath) {
  std::optional<std::string> path = InstallationSuitePath(root, suitePath);
  if (!path) return std::nullopt;
  // The joined suite path is handed to HostPath for the host's own form.
  return HostPath(*path);
}

std::string SuiteTextFile(std::initializer_list<std::string_view> utf8Lines) {
  std::string out;
  // Every line, the last included, ends in CR LF; an empty list gives an empty text.
  for (std::string_view line : utf8Lines) out += Utf8ToCp850Lossy(line) + "\r\n";
  return out;
}

std::string SuiteSettingsText() {
  return SuiteTextFile({
      "; Configuració de la instal·lació",
      "[Usuari]",
      "Idioma=CAT",
      "DatCaracter=/",
      "DatOrdre=DMA",
      "DecCaracter=,",
      "MilCaracter=.",
      "[Dades]",
      "; Propietari: el nom de propietari dels fitxers de dades, que el gestor de",
      "; registres demana en obrir-los. Buit quan els fitxers no en tenen.",
      "Propietari=",
  });
}

// The four empty lines are part of the eight.
std::string InstallationRecordText() {
  // Line 1 heads every page of the reports; each line holds 35 characters.
  return SuiteTextFile({
      "ADMINISTRACIÓ DE FINQUES EXEMPLE",
      "C. de Balmes, 1, 1r 1a",
      "08007 BARCELONA",
      "Tel. 930 000 000",
      "",
      "",
      "",
      "",
  });
}

std::string SessionSettingsText(const std::string& terminalFolder) {
  return SuiteTextFile({
      "[Menu]",
      "Titol=COMUNITATS DE PROPIETARIS",
      "NomMenu=QUOTAREP",
      "Menu=",
      "ChnMenu=",
      "Operador=",
      "VurTipOper=0",
      "[Terminal]",
      "Dir=" + terminalFolder,
  });
}

std::string TerminalSettingsText(const std::string& today) {
  return SuiteTextFile({
      "[Pantalla]",
      "Seleccio=0",
      "Col0=15010701010714010007",
      "[Sistema]",
      "; Data: la data de treball, aaaammdd",
      "Data=" + today,
      "; Sortida: buit = pantalla; un fitxer .pdf; LPT1 = la impressora",
      "Sortida=",
      "Idioma=CAT",
  });
}

std::string ReadDataOwnerName(const std::string& root) {
  std::optional<std::string> suitePath = InstallationSuitePath(root, "");
  // An unnameable root gives an empty name, the same result as a missing key.
  return suitePath ? DataOwnerName(*suitePath) : std::string();
}

bool ReadFileBytes(const std::string& hostPath, std::string& bytes, Message& error) {
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) {
    error = Say(Msg::kNamed, {hostPath}, {SystemError(errno)});
    return false;
  }
  std::ostringstream all;
  // Only bad() counts as a failure here, so an empty file reads as empty bytes and true.
  all << in.rdbuf();
  if (in.bad()) {
    // errno may be zero after a stream read error, so EIO is used and the message still has a
    // cause.
    error = Say(Msg::kNamed, {hostPath}, {SystemError(errno ? errno : EIO)});
    return false;
  }
  bytes = all.str();
  return true;
}

bool WriteFileBytes(const std::string& hostPath, const std::string& bytes, Message& error) {
  // Written whole under a fresh name beside it and renamed over it: a
  // failed write leaves the old file, and a link planted in its place or
  // beside it is never followed.
  if (const int e = ReplaceFileContents(hostPath, bytes, FileAccess::kShared, true); e != 0) {
    error = Say(Msg::kNamed, {hostPath}, {SystemError(e)});
    return false;
  }
  return true;
}

void RemoveStaleInstallationTemporaries(const std::string& root) {
  std::error_code ec;
  // The empty name is the root folder itself. Errors go into ec rather than throwing, so a folder
  // that cannot be read is passed over.
  for (std::string_view folder : {"", "ddf", "FORMS", "LOCALE", "TMP", "AJUDA"}) {
    const std::optional<std::string> path = InstallationFile(root, folder);
    if (!path || !std::filesystem::is_directory(*path, ec)) continue;
    RemoveStaleTemporaries(*path);
    if (folder != "AJUDA") continue;
    // The help of each language has a folder of its own.
    for (const auto& entry : std::filesystem::directory_iterator(*path, ec))
      if (entry.is_directory(ec) && !entry.is_symlink(ec)) RemoveStaleTemporaries(entry.path());
  }
}

std::string SuiteFolderText(const std::string& hostFolder) {
  std::string text = hostFolder;
  for (char& c : text)
    if (c == '/') c = '\\';
  // "/srv/orvo/TMP" becomes "\srv\orvo\TMP\", and an empty folder becomes "\".
  if (text.empty() || text.back() != '\\') text += '\\';
  return text;
}

}  // namespace vur::vurdata
