#include "core/catalogue.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "core/field_reader.h"
#include "core/text.h"
#include "platform/suite_path.h"

namespace vur {
namespace {

// Creates the catalogue empty when it does not exist; an existing file is
// left exactly as it is.
void MakeSureCatalogueExists(const std::string& suitePath) {
  int fd = ::open(HostPath(suitePath).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) ::close(fd);
}

// Which of the three translation fields (0 Galician, 1 Aranese, 2 Spanish)
// the language takes; -1 when it takes none.
constexpr PerLanguage<int> kTranslationField{-1, 2, 0, 1};

}  // namespace

std::string TranslateText(Catalogue& catalogue, const Session& session, std::string_view text) {
  std::string result(text);
  if (session.languageCode == "CAT") return result;
  if (catalogue.CatalogueName.empty()) catalogue.CatalogueName = session.ModuleName;

  const std::string path = session.RootFolder + "LOCALE\\" + catalogue.CatalogueName + ".LNG";
  MakeSureCatalogueExists(path);
  std::optional<std::string> bytes = ReadFileBytes(path);
  if (!bytes) return result;
  // Nothing after a Ctrl+Z counts, not even for telling UTF-8 from code page 850.
  bytes->resize(std::min(bytes->size(), bytes->find('\x1a')));

  FieldReader reader(TextFileAsCp850(std::move(*bytes)));
  while (!reader.AtEnd()) {
    std::string key = reader.ReadField().text;
    if (reader.AtEnd()) break;  // a key with nothing after it is no entry
    std::string translations[3];
    for (std::string& translation : translations) translation = reader.ReadField().text;
    if (key == text) {
      const int index = kTranslationField[session.Language];
      if (index >= 0) result = translations[index];
      break;
    }
  }
  return result;
}

}  // namespace vur
