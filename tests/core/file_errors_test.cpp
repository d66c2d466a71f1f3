/*
 * Tests how an errno value becomes words. FileErrorText gives the cause in English when no
 * language is given, or in Catalan, Spanish, Galician or Aranese, as code page 850 bytes; it gives
 * nullopt when the error has no cause. ErrorNumberText names such an error by its number.
 * FileErrorCause gives the capitalised cause used by the module and the print program, and falls
 * back to a number when there is no cause.
 */
#include "core/file_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/cp850.h"

namespace vur {
namespace {

// Converts the code page 850 result to UTF-8 so the expected texts can be written with their
// accents; "(none)" stands for an error without a text.
std::string Words(int error, std::optional<Language> language) {
  const std::optional<std::string> text = FileErrorText(error, language);
  return text ? Cp850ToUtf8(*text) : "(none)";
}

// The causes a user meets, in English and the four languages, every
// accented letter kept through code page 850.
TEST(FileErrors, CommonCausesInEveryLanguage) {
  // One row for each error: the text with no language first, then the four languages.
  const struct {
    int error;
    const char* english;
    const char* catalan;
    const char* spanish;
    const char* galician;
    const char* aranese;
  } cases[] = {
      {ENOENT, "no such file or folder", "no existeix el fitxer o la carpeta",
       "no existe el fichero o la carpeta", "non existe o ficheiro ou o cartafol",
       "non existís eth fichèr o era carpeta"},
      {EACCES, "permission denied", "permís denegat", "permiso denegado", "permiso denegado",
       "permís refusat"},
      {ENOSPC, "disk full", "disc ple", "disco lleno", "disco cheo", "disc plen"},
      {EROFS, "read-only file system", "disc només de lectura", "disco de solo lectura",
       "disco só de lectura", "disc sonque de lectura"},
      {EISDIR, "it is a folder", "és una carpeta", "es una carpeta", "é un cartafol",
       "ei ua carpeta"},
      {EMLINK, "too many links", "massa enllaços", "demasiados enlaces", "demasiadas ligazóns",
       "massa ligams"},
      {ELOOP, "it is a symbolic link", "és un enllaç simbòlic", "es un enlace simbólico",
       "é unha ligazón simbólica", "ei un ligam simbolic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.english);
    EXPECT_EQ(Words(c.error, std::nullopt), c.english);
    EXPECT_EQ(Words(c.error, Language::kCatalan), c.catalan);
    EXPECT_EQ(Words(c.error, Language::kSpanish), c.spanish);
    EXPECT_EQ(Words(c.error, Language::kGalician), c.galician);
    EXPECT_EQ(Words(c.error, Language::kAranese), c.aranese);
  }
  // Errors that share a cause.
  EXPECT_EQ(Words(EPERM, Language::kSpanish), "permiso denegado");
  // Two different error numbers yield one and the same text.
  EXPECT_EQ(Words(ENFILE, std::nullopt), Words(EMFILE, std::nullopt));
}

TEST(FileErrors, AnErrorWithoutACauseIsNamedByItsNumber) {
  // With no cause, ErrorNumberText adds the symbolic name in parentheses when it knows the number,
  // and gives the bare number otherwise, as for 100000.
  EXPECT_EQ(FileErrorText(EBADMSG, Language::kCatalan), std::nullopt);
  EXPECT_EQ(ErrorNumberText(EBADMSG), std::to_string(EBADMSG) + " (EBADMSG)");
  EXPECT_EQ(ErrorNumberText(100000), "100000");
}

// In capitals for the module and the print program; a write that finds no
// file finds no folder.
TEST(FileErrors, TheCauseOfAFailedWriteInCapitals) {
  // FileErrorCause differs from FileErrorText: ENOENT reads as a missing folder, and an error with
  // no cause becomes the language's word for error followed by ErrorNumberText.
  const struct {
    int error;
    Language language;
    std::string cause;
  } cases[] = {
      {ENOSPC, Language::kCatalan, "DISC PLE"},
      {ENOENT, Language::kGalician, "O CARTAFOL NON EXISTE"},
      {ENOENT, Language::kCatalan, "LA CARPETA NO EXISTEIX"},
      {ELOOP, Language::kCatalan, "\x90S UN ENLLA\x80 SIMB\xe3LIC"},
      {EROFS, Language::kSpanish, "DISCO DE SOLO LECTURA"},
      {EBADMSG, Language::kGalician, "ERRO " + std::to_string(EBADMSG) + " (EBADMSG)"},
  };
  // The expected texts are already code page 850 bytes and are compared without conversion.
  for (const auto& c : cases) EXPECT_EQ(FileErrorCause(c.error, c.language), c.cause) << c.error;
}

}  // namespace
}  // namespace vur
