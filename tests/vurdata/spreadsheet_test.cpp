// An office's own spreadsheets through vurdata: the encodings they are
// saved and opened in, every fault of a file said in one run, values past
// four decimals, and the words of check, stat and system errors in the
// installation's language.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "apps/vurdata/csv.h"
#include "apps/vurdata/vurdata.h"
#include "platform/cp850.h"
#include "tests/support/temp_folder.h"

namespace vur::vurdata {
namespace {

namespace fs = std::filesystem;

// The UTF-8 byte-order mark; exports in the default and UTF-8-BOM encodings are expected to start
// with these three bytes, and the plain utf-8 case without them.
const std::string kMark = "\xEF\xBB\xBF";

// Reads a whole fixture file from the vurdata folder under the VUR_FIXTURES path given at build
// time, so a test can compare bytes against it or copy it into the temporary folder.
std::string Fixture(const char* name) {
  return testing::ReadWholeFile(fs::path(VUR_FIXTURES) / "vurdata" / name);
}

// Each test gets a fresh temporary folder with the installation at "inst" inside it, one record
// manager kept across every run of vurdata in the test, and an environment that later tests
// replace to choose the language.
class Spreadsheets : public ::testing::Test {
 protected:
  // Both streams are emptied first, so each assertion sees only what this run printed; the date
  // passed in is the one the terminal settings are checked against.
  int Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    ToolContext context{*engine_, out_, err_, "20240229", &env_};
    return RunVurdata(context, args);
  }
  // An ASSERT inside a void helper only returns from the helper, so a failed init is reported but
  // the calling test goes on.
  void Init() { ASSERT_EQ(Run({"init", root_}), kExitSuccess) << err_.str(); }
  void Language(const char* code) {
    ASSERT_EQ(Run({"settings", root_, "--language", code}), kExitSuccess) << err_.str();
  }
  // Writes the given bytes under the temporary folder and returns the full path, ready to pass to
  // vurdata as an argument.
  std::string Csv(const std::string& name, const std::string& bytes) {
    folder_.Write(name, bytes);
    return folder_.File(name);
  }
  // The Windows-1252 ";" files a Catalan office's spreadsheet saves.
  void ImportTheOfficesFiles() {
    // One import run takes pairs of table name and file, here owners into PropietH and properties
    // into FinquesH.
    ASSERT_EQ(Run({"import", root_, "PropietH", Csv("o.csv", Fixture("owners-windows-1252.csv")),
                   "FinquesH", Csv("p.csv", Fixture("properties-windows-1252.csv"))}),
              kExitSuccess)
        << err_.str();
  }

