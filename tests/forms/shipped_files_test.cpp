/*
 * Checks the module's shipped files, from source text to the bytes laid out under a root folder.
 * Plain text files become code page 850 with CR LF line ends, and help sources become fixed
 * 80-byte lines whose marks turn into colour-switch bytes. The Installed fixture builds the whole
 * set and writes it to a temporary root under host paths. Each test then reads the files either
 * from the in-memory list through File() or through a Session rooted there, in each of the four
 * languages. The last test checks that InstallModuleFiles lays out the same bytes and overwrites a
 * local edit only when told to.
 */
#include "apps/vurdata/shipped_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "apps/vurdata/module_files.h"
#include "core/field_reader.h"
#include "forms/form_display.h"
#include "forms/help.h"
#include "forms_rig.h"

namespace vur {
namespace {

using testing::TempFolder;
using testing::TestSession;

TEST(ShippedSources, TextFilesBecomeCodePage850WithCrLf) {
  std::string error;
  EXPECT_EQ(TextFileFromSource("# note\nPÀGINA ,x\r\n\n'y", true, error),
            "P\xb7GINA ,x\r\n\r\n'y\r\n");
  EXPECT_EQ(TextFileFromSource("# kept\n", false, error), "# kept\r\n");
  EXPECT_EQ(TextFileFromSource("ok\nan arrow \xe2\x86\x92\n", false, error), std::nullopt);
  EXPECT_EQ(error, "line 2: a character code page 850 lacks");
}

// Each source goes through HelpFileFromSource with 80-byte lines and at most 76 shown characters.
// The width counts only shown characters, but the marks still take bytes. So 76 x's fit with or
// without one pair of marks (78 bytes), and 77 do not. "*a* *b* *c* " plus 70 x's shows 76
// characters but needs 82 bytes, so it is refused.
TEST(ShippedSources, HelpMarksBecomeColourSwitches) {
  struct Case {
    std::string source;
    std::optional<std::string> lines;  // unpadded
  } cases[] = {
      {"# note\n*bold* ~in~ ^rev^",
       "\x1e"
       "bold\x1e \x1f"
       "in\x1f \x10"
       "rev\x10"},
      {"a \\* b \\\\", "a * b \\"},
      {"\n\n", std::string("\0\0", 2)},  // two blank lines
      {"Sí", "S\xa1"},
      {std::string(76, 'x'), std::string(76, 'x')},
      {"*" + std::string(76, 'x') + "*", "\x1e" + std::string(76, 'x') + "\x1e"},
      {std::string(77, 'x'), std::nullopt},                   // more than the window shows
      {"*a* *b* *c* " + std::string(70, 'x'), std::nullopt},  // wider than a line with its marks
      {"*open", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<std::string> file = HelpFileFromSource(c.source, 80, 76, error);
    if (!c.lines) {
      EXPECT_EQ(file, std::nullopt) << c.source;
      EXPECT_NE(error.find("line 1: "), std::string::npos) << c.source;
      continue;
    }
    ASSERT_TRUE(file) << c.source << ": " << error;
    std::string expected;
    // A case holding NUL bytes stands for blank lines only. "\n\n" is two lines, so 160 blanks.
    if (c.lines->find('\0') != std::string::npos) {
      expected = std::string(160, ' ');
    } else {
      expected = *c.lines;
      expected.resize(80, ' ');
    }
    EXPECT_EQ(*file, expected) << c.source;
  }
}

// The constructor builds every shipped file and writes it under root, with each backslash turned
// into a slash for the host. If the build fails, the failure is recorded and the list stays empty.
struct Installed : ::testing::Test {
  Installed() {
    std::string error;
    auto built = BuildShippedFiles(error);
    EXPECT_TRUE(built) << error;
    if (built) files = *built;
    for (const ShippedFile& f : files) {
      std::string host = f.path;
      for (char& c : host)
        if (c == '\\') c = '/';
      std::filesystem::create_directories((root.path / host).parent_path());
      std::ofstream(root.path / host, std::ios::binary) << f.bytes;
    }
  }
  // Looks up by the shipped, backslash-separated path; a path not in the list gives nullptr.
  const ShippedFile* File(const std::string& path) const {
    for (const ShippedFile& f : files)
      if (f.path == path) return &f;
    return nullptr;
  }
  // A test session whose root is the installed files, set to the given language code.
  Session SessionIn(const std::string& language) const {
    Session s = TestSession();
    s.RootFolder = root.Suite();
    s.SetLanguage(language);
    return s;
  }
  TempFolder root;
  std::vector<ShippedFile> files;
};

// The set must be exactly these eleven paths. Help files are whole 80-byte lines with no line-end
// bytes and at least 20 lines; every other file ends with CR LF, and every LF in it follows a CR.
TEST_F(Installed, EveryFileIsWhole) {
  std::set<std::string> paths;
  for (const ShippedFile& f : files) paths.insert(f.path);
  EXPECT_EQ(paths,
            (std::set<std::string>{
                "FORMS\\QUOTAREP.VFR", "LOCALE\\QUOTAREP.LNG", "LOCALE\\VURDATA.LNG",
                "AJUDA\\QUOTAREP.HLP", "AJUDA\\KEYGUIDE.HLP", "AJUDA\\SPA\\QUOTAREP.HLP",
                "AJUDA\\SPA\\KEYGUIDE.HLP", "AJUDA\\GLG\\QUOTAREP.HLP", "AJUDA\\GLG\\KEYGUIDE.HLP",
                "AJUDA\\OCI\\QUOTAREP.HLP", "AJUDA\\OCI\\KEYGUIDE.HLP"}));
  for (const ShippedFile& f : files) {
    ASSERT_FALSE(f.bytes.empty()) << f.path;
    // rfind at position 0 is a prefix test for the help folder.
    if (f.path.rfind("AJUDA\\", 0) == 0) {
      EXPECT_EQ(f.bytes.size() % 80, 0u) << f.path;
      EXPECT_EQ(f.bytes.find_first_of("\r\n"), std::string::npos) << f.path;
      EXPECT_GE(f.bytes.size() / 80, 20u) << f.path << ": more than a window of help";
    } else {
      EXPECT_EQ(f.bytes.substr(f.bytes.size() - 2), "\r\n") << f.path;
      for (std::size_t i = f.bytes.find('\n'); i != std::string::npos;
           i = f.bytes.find('\n', i + 1))
        EXPECT_EQ(f.bytes[i - 1], '\r') << f.path << " at " << i;
    }
  }
}

// The form as the module needs it, and as every language draws it: each
// window on an 80 x 25 screen, each field inside its window.
TEST_F(Installed, TheFormLoadsAndFitsInEveryLanguage) {
  // Every language loads the same installed form; only the texts differ, so each layout check
  // below must hold for every language.
  for (const char* language : {"CAT", "SPA", "GLG", "OCI"}) {
    const Session session = SessionIn(language);
    Catalogue catalogue;
    FormTables t;
    const FormLoadResult r = LoadForm(t, catalogue, session);
    ASSERT_TRUE(r.ok()) << language << ": " << FormErrorMessage(r, session);
    ASSERT_EQ(t.PageCount, 2);
    ASSERT_EQ(t.LookupCount, 1);
    for (int16_t f : {1, 2}) {
      const FormField& code = t.Field(1, f);
      EXPECT_EQ(code.length, 3);
      EXPECT_EQ(code.check, 1);
      EXPECT_EQ(code.lookup, 1);
    }
    EXPECT_EQ(t.Field(1, 1).value, "1  ");
    EXPECT_EQ(t.Field(1, 2).value, "999");
    // The confirmation: S confirms, N does not, in every language.
    const FormField& confirm = t.Field(2, 1);
    EXPECT_TRUE(ChoiceDescription(confirm.options, "S")) << language;
    EXPECT_TRUE(ChoiceDescription(confirm.options, "N")) << language;
    EXPECT_EQ(confirm.length, 1);
    const LookupDef& lookup = t.Lookup(1);
    EXPECT_EQ(lookup.dataFile, 511);
    EXPECT_EQ(lookup.key, 0);
    // Lookup lines are the code, two blanks and a 30-byte name.
    EXPECT_GE(lookup.right - lookup.left - 1, 35);
    EXPECT_LE(int(lookup.heading.size()), lookup.right - lookup.left - 1) << language;
    // Page 1 is centred.
    EXPECT_EQ(t.Page(1).top + t.Page(1).bottom, 26);
    EXPECT_EQ(t.Page(1).left + t.Page(1).right, 81);

    for (int16_t p = 1; p <= t.PageCount; ++p) {
      const FormPage& page = t.Page(p);
      ASSERT_NE(page.top, 0);
      EXPECT_LE(page.bottom, 25);
      EXPECT_LE(page.right, 80);
      for (int16_t f = 1; f <= page.fieldCount; ++f) {
        const FormField& field = t.Field(p, f);
        int32_t widest = field.length;  // a choice shows its widest description between arrows
        // For each '|' entry, the width taken is the distance from its ',' to the next '|' or to
        // the end of the options, one more than the description itself.
        for (std::size_t bar = field.options.find('|'); bar != std::string::npos;
             bar = field.options.find('|', bar + 1)) {
          const std::size_t comma = field.options.find(',', bar);
          const std::size_t end = field.options.find('|', bar + 1);
          widest = std::max<int32_t>(widest, int32_t(std::min(end, field.options.size()) - comma));
        }
        // The field's last column, label plus its widest value plus trailing cells, must stay
        // within the window's inner width. Its row must also stay above the bottom frame.
        const int32_t end =
            field.column + int32_t(field.label.size()) + widest + field.trailingWidth;
        EXPECT_LE(end, page.right - page.left - 1) << language << " page " << p << " field " << f;
        EXPECT_LT(field.row, page.bottom - page.top) << language;
      }
    }
  }
}

// Every text the module shows or prints has its entry, in every language.
TEST_F(Installed, TheCatalogueHoldsEveryText) {
  // Fixed texts the module uses besides the form's own labels, held as the catalogue holds them,
  // in code page 850 bytes.
  std::vector<std::string> texts = {"P\xb7GINA ",   "FINCA ", "COD",    "DEPART.",
                                    "COPROPIETARI", "N.I.F.", "TOTALS", "BASES"};
  FormTables t;
  // Reads the shipped form bytes directly, so labels, options and headings are the keys the
  // catalogue is searched with.
  ASSERT_TRUE(ReadFormText(File("FORMS\\QUOTAREP.VFR")->bytes, t, {}).ok());
  for (int16_t p = 1; p <= t.PageCount; ++p)
    for (int16_t f = 1; f <= t.Page(p).fieldCount; ++f) {
      texts.push_back(t.Field(p, f).label);
      if (!t.Field(p, f).options.empty()) texts.push_back(t.Field(p, f).options);
    }
  for (int16_t n = 1; n <= t.LookupCount; ++n) texts.push_back(t.Lookup(n).heading);

  // The entries as the file holds them, four fields each.
  std::map<std::string, std::vector<std::string>> entries;
  // Each entry is four fields in a row: the key text, then the translations read below by index 1
  // to 3 as GLG, OCI and SPA.
  FieldReader reader(File("LOCALE\\QUOTAREP.LNG")->bytes);
  while (!reader.AtEnd()) {
    std::vector<std::string> entry;
    entry.reserve(4);

    for (int i = 0; i < 4; ++i) entry.push_back(reader.ReadField().text);
    // A key given twice is a failure.
    EXPECT_EQ(entries.count(entry[0]), 0u) << "twice: " << entry[0];
    entries.emplace(entry[0], entry);
  }
  for (const std::string& text : texts) {
    auto it = entries.find(text);
    ASSERT_NE(it, entries.end()) << "no entry for \"" << text << "\"";
    int field = 1;
    for (const char* language : {"GLG", "OCI", "SPA"}) {
      const std::string& translation = it->second[std::size_t(field++)];
      EXPECT_FALSE(translation.empty()) << text << " " << language;
      // The catalogue reader finds the same.
      Catalogue catalogue;
      // TranslateText, given a session in that language, must return the very text the file holds.
      EXPECT_EQ(TranslateText(catalogue, SessionIn(language), text), translation) << text;
    }
  }
  // Nothing in the catalogue that the module does not use.
  EXPECT_EQ(entries.size(), std::set<std::string>(texts.begin(), texts.end()).size());
}

// The column where a key table's descriptions start, as the line shows (the
// colour switches take no room); -1 for a line that is no table line.
int DescriptionColumn(std::string_view line) {
  std::string shown;
  std::size_t firstKeyEnd = std::string::npos;
  int reverseSwitches = 0;
  for (char c : line) {
    // A table line starts " \x10KEY\x10", so the second reverse switch closes the first key. For "
    // \x10F1\x10  Help", shown is " F1  Help", firstKeyEnd is 3, the gap is found at 3, and the
    // description starts at 5.
    if (c == '\x10' && ++reverseSwitches == 2) firstKeyEnd = shown.size();
    if (c != '\x10' && c != '\x1e' && c != '\x1f') shown.push_back(c);
  }
  shown.erase(shown.find_last_not_of(' ') + 1);
  // Only a line that opens with a blank and then a reverse switch counts as a key line.
  if (line.rfind(" \x10", 0) == 0 && firstKeyEnd != std::string::npos) {
    const std::size_t gap = shown.find("  ", firstKeyEnd);
    if (gap == std::string::npos) return -1;  // a key on a line of its own
    return int(shown.find_first_not_of(' ', gap));
  }
  // A description carried on to the next line.
  const std::size_t text = shown.find_first_not_of(' ');
  // Plain paragraphs, blank lines and text indented fewer than 10 columns give -1 and drop out.
  return text != std::string::npos && text >= 10 ? int(text) : -1;
}

// In every help file at least 8 lines must count as table lines, and all their descriptions must
// start at one column.
TEST_F(Installed, HelpKeyTablesLineUpAsShown) {
  for (const ShippedFile& f : files) {
    if (f.path.rfind("AJUDA\\", 0) != 0) continue;
    std::set<int> columns;
    int tableLines = 0;
    for (const std::string& line : HelpLines(f.bytes)) {
      const int column = DescriptionColumn(line);
      if (column < 0) continue;
      columns.insert(column);
      ++tableLines;
    }
    EXPECT_GE(tableLines, 8) << f.path;
    EXPECT_EQ(columns.size(), 1u) << f.path;
  }
}

// HelpFilePath resolves both topics for each language. CAT resolves to the help folder itself,
// while every other code resolves to its own subfolder. Every translation must have as many lines
// as the CAT help.
TEST_F(Installed, HelpInEveryLanguage) {
  const std::string catalan = File("AJUDA\\QUOTAREP.HLP")->bytes;
  for (const char* language : {"CAT", "SPA", "GLG", "OCI"}) {
    const Session session = SessionIn(language);
    for (const char* topic : {"QUOTAREP", "KEYGUIDE"}) {
      const std::string path = HelpFilePath(session, topic);
      // Stripping the root prefix gives the same form as ShippedFile paths, so File() can find it.
      const std::string relative = path.substr(session.RootFolder.size());
      ASSERT_TRUE(File(relative)) << language << " " << topic << ": " << relative;
      const bool own = std::string(language) != "CAT";
      EXPECT_EQ(relative, std::string("AJUDA\\") + (own ? language + std::string("\\") : "") +
                              topic + ".HLP");
    }
    const std::vector<std::string> lines =
        HelpLines(File(HelpFilePath(session, "QUOTAREP").substr(session.RootFolder.size()))->bytes);
    EXPECT_EQ(lines.size(), HelpLines(catalan).size()) << language << ": line for line";
  }
}

// Each call is expected to return false. The first lays out bytes equal to the built files. A
// second call with false keeps a locally edited form, and a call with true puts the shipped bytes
// back.
TEST_F(Installed, VurdataLaysThemOutAndKeepsLocalEdits) {
  TempFolder target("shipped_target");
  const std::string root = target.path.string();
  EXPECT_FALSE(vurdata::InstallModuleFiles(root, false));
  for (const ShippedFile& f : files) {
    std::string host = f.path;
    for (char& c : host)
      if (c == '\\') c = '/';
    std::ifstream in(target.path / host, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), f.bytes) << f.path;
  }
  const auto form = target.path / "FORMS" / "QUOTAREP.VFR";
  std::ofstream(form, std::ios::binary) << "edited";
  EXPECT_FALSE(vurdata::InstallModuleFiles(root, false));
  std::ifstream kept(form, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "edited");
  EXPECT_FALSE(vurdata::InstallModuleFiles(root, true));
  std::ifstream replaced(form, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(replaced), {}),
            File("FORMS\\QUOTAREP.VFR")->bytes);
}

}  // namespace
}  // namespace vur
