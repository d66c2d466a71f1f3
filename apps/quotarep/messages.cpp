#include "apps/quotarep/messages.h"

namespace vur {
namespace {

struct LoopTexts {
  const char* cannotRead;
  const char* notPrinted;
};

constexpr PerLanguage<LoopTexts> kTexts{
    LoopTexts{"NO ES POT LLEGIR EL FITXER ", "L'INFORME NO S'IMPRIMEIX."},
    LoopTexts{"NO SE PUEDE LEER EL FICHERO ", "EL INFORME NO SE IMPRIME."},
    LoopTexts{"NON SE PODE LER O FICHEIRO ", "O INFORME NON SE IMPRIME."},
    LoopTexts{"NON SE P\xe3T L\x90GER ETH FICH\xd4R ", "ETH INFORME NON S'IMPRIM\xd6S."},
};

}  // namespace

std::string ReportCutShortMessage(const Session& session, const ReportResult& result) {
  const LoopTexts& t = kTexts[session.Language];
  return t.cannotRead + DataFileName(session, result.FailedFile) + " (" +
         std::to_string(result.Status) + "). " + t.notPrinted;
}

}  // namespace vur
