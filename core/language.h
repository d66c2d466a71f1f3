// The language of the texts a user sees. The session reads it once from its
// three-letter code; each text table sits beside the code that shows it and
// is picked by this value.
#pragma once

#include <cstdint>
#include <string_view>

namespace vur {

enum class Language : uint8_t { kCatalan, kSpanish, kGalician, kAranese };

// "SPA", "GLG" and "OCI" pick their language; any other code, blanks
// included, is Catalan, the language every text is written in.
constexpr Language LanguageOf(std::string_view code) {
  if (code == "SPA") return Language::kSpanish;
  if (code == "GLG") return Language::kGalician;
  if (code == "OCI") return Language::kAranese;
  return Language::kCatalan;
}

// One value per language, in the suite's order: Catalan first.
template <class T>
struct PerLanguage {
  T catalan;
  T spanish;
  T galician;
  T aranese;

  constexpr const T& operator[](Language language) const {
    switch (language) {
      case Language::kSpanish:
        return spanish;
      case Language::kGalician:
        return galician;
      case Language::kAranese:
        return aranese;
      case Language::kCatalan:
        break;
    }
    return catalan;
  }
};

}  // namespace vur
