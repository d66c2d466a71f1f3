#include "apps/vurprint/messages.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vur {
namespace {

PrintFailure Failure(PrintError error, std::string subject = {}, int32_t line = 0,
                     std::string record = {}, int code = 0) {
  return {error, std::move(subject), line, std::move(record), code};
}

TEST(PrintMessages, EveryFailureInCatalan) {
  struct Case {
    PrintFailure failure;
    std::string message;
  };
  const Case cases[] = {
      {Failure(PrintError::kNone), ""},
      {Failure(PrintError::kSpoolUnreadable, "C:\\TMP\\vurprint.tmp"),
       "NO ES POT LLEGIR EL FITXER D'IMPRESSI\xe0 C:\\TMP\\vurprint.tmp"},
      {Failure(PrintError::kSpoolMalformed, "C:\\TMP\\vurprint.tmp", 7, "PAGE\tx"),
       "FITXER D'IMPRESSI\xe0 INCORRECTE C:\\TMP\\vurprint.tmp (L\xd6NIA 7): PAGE x"},
      {Failure(PrintError::kSpoolMalformed, "S", 2, std::string(70, 'x')),
       "FITXER D'IMPRESSI\xe0 INCORRECTE S (L\xd6NIA 2): " + std::string(60, 'x') + "..."},
      {Failure(PrintError::kOutputUnwritable, "C:\\NO\\COEF.PDF"),
       "NO ES POT ESCRIURE EL FITXER C:\\NO\\COEF.PDF"},
      {Failure(PrintError::kOutputUnwritable, "/srv/coef.pdf", 0, "", ENOSPC),
       "NO ES POT ESCRIURE EL FITXER /srv/coef.pdf: DISC PLE"},
      {Failure(PrintError::kPdfFailed, "/srv/coef.pdf", 0, "", 0x1015),
       "NO ES POT CREAR EL PDF /srv/coef.pdf (ERROR DE LA BIBLIOTECA PDF 0x1015)"},
      {Failure(PrintError::kNoPrintCommand), "NO HI HA CAP ORDRE D'IMPRESSI\xe0 (lp, lpr)"},
      {Failure(PrintError::kPrinterRefused, "oficina", 0, "", 1),
       "LA IMPRESSORA NO HA ACCEPTAT EL LLISTAT oficina (CODI 1)"},
      {Failure(PrintError::kPrinterRefused, "", 0, "", 2),
       "LA IMPRESSORA NO HA ACCEPTAT EL LLISTAT (CODI 2)"},
      {Failure(PrintError::kNoTerminal), "NO HI HA CAP TERMINAL PER MOSTRAR EL LLISTAT"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PrintErrorMessage(c.failure, Language::kCatalan), c.message) << int(c.failure.error);
}

TEST(PrintMessages, ByLanguageWithCatalanForAnyOtherCode) {
  struct Case {
    std::string language;
    std::string malformed;
    std::string pressAKey;
    std::string page;
  };
  const Case cases[] = {
      {"CAT", "FITXER D'IMPRESSI\xe0 INCORRECTE S (L\xd6NIA 3): X",
       "PREMEU UNA TECLA PER CONTINUAR", "P\xb7GINA "},
      {"SPA", "FICHERO DE IMPRESI\xe0N INCORRECTO S (L\xd6NEA 3): X",
       "PULSE UNA TECLA PARA CONTINUAR", "P\xb5GINA "},
      {"GLG",
       "FICHEIRO DE IMPRESI\xe0N INCORRECTO S (LI\xa5"
       "A 3): X",
       "PREMA UNHA TECLA PARA CONTINUAR", "P\xb5XINA "},
      {"OCI",
       "FICH\xd4R D'IMPRESSION INCORR\xd4"
       "CTE S (LINHA 3): X",
       "QUICHATZ UNA T\xd4"
       "CLA TA CONTINUAR",
       "P\xb7GINA "},
      {"spa", "FITXER D'IMPRESSI\xe0 INCORRECTE S (L\xd6NIA 3): X",
       "PREMEU UNA TECLA PER CONTINUAR", "P\xb7GINA "},
      {"   ", "FITXER D'IMPRESSI\xe0 INCORRECTE S (L\xd6NIA 3): X",
       "PREMEU UNA TECLA PER CONTINUAR", "P\xb7GINA "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrintErrorMessage(Failure(PrintError::kSpoolMalformed, "S", 3, "X"),
                                LanguageOf(c.language)),
              c.malformed)
        << c.language;
    EXPECT_EQ(PressAKeyText(LanguageOf(c.language)), c.pressAKey) << c.language;
    EXPECT_EQ(PageWord(LanguageOf(c.language)), c.page) << c.language;
  }
  EXPECT_EQ(ViewerKeysText(Language::kSpanish),
            "\x18\x19 ReP\xa0g AvP\xa0g Inicio Fin \x1b\x1a  Esc SALIR");
}

}  // namespace
}  // namespace vur
