/*
 * Builds the texts the print loop shows the operator when a report is not printed, and the refusal
 * of a work folder held by another run. Each function picks its language's entry from one of two
 * constant tables by session.Language. It joins those fixed code page 850 texts with what the case
 * supplies: a file's shown name and status, a server's answer or host, an errno cause, or a path
 * converted from UTF-8. Nothing is kept between calls.
 */
#include "apps/quotarep/messages.h"

#include "core/file_errors.h"
#include "platform/cp850.h"
#include "platform/suite_path.h"

namespace vur {
namespace {

// The loop's texts for one language. Each message appends a path, a status or a cause to one of
// these, so the texts that end in a blank expect something after them.
struct LoopTexts {
  const char* cannotRead;
  const char* cannotWriteSpool;
  const char* notPrinted;
  const char* cannotStart;
  const char* emptySelection;
  const char* serverLost;
  const char* noReconnect;
};

// One entry per language, chosen by session.Language in every function below. The bytes are
// already code page 850 and are joined as they stand, with no conversion.
constexpr PerLanguage<LoopTexts> kTexts{
    LoopTexts{"NO ES POT LLEGIR EL FITXER ", "NO ES POT ESCRIURE EL FITXER D'IMPRESSI\xe0 ",
              "L'INFORME NO S'IMPRIMEIX.", "NO ES POT EXECUTAR EL PROGRAMA D'IMPRESSI\xe0 ",
              "LA SELECCI\xe0 NO T\x90 CAP FINCA AMB DEPARTAMENTS.",
              "S'HA PERDUT LA CONNEXI\xe0 AMB EL SERVIDOR DE DADES",
              "NO ES POT TORNAR A CONNECTAR AMB EL SERVIDOR DE DADES"},
    LoopTexts{"NO SE PUEDE LEER EL FICHERO ", "NO SE PUEDE ESCRIBIR EL FICHERO DE IMPRESI\xe0N ",
              "EL INFORME NO SE IMPRIME.", "NO SE PUEDE EJECUTAR EL PROGRAMA DE IMPRESI\xe0N ",
              "LA SELECCI\xe0N NO TIENE NINGUNA FINCA CON DEPARTAMENTOS.",
              "SE HA PERDIDO LA CONEXI\xe0N CON EL SERVIDOR DE DATOS",
              "NO SE PUEDE VOLVER A CONECTAR CON EL SERVIDOR DE DATOS"},
    LoopTexts{"NON SE PODE LER O FICHEIRO ", "NON SE PODE ESCRIBIR O FICHEIRO DE IMPRESI\xe0N ",
              "O INFORME NON SE IMPRIME.", "NON SE PODE EXECUTAR O PROGRAMA DE IMPRESI\xe0N ",
              "A SELECCI\xe0N NON TEN NINGUNHA FINCA CON DEPARTAMENTOS.",
              "PERDEUSE A CONEXI\xe0N CO SERVIDOR DE DADOS",
              "NON SE PODE VOLVER CONECTAR CO SERVIDOR DE DADOS"},
    LoopTexts{"NON SE P\xe3T L\x90GER ETH FICH\xd4R ",
              "NON SE P\xe3T ESCRIUER ETH FICH\xd4R D'IMPRESSION ",
              "ETH INFORME NON S'IMPRIM\xd6S.", "NON SE P\xe3T EXECUTAR ETH PROGRAMA D'IMPRESSION ",
              "ERA SELECCION NON A CAP FINCA DAMB DEPARTAMENTS.",
              "S'A PERDUT ERA CONNEXION DAMB ETH SERVIDOR DE DONADES",
              "NON SE P\xe3T TORNAR A CONNECTAR DAMB ETH SERVIDOR DE DONADES"},
};

// The work-folder refusal texts. inUseBefore and inUseAfter go on either side of the folder's
// shown path; cannotUse goes before the folder, and the cause follows it.
struct FolderTexts {
  const char* inUseBefore;
  const char* inUseAfter;
  const char* cannotUse;
};

constexpr PerLanguage<FolderTexts> kFolderTexts{
    FolderTexts{"LA CARPETA DE TREBALL ",
                " JA LA FA SERVIR UN ALTRE PROGRAMA. CADA TERMINAL "
                "NECESSITA LA SEVA CARPETA DE TREBALL: INDIQUEU-NE UNA ALTRA A VURTMP "
                "(vurdata terminal EN CREA UNA).",
                "NO ES POT FER SERVIR LA CARPETA DE TREBALL "},
    FolderTexts{"LA CARPETA DE TRABAJO ",
                " YA LA EST\xb5 USANDO OTRO PROGRAMA. CADA TERMINAL "
                "NECESITA SU CARPETA DE TRABAJO: INDIQUE OTRA EN VURTMP "
                "(vurdata terminal CREA UNA).",
                "NO SE PUEDE USAR LA CARPETA DE TRABAJO "},
    FolderTexts{"O CARTAFOL DE TRABALLO ",
                " XA O EST\xb5 A USAR OUTRO PROGRAMA. CADA TERMINAL "
                "PRECISA O SEU CARTAFOL DE TRABALLO: INDIQUE OUTRO EN VURTMP "
                "(vurdata terminal CREA UN).",
                "NON SE PODE USAR O CARTAFOL DE TRABALLO "},
    FolderTexts{"ERA CARPETA DE TRABALH ",
                " JA LA UTILIZE UN AUTE PROGRAMA. CADA TERMINAU "
                "A BESONH DERA SUA CARPETA DE TRABALH: INDICATZ-NE UA AUTA EN VURTMP "
                "(vurdata terminal NE CR\xd4"
                "E UA).",
                "NON SE P\xe3T UTILIZAR ERA CARPETA DE TRABALH "},
};

}  // namespace

std::string ReportCutShortMessage(const Session& session, const ReportResult& result,
                                  const DataLayer& data) {
  const LoopTexts& t = kTexts[session.Language];
  // A server gone is said as such: the file itself is not at fault.
  const std::string cause =
      result.status == status::kServerLost ? std::string(": ") + t.serverLost : std::string();
  // The message reads as cannotRead, the file's shown name, the status in parentheses, the
  // server-lost cause when it applies, then notPrinted. For example, a status of 3 with no lost
  // server puts " (3). " between the name and notPrinted.
  return t.cannotRead + DataFileShownName(data, DataFileName(session, result.failedFile)) + " (" +
         std::to_string(result.status) + ")" + cause + ". " + t.notPrinted;
}

std::string ReconnectFailureMessage(const Session& session, const ServerTrouble& trouble,
                                    int16_t status) {
  const LoopTexts& t = kTexts[session.Language];
  std::string why = ServerTroubleText(trouble, status, session.Language);
  // ServerTroubleText may have nothing to say for this trouble. The host, converted from UTF-8
  // with lossy mapping, then at least names the server.
  if (why.empty()) why = Utf8ToCp850Lossy(trouble.host);
  return std::string(t.noReconnect) + ": " + why + " (" + std::to_string(status) + "). " +
         t.notPrinted;
}

std::string SpoolFailureMessage(const Session& session, const std::string& hostPath, int error) {
  const LoopTexts& t = kTexts[session.Language];
  // hostPath is UTF-8 on this system and the texts are code page 850, so the path is converted
  // first. The errno value becomes words in the session's language.
  return t.cannotWriteSpool + Utf8ToCp850Lossy(hostPath) + ": " +
         FileErrorCause(error, session.Language) + ". " + t.notPrinted;
}

std::string PrintProgramFailureMessage(const Session& session, const std::string& hostPath) {
  // No cause is added here: the message names only the program's path.
  return kTexts[session.Language].cannotStart + Utf8ToCp850Lossy(hostPath);
}

std::string EmptySelectionMessage(const Session& session) {
  return kTexts[session.Language].emptySelection;
}

std::string WorkFolderRefusalMessage(const Session& session, const WorkFolderLock& lock) {
  const FolderTexts& t = kFolderTexts[session.Language];
  std::string folder = ShownSuitePath(session.WorkFolder);
  // A trailing slash is dropped so the folder reads as a name, "/work/t1/" becoming "/work/t1". A
  // lone "/" is kept, since the size check needs more than one character.
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Only another run holding the lock gets the advice text. Any other refusal names the cause of
  // the lock's error instead.
  if (lock.GetState() == WorkFolderLock::State::kInUse)
    return t.inUseBefore + folder + t.inUseAfter;
  return t.cannotUse + folder + ": " + FileErrorCause(lock.Error(), session.Language) + ".";
}

}  // namespace vur