  testing::TempFolder folder_;
  std::string root_ = folder_.File("inst");
  std::unique_ptr<RecordManager> engine_ = NewRecordManager();
  MemoryEnvironment env_{{{"LANG", "en_GB.UTF-8"}}};
  std::ostringstream out_, err_;
};

// Windows-1252 in, the default export out, read back as a spreadsheet that
// honours the byte-order mark reads it: strictly UTF-8 after the mark.
TEST_F(Spreadsheets, TheDefaultExportOpensAsWritten) {
  Init();
  ImportTheOfficesFiles();
  const std::string exported = folder_.File("owners.csv");
  ASSERT_EQ(Run({"export", root_, "PropietH", exported}), kExitSuccess) << err_.str();
  const std::string bytes = folder_.Read("owners.csv");
  ASSERT_EQ(bytes.substr(0, 3), kMark);
  const std::string text = bytes.substr(3);
  // DecodeUtf8 moves `at` past each character it accepts; the byte reported adds 3 so it counts
  // from the start of the file, mark included.
  for (std::size_t at = 0; at < text.size();)
    ASSERT_TRUE(DecodeUtf8(text, at)) << "not UTF-8 at byte " << at + 3;

  StringSource source(text);
  // Fields 2 and 3 are designation and owner; the header row is collected too, which is why the
  // first expected pair is the column names.
  CsvReader reader(source, ';');
  CsvRow row;
  std::vector<std::vector<std::string>> names;
  while (reader.Next(row)) names.push_back({row.fields.at(2), row.fields.at(3)});
  // Checked after the loop so a row that stopped the reader early is not mistaken for a shorter
  // file.
  ASSERT_FALSE(reader.problem());
  EXPECT_EQ(names, (std::vector<std::vector<std::string>>{
                       {"designation", "owner"},
                       {"Àtic", "José Muñoz Peña"},
                       {"Entresòl", "Núria Solé i Garí"},
                       {"Baixos", "Col·legi Sant Lluís, S.L."},
                       {"1r 2a", "Lluïsa Güell Ibáñez"},
                   }));
}

// The three encodings side by side: Windows-1252 gives back the office's
// file byte for byte; a character it lacks stops the export and keeps the
// file that was there.
TEST_F(Spreadsheets, EachEncodingWritesItsOwnBytes) {
  Init();
  ImportTheOfficesFiles();
  // The utf-8 case spells out the header and first row in full, the UTF-8-BOM case only the mark
  // and the first five column names.
  const struct {
    const char* encoding;
    std::string expected;
  } cases[] = {
      {"windows-1252", Fixture("owners-windows-1252.csv")},
      {"utf-8",
       "property;unit;designation;owner;nif;coef_a;coef_b;coef_c;coef_d;coef_e;coef_f;"
       "coef_g\r\n3;1;Àtic;José Muñoz Peña;12345678Z;40;50;6,25;0;0;0;0\r\n"},
      {"UTF-8-BOM", kMark + "property;unit;designation;owner;nif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    ASSERT_EQ(Run({"export", root_, "PropietH", "-", "--encoding", c.encoding}), kExitSuccess)
        << err_.str();
    // Only the first expected.size() bytes are compared, so rows after the expected text do not
    // fail the case.
    EXPECT_EQ(out_.str().substr(0, c.expected.size()), c.expected);
  }
  // The message lists the accepted names in lower case, while the loop above passed "UTF-8-BOM" in
  // upper case and was accepted.
  EXPECT_EQ(Run({"export", root_, "PropietH", "-", "--encoding", "latin-1"}), kExitUserError);
  EXPECT_NE(err_.str().find("--encoding takes utf-8, utf-8-bom or windows-1252, not «latin-1»"),
            std::string::npos)
      << err_.str();

  // "ı" has a code page 850 byte and none in Windows-1252.
  ASSERT_EQ(Run({"import", root_, "PropietH",
                 Csv("x.csv",
                     "property,unit,designation,owner,nif,coef_a,coef_b,coef_c,coef_d,"
                     "coef_e,coef_f,coef_g\r\n8,2,Ático,Aydın Yılmaz,1,0,0,0,0,0,0,0\r\n")}),
            kExitSuccess)
      << err_.str();
  // The file already holds other text; the refused export at the next line must leave it
  // untouched.
  const std::string old = Csv("old.csv", "the export before\r\n");
  EXPECT_EQ(Run({"export", root_, "PropietH", old, "--encoding", "windows-1252"}), kExitUserError);
  EXPECT_NE(err_.str().find("property 8, unit 2, owner: the character «ı» (U+0131) has no "
                            "Windows-1252 byte"),
            std::string::npos)
      << err_.str();
  EXPECT_EQ(folder_.Read("old.csv"), "the export before\r\n");
}

// Three faulty fields in three rows, all said in one run; nothing written.
TEST_F(Spreadsheets, AnImportSaysEveryFaultOfTheFileAtOnce) {
  Init();
  ImportTheOfficesFiles();
  const std::string owners =
      Csv("faults.csv",
          "property;unit;designation;owner;nif;coef_a;coef_b;coef_c;coef_d;coef_e;coef_f;coef_g\r\n"
          "3;1;Àtic;José Muñoz Peña;12345678Z;40;50;6,25;0;0;0;0\r\n"
          "3;2;Entresòl;Núria Solé i Garí "
          "\xE2\x80\x99Nuri\xE2\x80\x99;00000000T;35,5;50;6,25;0;0;0;0\r\n"
          "3;3;Baixos;Col·legi Sant Lluís, S.L.;B00000000;24,5;0;0;0;0;0;1000\r\n"
          "8;1;Primer segona;Lluïsa Güell Ibáñez;99999999R;100;100;0;0;0;0;0\r\n");
  EXPECT_EQ(Run({"import", root_, "PropietH", owners, "--replace"}), kExitUserError);
  EXPECT_EQ(err_.str(),
            "vurdata: " + owners +
                ": line 3, column 4 (owner): the character «’» (U+2019) has no code page 850 "
                "byte\n"
                "vurdata: " +
                owners +
                ": line 4, column 12 (coef_g): «1000» is outside 0 to 999.9999 (what the report "
                "prints)\n"
                "vurdata: " +
                owners +
                ": line 5, column 3 (designation): the text is 13 characters wide, the field "
                "holds 10\n"
                "vurdata: nothing was written\n");
  ASSERT_EQ(Run({"export", root_, "PropietH", "-", "--encoding", "windows-1252"}), kExitSuccess);
  EXPECT_EQ(out_.str(), Fixture("owners-windows-1252.csv"));
}

// Past a hundred lines the rest are counted.
TEST_F(Spreadsheets, AFileFullOfFaultsIsCountedPastAHundredLines) {
  Init();
  // Every row leaves the required name empty, giving 150 faulty lines, numbered 2 to 151.
  std::string csv = "code,name,base_b,base_c,base_d,base_e,base_f,base_g\r\n";
  for (int code = 1; code <= 150; ++code) csv += std::to_string(code) + ",,0,0,0,0,0,0\r\n";
  EXPECT_EQ(Run({"import", root_, "FinquesH", Csv("p.csv", csv)}), kExitUserError);
  const std::string said = err_.str();
  EXPECT_NE(said.find("line 101, column 2 (name): required, and empty\n"), std::string::npos);
  EXPECT_EQ(said.find("line 102,"), std::string::npos);
  EXPECT_NE(said.find("vurdata: ... and 50 more\nvurdata: nothing was written\n"),
            std::string::npos)
      << said;
}

// A spreadsheet's "General" format writes as many decimals as it has.
TEST_F(Spreadsheets, ValuesPastFourDecimalsAreRefusedOrRounded) {
  Init();
  ImportTheOfficesFiles();
  const std::string owners =
      Csv("thirds.csv",
          "property;unit;designation;owner;nif;coef_a;coef_b;coef_c;coef_d;coef_e;coef_f;coef_g\r\n"
          "8;1;1r;A;1;33,333333;0;0;0;0;0;0\r\n"
          "8;2;2n;B;2;33,333333;0;0;0;0;0;0\r\n"
          "8;3;3r;C;3;33,333334;0;0;0;0;0;0,00005\r\n");
  EXPECT_EQ(Run({"import", root_, "PropietH", owners, "--sync"}), kExitUserError);
  EXPECT_NE(err_.str().find("line 2, column 6 (coef_a): «33,333333» has 6 decimals; the field "
                            "keeps 4 (--round rounds it to 33,3333)"),
            std::string::npos)
      << err_.str();
  EXPECT_NE(err_.str().find("line 4, column 12 (coef_g): «0,00005» has 5 decimals"),
            std::string::npos)
      << err_.str();

  // With --round the four values are rounded: 33,333333 twice and 33,333334 to 33,3333, and
  // 0,00005 up to 0,0001, hence "rounded ... 4".
  ASSERT_EQ(Run({"import", root_, "PropietH", owners, "--sync", "--round"}), kExitSuccess)
      << err_.str();
  EXPECT_NE(out_.str().find("PropietH: 2 added, 1 replaced, 0 removed, 0 unchanged\n"
                            "PropietH: values rounded to 4 decimals: 4\n"),
            std::string::npos)
      << out_.str();
  // utf-8 with --decimal-point writes commas between fields and a point in numbers, so the third
  // row reads 33.3333 and 0.0001.
  ASSERT_EQ(Run({"export", root_, "PropietH", "-", "--encoding", "utf-8", "--decimal-point"}),
            kExitSuccess);
  EXPECT_NE(out_.str().find("\r\n8,3,3r,C,3,33.3333,0,0,0,0,0,0.0001\r\n"), std::string::npos)
      << out_.str();
}

// The last line of check says what it looked at, clean or not, in the
// installation's language.
TEST_F(Spreadsheets, CheckEndsWithItsSummaryLine) {
  Init();
  ImportTheOfficesFiles();
  Language("SPA");
  // A LANG of en_GB gives English; an empty environment leaves the installation's language, set to
  // SPA above.
  const struct {
    std::map<std::string, std::string> env;
    const char* clean;
    const char* finding;
    const char* summary;
  } cases[] = {
      {{{"LANG", "en_GB.UTF-8"}},
       "properties checked: 2, units: 4, findings: 0\n",
       "property 3, group A: the coefficients add up to 75.5, the base is 100 (difference -24.5)\n",
       "properties checked: 2, units: 3, findings: 1\n"},
      {{},
       "fincas comprobadas: 2, departamentos: 4, hallazgos: 0\n",
       "finca 3, grupo A: los coeficientes suman 75,5, la base es 100 (diferencia -24,5)\n",
       "fincas comprobadas: 2, departamentos: 3, hallazgos: 1\n"},
  };
  for (const auto& c : cases) {
    env_ = MemoryEnvironment(c.env);
    EXPECT_EQ(Run({"check", root_}), kExitSuccess) << err_.str();
    EXPECT_EQ(out_.str(), c.clean);
  }
  // Removing unit 3 of property 3 leaves group A adding to 75.5 against a base of 100, so check
  // reports the finding, 75.5 - 100 = -24.5, then a summary with one unit fewer.
  ASSERT_EQ(Run({"delete", root_, "PropietH", "--property", "3", "--unit", "3"}), kExitSuccess)
      << err_.str();
  for (const auto& c : cases) {
    env_ = MemoryEnvironment(c.env);
    // A finding makes check end with the user-error status, though it still prints its summary
    // line last.
    EXPECT_EQ(Run({"check", root_}), kExitUserError);
    EXPECT_EQ(out_.str(), std::string(c.finding) + c.summary);
  }
}

// stat in a Spanish installation: no line left in English but the path.
TEST_F(Spreadsheets, StatSpeaksTheInstallationsLanguage) {
  Init();
  ImportTheOfficesFiles();
  Language("SPA");
  std::vector<std::string> english, spanish;
  // stat runs twice, the first time with an English LANG, the second with an empty environment, so
  // only the language of the output changes between the two.
  for (auto* lines : {&english, &spanish}) {
    env_ = MemoryEnvironment();
    if (lines == &english) env_.Set("LANG", "en_GB.UTF-8");
    ASSERT_EQ(Run({"stat", root_, "FinquesH"}), kExitSuccess) << err_.str();
    EXPECT_EQ(err_.str(), "");
    std::istringstream said(out_.str());
    for (std::string line; std::getline(said, line);) lines->push_back(line);
  }
  ASSERT_EQ(english.size(), spanish.size());
  ASSERT_GT(spanish.size(), 3u);
  EXPECT_EQ(spanish[0], english[0]);  // the file's path
  for (std::size_t i = 1; i < spanish.size(); ++i) EXPECT_NE(spanish[i], english[i]) << english[i];
  EXPECT_EQ(spanish[1], "longitud del registro 400, tamaño de página 4096, claves 2, registros 2");
  EXPECT_NE(
      out_.str().find("clave 1 segmento 1: posición 7, longitud 30, indicadores 0x0023 "
                      "(duplicados, modificable, ordenación alternativa), valores distintos 2\n"
                      "tabla de ordenación alternativa CAT850, firma 0xAC\n"),
      std::string::npos)
      << out_.str();
}

// A system error inside a sentence of the installation's language.
TEST_F(Spreadsheets, SystemErrorsInTheInstallationsLanguage) {
  Init();
  folder_.Write("plain", "a file, not a folder");
  const struct {
    const char* language;
    const char* missing;
    const char* notAFolder;
    const char* moduleFiles;
  } cases[] = {
      {"SPA", "missing.csv: no se puede abrir: no existe el fichero o la carpeta",
       "x.csv: no se puede escribir (una parte de la ruta no es una carpeta)",
       ": una parte de la ruta no es una carpeta\n"},
      {"GLG", "missing.csv: non se pode abrir: non existe o ficheiro ou o cartafol",
       "x.csv: non se pode escribir (unha parte da ruta non é un cartafol)",
       ": unha parte da ruta non é un cartafol\n"},
  };
  // A file where the help's folder goes.
  fs::remove_all(folder_.File("inst/AJUDA"));
  // A plain file where the AJUDA folder goes makes init --force fail on the first help file it
  // writes under it.
  folder_.Write("inst/AJUDA", "a file, not a folder");
  // An empty environment, so every message follows the language Language() set for each case.
  env_ = MemoryEnvironment();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    Language(c.language);
    EXPECT_EQ(Run({"import", root_, "FinquesH", folder_.File("missing.csv")}), kExitUserError);
    EXPECT_NE(err_.str().find(c.missing), std::string::npos) << err_.str();
    // "plain" is a regular file, so writing plain/x.csv fails with a "not a folder" error.
    EXPECT_EQ(Run({"export", root_, "FinquesH", folder_.File("plain/x.csv")}), kExitUserError);
    EXPECT_NE(err_.str().find(c.notAFolder), std::string::npos) << err_.str();
    EXPECT_EQ(Run({"init", root_, "--force"}), kExitUserError);
    // The first file under the help's folder is named, whichever it is.
    EXPECT_NE(err_.str().find("/inst/AJUDA/"), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find(c.moduleFiles), std::string::npos) << err_.str();
  }
}

}  // namespace
}  // namespace vur::vurdata
