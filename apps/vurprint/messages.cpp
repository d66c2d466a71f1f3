/*
 * Turns a print failure, or one of the screen view's prompts and status texts, into operator text
 * in the session's language. TextsFor picks one of four PrintTexts tables, and every public
 * function builds its result from that table's fields. PrintErrorMessage adds the failure's
 * subject, line, record and code to them, with each record passed through Quoted first. File error
 * causes and the text for unreadable settings come from core/file_errors.
 */
#include "apps/vurprint/messages.h"

#include <cstdio>

#include "core/file_errors.h"

namespace vur {
namespace {

// One phrase per message part, filled by aggregate initialisation, so each table below must list
// its strings in exactly this field order.
struct PrintTexts {
  const char* spoolUnreadable;
  const char* spoolEmpty;
  const char* spoolMalformed;
  const char* line;
  const char* outputUnwritable;
  const char* pdfFailed;
  const char* pdfLibraryError;
  const char* noPrintCommand;
  const char* printerRefused;
  const char* code;
  const char* noTerminal;
  const char* saved;
  const char* pressAKey;
  const char* page;
  const char* pageKeys;
  const char* leave;
  const char* search;
  const char* next;
  const char* pageKey;
  const char* community;
  const char* notFound;
  const char* noSuchPage;
  const char* noSuchCommunity;
};

// Some literals are split in two because a hex escape takes in every hex digit after it, so a
// following letter such as A to F would otherwise become part of the byte.
constexpr PrintTexts kCatalan{
    "NO ES POT LLEGIR EL FITXER D'IMPRESSI\xe0 ",
    "EL FITXER D'IMPRESSI\xe0 \x90S BUIT: ",
    "FITXER D'IMPRESSI\xe0 INCORRECTE ",
    "L\xd6NIA ",
    "NO ES POT ESCRIURE EL FITXER ",
    "NO ES POT CREAR EL PDF ",
    "ERROR DE LA BIBLIOTECA PDF ",
    "NO HI HA CAP ORDRE D'IMPRESSI\xe0 (lp, lpr)",
    "LA IMPRESSORA NO HA ACCEPTAT EL LLISTAT",
    "CODI ",
    "NO HI HA CAP TERMINAL PER MOSTRAR EL LLISTAT",
    "LLISTAT DESAT A ",
    "PREMEU UNA TECLA PER CONTINUAR",
    "P\xb7GINA ",
    "ReP\x85g AvP\x85g Inici Fi",
    "SORTIR",
    "Cerca",
    "Seg\x81"
    "ent",
    "P\x85gina",
    "Finca",
    "NO S'HA TROBAT: ",
    "NO HI HA LA P\xb7GINA ",
    "NO HI HA LA FINCA ",
};
constexpr PrintTexts kSpanish{
    "NO SE PUEDE LEER EL FICHERO DE IMPRESI\xe0N ",
    "EL FICHERO DE IMPRESI\xe0N EST\xb5 VAC\xd6O: ",
    "FICHERO DE IMPRESI\xe0N INCORRECTO ",
    "L\xd6NEA ",
    "NO SE PUEDE ESCRIBIR EL FICHERO ",
    "NO SE PUEDE CREAR EL PDF ",
    "ERROR DE LA BIBLIOTECA PDF ",
    "NO HAY NINGUNA ORDEN DE IMPRESI\xe0N (lp, lpr)",
    "LA IMPRESORA NO HA ACEPTADO EL LISTADO",
    "C\xe0"
    "DIGO ",
    "NO HAY NING\xe9N TERMINAL PARA MOSTRAR EL LISTADO",
    "LISTADO GUARDADO EN ",
    "PULSE UNA TECLA PARA CONTINUAR",
    "P\xb5GINA ",
    "ReP\xa0g AvP\xa0g Inicio Fin",
    "SALIR",
    "Buscar",
    "Siguiente",
    "P\xa0gina",
    "Finca",
    "NO SE HA ENCONTRADO: ",
    "NO EXISTE LA P\xb5GINA ",
    "NO EXISTE LA FINCA ",
};
constexpr PrintTexts kGalician{
    "NON SE PODE LER O FICHEIRO DE IMPRESI\xe0N ",
    "O FICHEIRO DE IMPRESI\xe0N EST\xb5 BALEIRO: ",
    "FICHEIRO DE IMPRESI\xe0N INCORRECTO ",
    "LI\xa5"
    "A ",
    "NON SE PODE ESCRIBIR O FICHEIRO ",
    "NON SE PODE CREAR O PDF ",
    "ERRO DA BIBLIOTECA PDF ",
    "NON HAI NINGUNHA ORDE DE IMPRESI\xe0N (lp, lpr)",
    "A IMPRESORA NON ACEPTOU A LISTAXE",
    "C\xe0"
    "DIGO ",
    "NON HAI NING\xe9N TERMINAL PARA AMOSAR A LISTAXE",
    "LISTAXE GARDADA EN ",
    "PREMA UNHA TECLA PARA CONTINUAR",
    "P\xb5XINA ",
    "ReP\xa0x AvP\xa0x Inicio Fin",
    "SA\xd6R",
    "Buscar",
    "Seguinte",
    "P\xa0xina",
    "Finca",
    "NON SE ATOPOU: ",
    "NON EXISTE A P\xb5XINA ",
    "NON EXISTE A FINCA ",
};
constexpr PrintTexts kAranese{
    "NON SE P\xe3T L\x90GER ETH FICH\xd4R D'IMPRESSION ",
    "ETH FICH\xd4R D'IMPRESSION \x90S VUEIT: ",
    "FICH\xd4R D'IMPRESSION INCORR\xd4"
    "CTE ",
    "LINHA ",
    "NON SE P\xe3T ESCRIUER ETH FICH\xd4R ",
    "NON SE P\xe3T CREAR ETH PDF ",
    "ERROR DERA BIBLIOTECA PDF ",
    "NON I A CAP D'\xe3RDRE D'IMPRESSION (lp, lpr)",
    "ERA IMPRESSORA NON A ACCEPTAT ETH LISTAT",
    "C\xe3"
    "DI ",
    "NON I A CAP DE TERMINAU TA MOSTRAR ETH LISTAT",
    "LISTAT GUARDAT EN ",
    "QUICHATZ UNA T\xd4"
    "CLA TA CONTINUAR",
    "P\xb7GINA ",
    "ReP\x85g AvP\x85g Inici Fin",
    "SORTIR",
    "Cercar",
    "Seguent",
    "P\x85gina",
    "Finca",
    "NON S'A TROBAT: ",
    "NON I A ERA P\xb7GINA ",
    "NON I A ERA FINCA ",
};

// The four tables are handed to PerLanguage in this order, which must match the way it is indexed
// by Language; the returned reference points at a constexpr table and stays valid for the
// program's life.
const PrintTexts& TextsFor(Language language) {
  constexpr PerLanguage<const PrintTexts*> kTexts{&kCatalan, &kSpanish, &kGalician, &kAranese};
  return *kTexts[language];
}

// A record quoted in a message: short, and with no byte that would disturb
// the screen.
std::string Quoted(const std::string& record) {
  // A 100-byte record shows as its first 60 bytes followed by "..."; one of 60 bytes or fewer
  // shows in full. The cast to uint8_t matters because char may be signed: bytes from 128 up keep
  // their code page 850 letters and only bytes 0 to 31 and 127 become blanks.
  constexpr std::size_t kShown = 60;
  std::string shown = record.substr(0, kShown);
  for (char& c : shown)
    if (uint8_t(c) < 32 || uint8_t(c) == 127) c = ' ';
  if (record.size() > kShown) shown += "...";
  return shown;
}

}  // namespace

// Each case joins a table phrase with the failure's fields; a const char* can lead the sum because
// the next operand is a std::string.
std::string PrintErrorMessage(const PrintFailure& failure, Language language) {
  const PrintTexts& t = TextsFor(language);
  switch (failure.error) {
    case PrintError::kNone:
      return {};
    case PrintError::kSpoolUnreadable:
      return t.spoolUnreadable + failure.subject;
    case PrintError::kSpoolEmpty:
      return t.spoolEmpty + failure.subject;
    case PrintError::kSpoolMalformed:
      return t.spoolMalformed + failure.subject + " (" + t.line + std::to_string(failure.line) +
             "): " + Quoted(failure.record);
    case PrintError::kOutputUnwritable: {
      std::string message = t.outputUnwritable + failure.subject;
      // A code of 0 means no errno was recorded, so the message stops at the path.
      if (failure.code != 0) message += ": " + FileErrorCause(failure.code, language);
      return message;
    }
    case PrintError::kPdfFailed: {
      char code[16];
      // The code is shown as at least four upper-case hex digits, for example 0x1025; 16 bytes
      // hold even a negative code, which becomes eight digits as unsigned.
      std::snprintf(code, sizeof code, "0x%04X", unsigned(failure.code));
      return t.pdfFailed + failure.subject + " (" + t.pdfLibraryError + code + ")";
    }
    case PrintError::kNoPrintCommand:
      return t.noPrintCommand;
    case PrintError::kPrinterRefused: {
      std::string message = t.printerRefused;
      // An empty subject is the default printer, so no queue name is added; the exit code always
      // follows, including -1 when the command could not be run.
      if (!failure.subject.empty()) message += " " + failure.subject;
      return message + " (" + t.code + std::to_string(failure.code) + ")";
    }
    case PrintError::kNoTerminal:
      return t.noTerminal;
    case PrintError::kSettingsUnreadable:
      return UnreadableFileMessage(failure.subject, failure.code, language);
  }
  // Reached only for a value outside the enumerators, which then gets an empty text like kNone.
  return {};
}

std::string SavedMessage(const std::string& path, Language language) {
  return TextsFor(language).saved + path;
}

std::string PressAKeyText(Language language) {
  return TextsFor(language).pressAKey;
}

std::string PageWord(Language language) {
  return TextsFor(language).page;
}

std::string ViewerKeysText(Language language) {
  // 0x18 0x19 and 0x1b 0x1a show as the arrow marks on the console.
  return std::string("\x18\x19 ") + TextsFor(language).pageKeys + " \x1b\x1a";
}

std::string ViewerFindKeysText(Language language) {
  const PrintTexts& t = TextsFor(language);
  // For example "F3 " + search word + " F4 " + next word + " F5 " + page word + " F6 " + community
  // word, all on one line.
  return std::string("F3 ") + t.search + " F4 " + t.next + " F5 " + t.pageKey + " F6 " +
         t.community;
}

std::string ViewerLeaveText(Language language) {
  return std::string("Esc ") + TextsFor(language).leave;
}

std::string SearchPrompt(Language language) {
  // The std::string wrapper is needed because a const char* plus a literal would not compile; the
  // same holds for the two prompts below.
  return std::string(TextsFor(language).search) + ": ";
}

std::string PagePrompt(Language language) {
  return std::string(TextsFor(language).pageKey) + ": ";
}

std::string CommunityPrompt(Language language) {
  return std::string(TextsFor(language).community) + ": ";
}

std::string NotFoundText(Language language) {
  return TextsFor(language).notFound;
}

std::string NoSuchPageText(Language language) {
  return TextsFor(language).noSuchPage;
}

std::string NoSuchCommunityText(Language language) {
  return TextsFor(language).noSuchCommunity;
}

}  // namespace vur
