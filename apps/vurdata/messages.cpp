/*
 * Turns Message values into words, in English or in the installation's language. For chooses the
 * language once: the locale first, then Orvo.ini, and it notes whether the catalogue file exists.
 * Text fills a message's places, putting inner messages into words recursively. Catalan is the key
 * for the catalogue lookup.
 */
#include "apps/vurdata/messages.h"

#include <filesystem>

#include "apps/vurdata/installation.h"
#include "core/settings.h"
#include "platform/cp850.h"

namespace vur::vurdata {

const Text& TextOf(Msg id) {
  // The id is used as an index, so Msg values must follow kTexts' order.
  return kTexts[static_cast<std::size_t>(id)];
}

std::string FillPlaces(std::string_view text, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "%1: %2" with {"a.dat", "no"} gives "a.dat: no". A place with no value becomes empty, and a
    // "%" not followed by 1 to 9 is copied as it is.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      const std::size_t n = static_cast<std::size_t>(text[i + 1] - '1');
      if (n < args.size()) out += args[n];
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

bool LocaleAsksForEnglish(const Environment& env) {
  // The first variable that is set decides, even when it is not English: LC_ALL=ca_ES with
  // LANG=en_US gives false.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::string value = env.Get(name);
    if (value.empty()) continue;
    // "en", "en_GB.UTF-8" and "en@x" match; "eng" and "en-US" do not.
    return value.size() >= 2 && value[0] == 'e' && value[1] == 'n' &&
           (value.size() == 2 || value[2] == '_' || value[2] == '.' || value[2] == '@');
  }
  return false;
}

Messages Messages::For(const std::string& root, const Environment& env) {
  Messages messages;
  if (root.empty() || LocaleAsksForEnglish(env)) return messages;
  const std::optional<std::string> settings = InstallationFile(root, "Orvo.ini");
  const std::optional<std::string> suiteRoot = InstallationSuitePath(root, "");
  std::error_code ec;
  // Only a regular Orvo.ini marks an installation; without one the messages stay English.
  if (!settings || !suiteRoot || !std::filesystem::is_regular_file(*settings, ec)) return messages;
  messages.english_ = false;
  messages.session_.RootFolder = *suiteRoot;
  messages.session_.ModuleName = "VURDATA";
  messages.session_.SetLanguage(ReadSetting(*suiteRoot + "Orvo.ini", "Usuari", "Idioma"));
  const std::optional<std::string> catalogue = InstallationFile(root, "LOCALE\\VURDATA.LNG");
  messages.catalogueThere_ = catalogue && std::filesystem::is_regular_file(*catalogue, ec);
  return messages;
}

std::string Messages::LanguageCode() const {
  if (english_) return "ENG";
  return session_.languageCode;
}

std::string Messages::Text(const Message& message) const {
  const vurdata::Text& text = TextOf(message.id);
  std::vector<std::string> args = message.args;
  // Inner texts come after the args, so with two args the first inner message fills %3.
  for (const Message& inner : message.inner) args.push_back(Text(inner));
  if (english_) return FillPlaces(text.english, args);
  std::string words(text.catalan);
  // An installation laid out before vurdata shipped its catalogue has none:
  // its texts stay in Catalan, and no empty catalogue is left behind.
  if (catalogueThere_ && session_.Language != Language::kCatalan)
    words = Cp850ToUtf8(TranslateText(catalogue_, session_, Utf8ToCp850Lossy(text.catalan)));
  return FillPlaces(words, args);
}

}  // namespace vur::vurdata
