#include "apps/quotarep/messages.h"

#include "core/file_errors.h"
#include "platform/cp850.h"

namespace vur {
namespace {

struct LoopTexts {
  const char* cannotRead;
  const char* cannotWriteSpool;
  const char* notPrinted;
};

constexpr PerLanguage<LoopTexts> kTexts{
    LoopTexts{"NO ES POT LLEGIR EL FITXER ", "NO ES POT ESCRIURE EL FITXER D'IMPRESSI\xe0 ",
              "L'INFORME NO S'IMPRIMEIX."},
    LoopTexts{"NO SE PUEDE LEER EL FICHERO ", "NO SE PUEDE ESCRIBIR EL FICHERO DE IMPRESI\xe0N ",
              "EL INFORME NO SE IMPRIME."},
    LoopTexts{"NON SE PODE LER O FICHEIRO ", "NON SE PODE ESCRIBIR O FICHEIRO DE IMPRESI\xe0N ",
              "O INFORME NON SE IMPRIME."},
    LoopTexts{"NON SE P\xe3T L\x90GER ETH FICH\xd4R ",
              "NON SE P\xe3T ESCRIUER ETH FICH\xd4R D'IMPRESSION ",
              "ETH INFORME NON S'IMPRIM\xd6S."},
};

}  // namespace

std::string ReportCutShortMessage(const Session& session, const ReportResult& result) {
  const LoopTexts& t = kTexts[session.Language];
  return t.cannotRead + DataFileName(session, result.FailedFile) + " (" +
         std::to_string(result.Status) + "). " + t.notPrinted;
}

std::string SpoolFailureMessage(const Session& session, const std::string& hostPath, int error) {
  const LoopTexts& t = kTexts[session.Language];
  return t.cannotWriteSpool + Utf8ToCp850Lossy(hostPath) + ": " +
         FileErrorCause(error, session.Language) + ". " + t.notPrinted;
}

}  // namespace vur
