/*
 * Tests the texts the print program shows: failure messages built from a PrintFailure, their
 * wording in each language, and the screen viewer's key lines and prompts. Language codes go
 * through LanguageOf, and any code it does not know falls back to Catalan. The texts are compared
 * byte for byte in the program's own character set, so each accented letter is a single byte. The
 * last test also checks that the viewer's bottom row fits in 80 columns.
 */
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
  // These cases fix the message rules. No error gives an empty text. A tab in the echoed record
  // becomes a blank. A record longer than 60 characters is cut to 60 and followed by "...". ENOSPC
  // adds a disk-full suffix, while other codes add nothing. A PDF library code is shown in hex. A
  // printer code is shown in decimal. An empty printer name drops the name together with its
  // blank.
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
  // PrintFailure's error is streamed as a number so a failing case names the error that produced
  // it.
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
  // Only the exact upper-case codes choose a language. The lower-case "spa" and the all-blank code
  // both get the Catalan texts, so the lookup neither folds case nor trims blanks.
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
  // The Spanish key line is checked whole, including the single bytes for the arrow keys at its
  // ends.
  EXPECT_EQ(ViewerKeysText(Language::kSpanish), "\x18\x19 ReP\xa0g AvP\xa0g Inicio Fin \x1b\x1a");
  EXPECT_EQ(ViewerLeaveText(Language::kSpanish), "Esc SALIR");
}

// The finding keys of the screen view, their questions and what they say
// when there is nothing there, in each language.
TEST(PrintMessages, FindingTextsByLanguage) {
  struct Case {
    Language language;
    std::string keys, search, page, community, notFound, noPage, noCommunity;
  };
  // Every prompt ends in ": " and every not-found text ends in a blank, so the typed value or the
  // missing number can follow straight after it.
  const Case cases[] = {
      {Language::kCatalan,
       "F3 Cerca F4 Seg\x81"
       "ent F5 P\x85gina F6 Finca",
       "Cerca: ", "P\x85gina: ", "Finca: ", "NO S'HA TROBAT: ", "NO HI HA LA P\xb7GINA ",
       "NO HI HA LA FINCA "},
      {Language::kSpanish, "F3 Buscar F4 Siguiente F5 P\xa0gina F6 Finca",
       "Buscar: ", "P\xa0gina: ", "Finca: ", "NO SE HA ENCONTRADO: ", "NO EXISTE LA P\xb5GINA ",
       "NO EXISTE LA FINCA "},
      {Language::kGalician, "F3 Buscar F4 Seguinte F5 P\xa0xina F6 Finca",
       "Buscar: ", "P\xa0xina: ", "Finca: ", "NON SE ATOPOU: ", "NON EXISTE A P\xb5XINA ",
       "NON EXISTE A FINCA "},
      {Language::kAranese, "F3 Cercar F4 Seguent F5 P\x85gina F6 Finca", "Cercar: ", "P\x85gina: ",
       "Finca: ", "NON S'A TROBAT: ", "NON I A ERA P\xb7GINA ", "NON I A ERA FINCA "},
  };
  for (const Case& c : cases) {
    const int l = int(c.language);
    EXPECT_EQ(ViewerFindKeysText(c.language), c.keys) << l;
    EXPECT_EQ(SearchPrompt(c.language), c.search) << l;
    EXPECT_EQ(PagePrompt(c.language), c.page) << l;
    EXPECT_EQ(CommunityPrompt(c.language), c.community) << l;
    EXPECT_EQ(NotFoundText(c.language), c.notFound) << l;
    EXPECT_EQ(NoSuchPageText(c.language), c.noPage) << l;
    EXPECT_EQ(NoSuchCommunityText(c.language), c.noCommunity) << l;
    // With a page counter of four digits and a range, the keys that find and
    // the way out fit an 80-column row.
    EXPECT_LE((" " + PageWord(c.language) + "1000-1001/1998   " + c.keys + "  " +
               ViewerLeaveText(c.language))
                  .size(),
              80u)
        << l;
  }
}

}  // namespace
}  // namespace vur
