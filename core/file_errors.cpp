#include "core/file_errors.h"

#include <cerrno>

namespace vur {
namespace {

struct CauseTexts {
  const char* diskFull;
  const char* readOnly;
  const char* noPermission;
  const char* noFolder;
  const char* link;
  const char* inUse;
  const char* folder;
  const char* error;
};

constexpr PerLanguage<CauseTexts> kCauses{
    CauseTexts{"DISC PLE", "DISC NOM\x90S DE LECTURA", "SENSE PERM\xd6S", "LA CARPETA NO EXISTEIX",
               "\x90S UN ENLLA\x80 SIMB\xe3LIC", "L'EST\xb7 FENT SERVIR UN ALTRE PROGRAMA",
               "\x90S UNA CARPETA", "ERROR "},
    CauseTexts{"DISCO LLENO", "DISCO DE SOLO LECTURA", "SIN PERMISO", "LA CARPETA NO EXISTE",
               "ES UN ENLACE SIMB\xe0LICO", "LO EST\xb5 USANDO OTRO PROGRAMA", "ES UNA CARPETA",
               "ERROR "},
    CauseTexts{"DISCO CHEO", "DISCO S\xe0 DE LECTURA", "SEN PERMISO", "O CARTAFOL NON EXISTE",
               "\x90 UNHA LIGAZ\xe0N SIMB\xe0LICA", "EST\xb5 A USALO OUTRO PROGRAMA",
               "\x90 UN CARTAFOL", "ERRO "},
    CauseTexts{"DISC PLEN", "DISC SONQUE DE LECTURA", "SENSE PERM\xd6S",
               "ERA CARPETA NON EXIST\xd6S", "\x90S UN LIGAM SIMBOLIC",
               "L'UTILIZE UN AUTE PROGRAMA", "\x90S UNA CARPETA", "ERROR "},
};

constexpr PerLanguage<const char*> kCannotRead{
    "NO ES POT LLEGIR EL FITXER ", "NO SE PUEDE LEER EL FICHERO ", "NON SE PODE LER O FICHEIRO ",
    "NON SE P\xe3T L\x90GER ETH FICH\xd4R "};

}  // namespace

std::string UnreadableFileMessage(const std::string& shownPath, int error, Language language) {
  return kCannotRead[language] + shownPath + ": " + FileErrorCause(error, language) + ".";
}

std::string FileErrorCause(int error, Language language) {
  const CauseTexts& t = kCauses[language];
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return t.diskFull;
    case EROFS:
      return t.readOnly;
    case EACCES:
    case EPERM:
      return t.noPermission;
    case ENOENT:
    case ENOTDIR:
      return t.noFolder;
    case ELOOP:
      return t.link;
    case EWOULDBLOCK:
      return t.inUse;
    case EISDIR:
      return t.folder;
    default:
      return t.error + std::to_string(error);
  }
}

}  // namespace vur
