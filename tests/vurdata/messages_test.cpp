/*
 * Tests the message catalogue and how texts are filled and chosen. The shipped catalogue is read
 * as a run of fields, each key followed by three translations, and checked against every entry of
 * kTexts. FillPlaces and Say are checked on a message that nests another, and LocaleAsksForEnglish
 * on a table of environments.
 */
#include "apps/vurdata/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

#include "apps/vurdata/shipped_files.h"
#include "core/field_reader.h"
#include "platform/cp850.h"

namespace vur::vurdata {
namespace {

// Gives the %1 to %9 markers of a text, sorted and with repeats kept, so "%2 of %1" and "%1, %2"
// match but "%1 %1" and "%1" do not.
std::vector<std::string> Places(const std::string& text) {
  std::vector<std::string> places;
  static const std::regex kPlace("%[1-9]");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kPlace);
       it != std::sregex_iterator(); ++it)
    places.push_back(it->str());
  std::sort(places.begin(), places.end());
  return places;
}

// Every text vurdata says has its entry in the catalogue init ships, and
// each translation fills the same places as the text it translates.
TEST(Messages, TheShippedCatalogueTranslatesEveryText) {
  std::string error;
  const auto files = BuildShippedFiles(error);
  ASSERT_TRUE(files) << error;
  const auto lng = std::find_if(files->begin(), files->end(), [](const ShippedFile& f) {
    return f.path == "LOCALE\\VURDATA.LNG";
  });
  ASSERT_NE(lng, files->end());
  std::map<std::string, std::vector<std::string>> entries;
  FieldReader reader(lng->bytes);
  // Each pass takes one key and the three fields after it, so the catalogue must hold a multiple
  // of four fields.
  while (!reader.AtEnd()) {
    std::string key = reader.ReadField().text;
    std::vector<std::string>& translations = entries[key];
    // A key met a second time finds its translations already filled, which fails here.
    EXPECT_TRUE(translations.empty()) << "twice: " << Cp850ToUtf8(key);
    for (int i = 0; i < 3; ++i) translations.push_back(reader.ReadField().text);
  }
  // The keys are unique and each text's key is found below, so equal sizes leave no entry without
  // a text.
  EXPECT_EQ(entries.size(), kTexts.size());
  for (const Text& text : kTexts) {
    const std::string key = Utf8ToCp850Lossy(text.catalan);
    // The lossy conversion changes any character that code page 850 lacks, so a text that does not
    // come back whole has one.
    ASSERT_EQ(Cp850ToUtf8(key), text.catalan) << "outside code page 850: " << text.catalan;
    EXPECT_EQ(Places(std::string(text.english)), Places(key)) << text.catalan;
    auto it = entries.find(key);
    ASSERT_NE(it, entries.end()) << "not in the catalogue: " << text.catalan;
    for (const std::string& translation : it->second) {
      EXPECT_FALSE(translation.empty()) << text.catalan;
      EXPECT_EQ(Places(translation), Places(key)) << Cp850ToUtf8(translation);
    }
  }
}

TEST(Messages, PlacesAreFilledInTheirOrder) {
  // %3 has no value and comes out empty, and a % not followed by a digit is kept: "%2 of %1, %3%"
  // becomes "b of a, %".
  EXPECT_EQ(FillPlaces("%2 of %1, %3%", {"a", "b"}), "b of a, %");
  const Message m =
      Say(Msg::kRecordAfterUnreadable, {"F.dat", "2"}, {Say(Msg::kUnitName, {"1", "3"})});
  EXPECT_EQ(Messages().Text(m),
            "F.dat: the record after property 1, unit 3 cannot be read (status 2): the file is "
            "damaged there");
}

TEST(Messages, TheLocaleAsksForEnglish) {
  const struct {
    std::map<std::string, std::string> env;
    bool english;
  } cases[] = {
      {{}, false},
      {{{"LANG", "en_US.UTF-8"}}, true},
      {{{"LANG", "en"}}, true},
      {{{"LANG", "ca_ES.UTF-8"}}, false},
      {{{"LANG", "eng"}}, false},
      {{{"LANG", "C.UTF-8"}}, false},
      {{{"LANG", "en_GB"}, {"LC_ALL", "es_ES"}}, false},
      {{{"LANG", "ca_ES"}, {"LC_MESSAGES", "en_IE"}}, true},
  };
  // As the cases show, LC_ALL outranks LC_MESSAGES, which outranks LANG, and only "en" itself or
  // "en_" with a region counts as English.
  for (const auto& c : cases) EXPECT_EQ(LocaleAsksForEnglish(MemoryEnvironment(c.env)), c.english);
}

}  // namespace
}  // namespace vur::vurdata
