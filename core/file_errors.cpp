/*
 * Turns errno values into short causes for file messages, said in English or in one of the suite's
 * languages. CauseOf maps each errno it knows to one table of words, several errno values sharing
 * a table; Said picks the wording and converts it from UTF-8 to code page 850. FileErrorText gives
 * nothing for an errno without a table, FileErrorCause falls back to the word for error followed
 * by the number, and UnreadableFileMessage builds the whole upper-case line for a file that cannot
 * be read.
 */
#include "core/file_errors.h"

#include <cerrno>
#include <cstring>

#include "core/text.h"
#include "platform/cp850.h"

namespace vur {
namespace {

// Written in UTF-8 for whoever edits them; said in code page 850.
struct CauseWords {
  // Used when no language is given.
  const char* english;
  // Indexed by Language; the lists below hold Catalan, Spanish, Galician and Aranese, in that
  // order.
  PerLanguage<const char*> suite;
};

constexpr CauseWords kNoSuchFile{
    "no such file or folder",
    {"no existeix el fitxer o la carpeta", "no existe el fichero o la carpeta",
     "non existe o ficheiro ou o cartafol", "non existís eth fichèr o era carpeta"}};
// No errno maps to this table; FileErrorCause uses it for ENOENT.
constexpr CauseWords kFolderMissing{"the folder does not exist",
                                    {"la carpeta no existeix", "la carpeta no existe",
                                     "o cartafol non existe", "era carpeta non existís"}};
constexpr CauseWords kNotAFolder{
    "a part of the path is not a folder",
    {"una part del camí no és una carpeta", "una parte de la ruta no es una carpeta",
     "unha parte da ruta non é un cartafol", "ua part deth camin non ei ua carpeta"}};
constexpr CauseWords kNoPermission{
    "permission denied",
    {"permís denegat", "permiso denegado", "permiso denegado", "permís refusat"}};
constexpr CauseWords kDiskFull{"disk full", {"disc ple", "disco lleno", "disco cheo", "disc plen"}};
constexpr CauseWords kQuotaExceeded{"disk quota exceeded",
                                    {"quota de disc exhaurida", "cuota de disco agotada",
                                     "cota de disco esgotada", "quòta de disc acabada"}};
constexpr CauseWords kReadOnly{"read-only file system",
                               {"disc només de lectura", "disco de solo lectura",
                                "disco só de lectura", "disc sonque de lectura"}};
constexpr CauseWords kIsAFolder{
    "it is a folder", {"és una carpeta", "es una carpeta", "é un cartafol", "ei ua carpeta"}};
constexpr CauseWords kSymbolicLink{"it is a symbolic link",
                                   {"és un enllaç simbòlic", "es un enlace simbólico",
                                    "é unha ligazón simbólica", "ei un ligam simbolic"}};
constexpr CauseWords kTooManyLinks{
    "too many links",
    {"massa enllaços", "demasiados enlaces", "demasiadas ligazóns", "massa ligams"}};
constexpr CauseWords kInUse{"another program is using it",
                            {"l'està fent servir un altre programa", "lo está usando otro programa",
                             "está a usalo outro programa", "l'utilize un aute programa"}};
constexpr CauseWords kExists{"it already exists",
                             {"ja existeix", "ya existe", "xa existe", "ja existís"}};
constexpr CauseWords kNotEmpty{"the folder is not empty",
                               {"la carpeta no és buida", "la carpeta no está vacía",
                                "o cartafol non está baleiro", "era carpeta non ei vueda"}};
constexpr CauseWords kNameTooLong{"the name is too long",
                                  {"el nom és massa llarg", "el nombre es demasiado largo",
                                   "o nome é longo de máis", "eth nom ei massa long"}};
constexpr CauseWords kInputOutput{"input/output error",
                                  {"error d'entrada i sortida", "error de entrada y salida",
                                   "erro de entrada e saída", "error d'entrada e sortida"}};
constexpr CauseWords kTooManyOpen{"too many open files",
                                  {"massa fitxers oberts", "demasiados ficheros abiertos",
                                   "demasiados ficheiros abertos", "massa fichèrs dubèrts"}};
constexpr CauseWords kTooLarge{"the file is too large",
                               {"el fitxer és massa gran", "el fichero es demasiado grande",
                                "o ficheiro é grande de máis", "eth fichèr ei massa gran"}};

// Already in code page 850 bytes, so unlike the causes it is used without conversion; each ends
// with a blank before the path.
constexpr PerLanguage<const char*> kCannotRead{
    "NO ES POT LLEGIR EL FITXER ", "NO SE PUEDE LEER EL FICHERO ", "NON SE PODE LER O FICHEIRO ",
    "NON SE P\xe3T L\x90GER ETH FICH\xd4R "};
constexpr PerLanguage<const char*> kError{"error", "error", "erro", "error"};

// Any errno not listed gives nullptr, which callers turn into no text or a numbered error.
const CauseWords* CauseOf(int error) {
  switch (error) {
    case ENOENT:
      return &kNoSuchFile;
    case ENOTDIR:
      return &kNotAFolder;
    case EACCES:
    case EPERM:
      return &kNoPermission;
    case ENOSPC:
      return &kDiskFull;
    case EDQUOT:
      return &kQuotaExceeded;
    case EROFS:
      return &kReadOnly;
    case EISDIR:
      return &kIsAFolder;
    case ELOOP:
      return &kSymbolicLink;
    case EMLINK:
      return &kTooManyLinks;
    // Locks that would block, busy devices and busy executables all read as another program using
    // the file.
    case EWOULDBLOCK:
    case EBUSY:
    case ETXTBSY:
      return &kInUse;
    case EEXIST:
      return &kExists;
    case ENOTEMPTY:
      return &kNotEmpty;
    case ENAMETOOLONG:
      return &kNameTooLong;
    case EIO:
      return &kInputOutput;
    case EMFILE:
    case ENFILE:
      return &kTooManyOpen;
    case EFBIG:
      return &kTooLarge;
    default:
      return nullptr;
  }
}

// No language means the English words.
std::string Said(const CauseWords& words, std::optional<Language> language) {
  return Utf8ToCp850Lossy(language ? words.suite[*language] : words.english);
}

}  // namespace

std::optional<std::string> FileErrorText(int error, std::optional<Language> language) {
  const CauseWords* words = CauseOf(error);
  if (!words) return std::nullopt;
  return Said(*words, language);
}

std::string ErrorNumberText(int error) {
  std::string text = std::to_string(error);
  // strerrorname_np is a glibc function giving the errno's symbolic name, so ENOENT gives "2
  // (ENOENT)" on Linux; when it returns null only the number remains.
  if (const char* name = ::strerrorname_np(error)) text += std::string(" (") + name + ")";
  return text;
}

std::string FileErrorCause(int error, Language language) {
  // When a file is being created or written, ENOENT is read as its folder missing.
  if (error == ENOENT) return UpperCase850(Said(kFolderMissing, language));
  if (const std::optional<std::string> text = FileErrorText(error, language))
    return UpperCase850(*text);
  // An errno without a table, such as EXDEV, gives the language's word for error in upper case, a
  // blank and ErrorNumberText.
  return UpperCase850(Utf8ToCp850Lossy(kError[language])) + " " + ErrorNumberText(error);
}

std::string UnreadableFileMessage(const std::string& shownPath, int error, Language language) {
  // Read, a missing name is the file's own, not its folder's.
  const std::string cause =
      error == ENOENT ? UpperCase850(Said(kNoSuchFile, language)) : FileErrorCause(error, language);
  // The message is the prefix, the path as shown, a colon, the cause and a final full stop.
  return kCannotRead[language] + shownPath + ": " + cause + ".";
}

}  // namespace vur
