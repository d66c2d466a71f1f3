// The commands end to end on a real engine in a scratch installation.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "apps/vurdata/csv.h"
#include "apps/vurdata/data_file.h"
#include "apps/vurdata/fields.h"
#include "apps/vurdata/installation.h"
#include "apps/vurdata/settings.h"
#include "apps/vurdata/vurdata.h"
#include "core/session_loader.h"
#include "core/settings.h"
#include "platform/cp850.h"
#include "platform/suite_path.h"
#include "tests/support/temp_folder.h"

namespace vur::vurdata {
namespace {

namespace fs = std::filesystem;

// Header row that imports expect for FinquesH and that exports write, CR LF included; inline test
// CSVs start with it, and exports are compared against it byte for byte.
const std::string kPropertyHeader = "code,name,base_b,base_c,base_d,base_e,base_f,base_g\r\n";
// Header row for PropietH; an export of an empty PropietH is this line alone, as the --force test
// checks after its table is dropped.
const std::string kOwnerHeader =
    "property,unit,designation,owner,nif,coef_a,coef_b,coef_c,coef_d,coef_e,coef_f,coef_g\r\n";

// Binary mode keeps CR LF as stored, so comparisons see the real line ends; a file that cannot be
// opened reads as an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a run said, less the line about how each CSV file was read.
std::string Summary(const std::string& said) {
  // Each kept line is written back with "\n", so a last line that had no line end gains one.
  std::string out;
  std::istringstream lines(said);
  for (std::string line; std::getline(lines, line);)
    if (line.find(": read as ") == std::string::npos) out += line + "\n";
  return out;
}

// Reads a fixture under VUR_FIXTURES/vurdata whole, as bytes, so fixture CSVs can be compared with
// exports exactly.
std::string Fixture(const char* name) {
  return ReadAll(fs::path(VUR_FIXTURES) / "vurdata" / name);
}

// Forwards to the engine but answers `status` to the n-th call of `operation`.
class FailingEngine : public RecordManager {
 public:
  // left_ starts at nth and counts down, so nth 1 fails the first matching call and nth 3 the
  // third.
  FailingEngine(RecordManager& engine, uint16_t operation, int nth, int16_t status)
      : engine_(engine), operation_(operation), left_(nth), status_(status) {}
  // Calls whose remainder by 100 differs from operation_ go to the wrapped engine unchanged and
  // leave the count alone, because && stops before --left_.
  int16_t Call(uint16_t operation, void* positionBlock, void* dataBuffer, uint16_t* dataLength,
               void* keyBuffer, uint8_t keyLength, int8_t keyNumber) override {
    // With operation op::kInsert and nth 3, the first two inserts reach the engine, the third gets
    // status_, and left_ then goes below zero, so every later insert reaches the engine again:
    // exactly one call fails.
    if (operation % 100 == operation_ && --left_ == 0) return status_;
    return engine_.Call(operation, positionBlock, dataBuffer, dataLength, keyBuffer, keyLength,
                        keyNumber);
  }

 private:
  // Held by reference, so the wrapped engine, in these tests the fixture's engine_, must outlive
  // this object.
  RecordManager& engine_;
  uint16_t operation_;
  int left_;
  int16_t status_;
};

// Each test gets a fresh temporary folder with the installation at "inst" inside it, its own
// engine, and an environment whose locale asks for English.
class VurdataTool : public ::testing::Test {
 protected:
  // After each test, sends op::kReset through the fixture's engine with a zeroed position block
  // and no buffers; its status is not checked.
  void TearDown() override {
    uint16_t length = 0;
    char block[kPositionBlockSize] = {};
    engine_->Call(op::kReset, block, nullptr, &length, nullptr, 0, 0);
  }

  // Clears both streams first, so each assertion sees only this run's output; an engine passed in,
  // such as a FailingEngine, is used for this run alone.
  int Run(const std::vector<std::string>& args, RecordManager* engine = nullptr) {
    out_.str("");
    err_.str("");
    // The working date is fixed at 20240229, which the init test finds packed in the session; env_
    // is passed by address, so a test that reassigns env_ changes what the next run sees.
    ToolContext context{engine ? *engine : *engine_, out_, err_, "20240229", &env_};
    return RunVurdata(context, args);
  }
  // Writes the text into the temporary folder and returns its full path, ready to pass to import.
  std::string Csv(const std::string& name, const std::string& text) {
    folder_.Write(name, text);
    return folder_.File(name);
  }
  // Exports to standard output with ",", the decimal point and UTF-8, the same form as the fixture
  // CSVs, so the result can be compared with them directly.
  std::string Export(const char* file) {
    EXPECT_EQ(Run({"export", root_, file, "-", "--separator", ",", "--decimal-point", "--encoding",
                   "utf-8"}),
              kExitSuccess)
        << err_.str();
    return out_.str();
  }
  // Both files' exports joined: a snapshot taken before a refused run and compared after it proves
  // that nothing was written.
  std::string Everything() { return Export("FinquesH") + Export("PropietH"); }
  // A fatal failure inside this helper returns only from the helper; the calling test goes on.
  void Init() { ASSERT_EQ(Run({"init", root_}), kExitSuccess) << err_.str(); }
  // Properties are imported before owners because an owner whose property is not in FinquesH is
  // refused.
  void InitWithFixtures() {
    Init();
    ASSERT_EQ(Run({"import", root_, "FinquesH", Csv("p.csv", Fixture("properties.csv"))}),
              kExitSuccess)
        << err_.str();
    ASSERT_EQ(Run({"import", root_, "PropietH", Csv("o.csv", Fixture("owners.csv"))}), kExitSuccess)
        << err_.str();
  }
  // Dereferences the mapped path unchecked, so the name must resolve inside root_; the backslash
  // is the suite's own separator.
  std::string DataPath(const char* file) {
    return *InstallationFile(root_, std::string("DADES\\") + file + ".dat");
  }
  // Every stored record, whole, in key order.
  std::vector<std::string> Records(const std::string& root, const char* file) {
    OpenedFile f(*engine_);
    EXPECT_EQ(
        f.Open(*InstallationFile(root, std::string("DADES\\") + file + ".dat"), "", kOpenReadOnly),
        0);
    std::vector<std::string> records;
    WalkFile(f, [&](const std::string& r) {
      records.push_back(r);
      return true;
    });
    return records;
  }
  // Puts a record in as another module of the suite would, past the checks.
  void Store(const char* file, const std::string& record) {
    // Opens for writing and inserts the raw record through the engine, so the tool's range, key
    // and reference checks never see it; tests use this to plant records the tool would refuse.
    OpenedFile f(*engine_);
    ASSERT_EQ(f.Open(DataPath(file), "", kOpenNormal), 0);
    ASSERT_EQ(f.Insert(record), 0);
  }
  // The file name is relative to the installation and may use the suite's backslash, as in
  // "TMP\\OrvoTerm.ini".
  std::string Setting(const std::string& file, const char* section, const char* key) {
    return ReadSetting(*InstallationSuitePath(root_, file), section, key);
  }

  // Declared before root_, so it exists when root_ is initialised from it; members initialise in
  // declaration order, not in the order of any constructor.
  testing::TempFolder folder_;
  // Tests may point this elsewhere, as the check test does, and every helper built on root_
  // follows it.
  std::string root_ = folder_.File("inst");
  std::unique_ptr<RecordManager> engine_ = NewRecordManager();
  // An English locale, so messages are in English unless the installation's own language decides
  // otherwise (see MessagesSpeakTheInstallationsLanguage).
  MemoryEnvironment env_{{{"LANG", "en_GB.UTF-8"}}};
  std::ostringstream out_, err_;
};

// Init must lay out every file the suite's module reads, with the line ends and code page it
// expects.
TEST_F(VurdataTool, InitLaysOutAnInstallationTheModuleReads) {
  Init();
  for (const char* file : {"Orvo.ini", "INSTAL.TXT", "ddf/FinquesH.xdf", "ddf/PropietH.xdf",
                           "DADES/Fitxers.db", "TMP/Sessio.ini", "TMP/OrvoTerm.ini",
                           "LOCALE/QUOTAREP.LNG", "LOCALE/VURDATA.LNG", "FORMS/QUOTAREP.VFR"})
    EXPECT_TRUE(fs::is_regular_file(fs::path(root_) / file)) << file;

  // Text files are code page 850 with CR LF and nothing else as line end.
  for (const char* file : {"Orvo.ini", "INSTAL.TXT", "TMP/Sessio.ini", "TMP/OrvoTerm.ini"}) {
    // Read relative to the temporary folder, as raw bytes.
    std::string text = folder_.Read(std::string("inst/") + file);
    ASSERT_GE(text.size(), 2u);
    // The last two bytes must be CR LF, so a file without a final line end fails here.
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << file;
    // Every LF must come right after a CR, so a bare LF anywhere in the file fails with its byte
    // offset.
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') {
        EXPECT_EQ(text[i - 1], '\r') << file << " byte " << i;
      }
  }
  // The dictionary file must equal the bytes built from PropertyDictionary, so the shipped file
  // and the field table cannot drift apart.
  EXPECT_EQ(folder_.Read("inst/ddf/FinquesH.xdf"), DictionaryFileBytes(PropertyDictionary()));

  // The session the module would load from it.
  const std::string suiteRoot = *Utf8ToCp850(root_) + "/";
  // The suite reads its root in code page 850 with a trailing "/", so the path is converted before
  // being handed to the loaders.
  MemoryEnvironment env({{"VURROOT", suiteRoot}, {"VURTMP", suiteRoot + "TMP"}});
  InstallationLines lines = LoadInstallationRecord(env);
  EXPECT_EQ(lines[0], "ADMINISTRACI\xe0 DE FINQUES EXEMPLE");
  Session session = LoadSession(env);
  EXPECT_EQ(session.MenuName, "QUOTAREP");
  EXPECT_EQ(session.languageCode, "CAT");
  EXPECT_EQ(session.WorkingDate, "\x94\x98\x82\x9d");  // 2024 02 29 packed
  // Compared after canonical, since HostPath and root_ may spell the same folder differently.
  EXPECT_EQ(fs::canonical(HostPath(session.TerminalFolder)),
            fs::canonical(fs::path(root_) / "TMP"));
  // The decimal character defaults to ",", and export's default separator and decimal comma follow
  // it (see the export test).
  EXPECT_EQ(Setting("Orvo.ini", "Usuari", "DecCaracter"), ",");
}

// --force brings back what vurdata ships and keeps what the office set.
TEST_F(VurdataTool, InitForceRewritesOnlyTheShippedFiles) {
  // Fixtures are loaded first, so the test can show that --force leaves the data alone.
  InitWithFixtures();
  const std::string data = Everything();
  // Files the office may edit, which --force must keep, and files vurdata ships, which --force
  // must restore.
  const char* settings[] = {"Orvo.ini", "INSTAL.TXT", "TMP/OrvoTerm.ini", "TMP/Sessio.ini"};
  const char* shipped[] = {"FORMS/QUOTAREP.VFR", "LOCALE/VURDATA.LNG", "ddf/PropietH.xdf"};
  std::map<std::string, std::string> before;
  for (const char* f : shipped) before[f] = folder_.Read(std::string("inst/") + f);
  for (const char* f : settings) folder_.Write(std::string("inst/") + f, "edited\r\n");
  for (const char* f : shipped) folder_.Write(std::string("inst/") + f, "damaged\r\n");

  // A complete installation is refused and left as it is.
  EXPECT_EQ(Run({"init", root_}), kExitUserError);
  EXPECT_NE(err_.str().find("already an installation"), std::string::npos) << err_.str();
  EXPECT_EQ(folder_.Read("inst/FORMS/QUOTAREP.VFR"), "damaged\r\n");

  // With --force every edited settings file keeps "edited", every shipped file returns to its
  // bytes from before, and the data export is unchanged.
  ASSERT_EQ(Run({"init", root_, "--force"}), kExitSuccess) << err_.str();
  for (const char* f : settings)
    EXPECT_EQ(folder_.Read(std::string("inst/") + f), "edited\r\n") << f;
  for (const char* f : shipped) EXPECT_EQ(folder_.Read(std::string("inst/") + f), before[f]) << f;
  EXPECT_EQ(Everything(), data);

  // A missing data file is created again; the other one stays. (The data
  // files are tables of DADES/Fitxers.db: one goes missing with its table.)
  {
    // Removes PropietH's table and its row in vur_file together, so the installation lacks exactly
    // that data file.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((fs::path(root_) / "DADES/Fitxers.db").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "DROP TABLE \"PropietH.dat\";"
                           "DELETE FROM vur_file WHERE name = 'PropietH.dat'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  // Plain init now succeeds, since the installation is no longer complete; it recreates PropietH
  // empty and leaves FinquesH's records as imported.
  EXPECT_EQ(Run({"init", root_}), kExitSuccess) << err_.str();
  EXPECT_EQ(Export("FinquesH"), Fixture("properties.csv"));
  EXPECT_EQ(Export("PropietH"), kOwnerHeader);
}

// Exporting in the fixtures' own form must give back the imported CSVs byte for byte.
TEST_F(VurdataTool, ExportGivesBackWhatWasImported) {
  InitWithFixtures();
  EXPECT_EQ(Export("FinquesH"), Fixture("properties.csv"));
  EXPECT_EQ(Export("PropietH"), Fixture("owners.csv"));
  // By default as the installation writes numbers (DecCaracter ","): ";" and
  // the decimal comma, which a Catalan spreadsheet opens as numbers.
  ASSERT_EQ(Run({"export", root_, "FinquesH", "-"}), kExitSuccess) << err_.str();
  // The leading CR LF anchors the match at the start of a row; 2,5 and 3,0001 show the decimal
  // comma and ";" that the default export writes.
  EXPECT_NE(out_.str().find("\r\n12;Edifici Àtic de l'Eixample;2,5;0;0;0;0;3,0001\r\n"),
            std::string::npos)
      << out_.str();
  // The word "tab" selects the tab character as separator.
  ASSERT_EQ(Run({"export", root_, "FinquesH", "-", "--separator", "tab"}), kExitSuccess);
  EXPECT_NE(out_.str().find("\r\n12\tEdifici"), std::string::npos) << out_.str();
}

// Exports hold names and tax ids: readable by their user alone, and a link
// planted where the export goes is replaced, never written through.
TEST_F(VurdataTool, ExportsArePrivateAndNeverFollowALink) {
  // Plants a symbolic link where the export will go, pointing at a file that must keep its
  // content.
  InitWithFixtures();
  folder_.Write("victim", "keep me");
  const std::string link = folder_.File("owners.csv");
  ASSERT_EQ(::symlink(folder_.File("victim").c_str(), link.c_str()), 0);
  ASSERT_EQ(Run({"export", root_, "PropietH", link, "--separator", ",", "--decimal-point",
                 "--encoding", "utf-8"}),
            kExitSuccess)
      << err_.str();
  // The link's target is untouched, the link itself is gone, and a regular file with the export
  // stands in its place.
  EXPECT_EQ(folder_.Read("victim"), "keep me");
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(folder_.Read("owners.csv"), Fixture("owners.csv"));
  struct stat info {};
  ASSERT_EQ(::stat(link.c_str(), &info), 0);
  // Permission bits 0600: read and write for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Exported with ";" and the decimal comma, then read back: the same records.
TEST_F(VurdataTool, ARoundTripThroughASpreadsheetKeepsEveryRecord) {
  // File names that hold ";", the separator used for the export itself.
  InitWithFixtures();
  const std::string properties = folder_.File("p;.csv"), owners = folder_.File("o;.csv");
  // Each pair names a data file and the CSV it is exported to, with ";" and the decimal comma.
  for (const auto& [file, csv] : {std::pair{"FinquesH", properties}, {"PropietH", owners}})
    ASSERT_EQ(Run({"export", root_, file, csv, "--separator", ";", "--decimal-comma"}),
              kExitSuccess)
        << err_.str();
  // Coefficients in the owners' export carry the decimal comma, as in 35,5.
  EXPECT_NE(ReadAll(owners).find(";35,5;50;50;"), std::string::npos);

  const std::string other = folder_.File("other");
  // A second, empty installation under the same temporary folder, filled from the exports.
  ASSERT_EQ(Run({"init", other}), kExitSuccess);
  // Owners are named before properties in one run; import still loads FinquesH first (see
  // OwnersMayNamePropertiesOfTheSameImport).
  ASSERT_EQ(Run({"import", other, "PropietH", owners, "FinquesH", properties}), kExitSuccess)
      << err_.str();
  // The separator is detected from the file and reported.
  EXPECT_NE(out_.str().find("separated by «;»"), std::string::npos) << out_.str();
  // Records are compared whole, byte for byte, between the two installations, not only the fields
  // the CSV holds.
  for (const char* file : {"FinquesH", "PropietH"})
    EXPECT_EQ(Records(other, file), Records(root_, file)) << file;
  // And into the same installation nothing changes.
  ASSERT_EQ(Run({"import", root_, "PropietH", owners, "--sync"}), kExitSuccess) << err_.str();
  // --sync against the very records the export came from finds nothing to add, replace or remove:
  // all 4 units stay unchanged.
  EXPECT_NE(out_.str().find("PropietH: 0 added, 0 replaced, 0 removed, 4 unchanged"),
            std::string::npos)
      << out_.str();
}

// The bytes in the owner row are single-byte Windows-1252, not UTF-8, so import must detect the
// encoding and still read the decimal comma.
TEST_F(VurdataTool, ASemicolonFileInWindows1252IsRead) {
  Init();
  ASSERT_EQ(Run({"import", root_, "FinquesH",
                 Csv("p.csv",
                     "code;name;base_b;base_c;base_d;base_e;base_f;base_g\r\n"
                     "3;Pl. de la Vila, 2;100;12,5;0;0;0;0\r\n")}),
            kExitSuccess)
      << err_.str();
  // "Núria Solé" and "Àtic" as a Catalan spreadsheet saves them in ANSI.
  ASSERT_EQ(Run({"import", root_, "PropietH",
                 Csv("o.csv",
                     "property;unit;designation;owner;nif;coef_a;coef_b;coef_c;coef_d;"
                     "coef_e;coef_f;coef_g\r\n"
                     "3;1;\xC0tic;N\xFAria Sol\xE9;12345678Z;100;100;12,5;0;0;0;0\r\n")}),
            kExitSuccess)
      << err_.str();
  // The detection is reported as Windows-1252 because the file is not valid UTF-8, with ";" as
  // separator.
  EXPECT_NE(
      out_.str().find("o.csv: read as Windows-1252 (the file is not UTF-8), separated by «;»"),
      std::string::npos)
      << out_.str();
  // Exported back in UTF-8 with the decimal point: 12,5 becomes 12.5 and the accented names come
  // back intact.
  EXPECT_EQ(Export("PropietH"),
            kOwnerHeader + "3,1,Àtic,Núria Solé,12345678Z,100,100,12.5,0,0,0,0\r\n");
}

// Each refusal names its cause, and the data files stay exactly as they were.
TEST_F(VurdataTool, BadFilesAreRefusedWholeNamingTheirCause) {
  // folder.csv is made a folder by writing a file inside it, for the case that expects "it is a
  // folder".
  InitWithFixtures();
  folder_.Write("folder.csv/x", "");
  const std::string before = Everything();
  // Cases cover a bad character, codes and values out of range, empty required fields, duplicate
  // keys in the file and against stored records, a missing property, a wrong header, an ambiguous
  // decimal, encoding faults, an empty file, and paths that are no file.
  const struct {
    const char* file;
    std::string csv;  // empty: the path below as it is
    const char* error;
  } cases[] = {
      // The bad row comes after good ones: nothing of them may be written.
      {"FinquesH", kPropertyHeader + "20,Bona,0,0,0,0,0,0\r\n21,Caf\xe2\x82\xac,0,0,0,0,0,0\r\n",
       "line 3, column 2 (name): the character «€»"},
      {"FinquesH", kPropertyHeader + "20,Bona,0,0,0,0,0,0\r\n1234,Mala,0,0,0,0,0,0\r\n",
       "line 3, column 1 (code): the code 1234 is outside 1 to 999"},
      {"FinquesH", kPropertyHeader + "20,Bona,0,0,0,0,0,0\r\n21,Mala,0,0,1000,0,0,0\r\n",
       "line 3, column 5 (base_d): «1000» is outside 0 to 999.9999"},
      {"FinquesH", kPropertyHeader + "20,,0,0,0,0,0,0\r\n", "line 2, column 2 (name): required"},
      {"FinquesH", kPropertyHeader + "20,Bona,0,0,0,0,0,0\r\n12,Ja hi és,0,0,0,0,0,0\r\n",
       "line 3, column 1 (code): property 12 already exists in FinquesH"},
      {"FinquesH", "code;name\r\n1;A\r\n", "line 1: the header must be code,name,base_b"},
      {"PropietH", kOwnerHeader + "12,6,1r,A,1,0,0,0,0,0,0,0\r\n1,2,1r,B,1,0,0,0,0,0,0,0\r\n",
       "line 3, columns 1-2 (property, unit): property 1, unit 2 already exists"},
      {"PropietH", kOwnerHeader + "12,1500,1r,A,1,0,0,0,0,0,0,0\r\n",
       "line 2, column 2 (unit): the code 1500 is outside 1 to 999"},
      {"PropietH", kOwnerHeader + "12,6,1r,A,1,-1,0,0,0,0,0,0\r\n",
       "line 2, column 6 (coef_a): «-1» is outside 0 to 999.9999"},
      {"PropietH", kOwnerHeader + "12,6,1r,A,1,0,0,0,0,0,0,0\r\n5,1,1r,B,1,0,0,0,0,0,0,0\r\n",
       "line 3, column 1 (property): property 5 is not in FinquesH"},
      {"PropietH", kOwnerHeader + "12,6,,A,1,0,0,0,0,0,0,0\r\n",
       "line 2, column 3 (designation): required, and empty"},
      {"PropietH", kOwnerHeader + "12,6,1r,A,1,0,0,0,0,0,0,0\r\n12,6,2n,B,1,0,0,0,0,0,0,0\r\n",
       "line 3, columns 1-2 (property, unit): the same key as line 2"},
      {"PropietH",
       kOwnerHeader + "12,6,1r,A,1,\"8,5\",0,0,0,0,0,0\r\n12,7,2n,B,1,\"1.250\",0,0,0,0,0,0\r\n",
       "«1.250» reads as 1250, since the file writes its decimals with «,»"},
      {"PropietH", kOwnerHeader + "12,6,\x81,A,1,0,0,0,0,0,0,0\r\n",
       "line 2: byte 0x81 is neither UTF-8 nor Windows-1252"},
      {"PropietH", "\xFF\xFE" + kOwnerHeader, "the file is UTF-16"},
      {"PropietH", "", "is empty; the header property,unit"},
      {"FinquesH", "folder.csv", "folder.csv: it is a folder, not a file"},
      {"FinquesH", "missing.csv", "missing.csv: it cannot be opened: no such file or folder"},
  };
  // Each case must exit with kExitUserError, name its cause, say that nothing was written, and
  // leave both data files as they were.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // A csv member that holds ".csv" names a path in the temporary folder; anything else, the
    // empty string included, is written to bad.csv as the file's content, which gives the "is
    // empty" case.
    const bool path = std::string(c.csv).find(".csv") != std::string::npos;
    const std::string file = path ? folder_.File(c.csv) : Csv("bad.csv", c.csv);
    EXPECT_EQ(Run({"import", root_, c.file, file}), kExitUserError);
    EXPECT_NE(err_.str().find(c.error), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("nothing was written"), std::string::npos) << err_.str();
    EXPECT_EQ(Everything(), before);
  }
}

// An owner of property 40 is refused alone, but accepted when the same run imports property 40
// into FinquesH.
TEST_F(VurdataTool, OwnersMayNamePropertiesOfTheSameImport) {
  Init();
  const std::string owners = Csv("o.csv", kOwnerHeader + "40,1,1r,A,1,100,0,0,0,0,0,0\r\n");
  EXPECT_EQ(Run({"import", root_, "PropietH", owners}), kExitUserError);
  EXPECT_NE(err_.str().find("property 40 is not in FinquesH"), std::string::npos);
  ASSERT_EQ(Run({"import", root_, "PropietH", owners, "FinquesH",
                 Csv("p.csv", kPropertyHeader + "40,Nova,0,0,0,0,0,0\r\n")}),
            kExitSuccess)
      << err_.str();
  // FinquesH is reported before PropietH although PropietH was named first: properties are written
  // first.
  EXPECT_EQ(Summary(out_.str()),
            "FinquesH: 1 added, 0 replaced, 0 removed, 0 unchanged\n"
            "PropietH: 1 added, 0 replaced, 0 removed, 0 unchanged\n");
}

// --replace must change only the tool's fields and keep any other byte of the stored record.
TEST_F(VurdataTool, ReplaceUpdatesExistingRecordsAndKeepsTheirOtherBytes) {
  InitWithFixtures();
  {  // Another module's byte in the record, outside every field of this tool.
    // Puts a byte at offset 100 of property 7's record, reached by its packed key, outside every
    // field the tool writes.
    OpenedFile file(*engine_);
    ASSERT_EQ(file.Open(DataPath("FinquesH"), "", kOpenNormal), 0);
    std::string key = PackCode(7, 2), record;
    ASSERT_EQ(file.Read(op::kGetEqual, key, record), 0);
    record[100] = 'Z';
    ASSERT_EQ(file.Update(record), 0);
  }
  // Property 7 differs from the stored one (replaced), 8 is new (added), and 1 matches what is
  // stored (unchanged), which gives the summary below.
  const std::string csv = kPropertyHeader +
                          "7,Comunitat Av. Diagonal 457,50,0,0,0,0,0\r\n"
                          "8,Nova,0,0,0,0,0,0\r\n"
                          "1,\"C. de Balmes, 112\",100,100,0,0,0,0\r\n";
  ASSERT_EQ(Run({"import", root_, "FinquesH", Csv("r.csv", csv), "--replace"}), kExitSuccess)
      << err_.str();
  EXPECT_EQ(Summary(out_.str()), "FinquesH: 1 added, 1 replaced, 0 removed, 1 unchanged\n");
  const std::string exported = Export("FinquesH");
  EXPECT_NE(exported.find("\r\n7,Comunitat Av. Diagonal 457,50,0,0,0,0,0\r\n8,Nova,"),
            std::string::npos)
      << exported;
  // The second record in key order, property 7 here, still has 'Z' at offset 100 after its
  // replacement.
  EXPECT_EQ(Records(root_, "FinquesH")[1][100], 'Z');
}

// The units of the CSV's properties that it leaves out go; every other
// property keeps its units.
TEST_F(VurdataTool, SyncRemovesTheUnitsLeftOutAndKeepsTheRest) {
  // The CSV lists property 1's units 1 and 3: unit 1 is as stored, unit 3 differs, unit 2 is left
  // out, and property 12's units are not in the CSV at all.
  InitWithFixtures();
  const std::string csv =
      Csv("s.csv", kOwnerHeader +
                       "1,1,Local 1,\"Inversions Vila, S.L.\",B00000000,30,0,0,100,0,0,0\r\n"
                       "1,3,Àtic,Núria Solé Ibáñez,00000000T,70,100,100,0,0,0,0\r\n");
  const std::string before = Everything();
  // --dry-run reports each change it would make and writes nothing.
  ASSERT_EQ(Run({"import", root_, "PropietH", csv, "--sync", "--dry-run"}), kExitSuccess)
      << err_.str();
  // The encoding line is present in the output; Summary drops it from the comparison below.
  EXPECT_NE(out_.str().find("s.csv: read as UTF-8, separated by «,»\n"), std::string::npos);
  EXPECT_EQ(Summary(out_.str()),
            "PropietH: would replace property 1, unit 3\n"
            "PropietH: would remove property 1, unit 2\n"
            "PropietH: 0 added, 1 replaced, 1 removed, 1 unchanged\n"
            "dry run: nothing was written\n")
      << out_.str();
  EXPECT_EQ(Everything(), before);

  // After the real run, unit 2 of property 1 is gone, unit 3 is replaced, and property 12's unit 5
  // stays.
  ASSERT_EQ(Run({"import", root_, "PropietH", csv, "--sync"}), kExitSuccess) << err_.str();
  EXPECT_EQ(Export("PropietH"),
            kOwnerHeader +
                "1,1,Local 1,\"Inversions Vila, S.L.\",B00000000,30,0,0,100,0,0,0\r\n"
                "1,3,Àtic,Núria Solé Ibáñez,00000000T,70,100,100,0,0,0,0\r\n"
                "12,5,Bxs 1a,Mercè Casals i Roca,99999999R,100,0,0,0,0,0,0.0001\r\n");
}

// A write the engine refuses midway takes back what the run did before it,
// removals of --sync included.
TEST_F(VurdataTool, ARefusedWriteTakesBackTheRunsEarlierWrites) {
  // An engine failure in the middle of a run must undo the run's earlier writes, whether updates,
  // inserts or removals.
  InitWithFixtures();
  const std::string before = Everything();
  const std::string properties = Csv("x.csv", kPropertyHeader +
                                                  "7,Canviada,1,0,0,0,0,0\r\n30,A,0,0,0,0,0,0\r\n"
                                                  "31,B,0,0,0,0,0,0\r\n32,C,0,0,0,0,0,0\r\n");
  FailingEngine insert(*engine_, op::kInsert, 3, status::kIoError);
  EXPECT_EQ(Run({"import", root_, "FinquesH", properties, "--replace"}, &insert), kExitUserError);
  EXPECT_NE(err_.str().find("x.csv, line 5: the record manager refused property 32 (status 2)"),
            std::string::npos)
      << err_.str();
  EXPECT_NE(err_.str().find("nothing was written"), std::string::npos) << err_.str();
  // The update of 7 and the inserts of 30 and 31 have been taken back.
  EXPECT_EQ(Everything(), before);

  // --sync with only unit 9 of property 1 removes units 1 and 2; the second delete, of unit 2, is
  // the one refused.
  const std::string owners = Csv("y.csv", kOwnerHeader + "1,9,9a,Nou,1,0,0,0,0,0,0,0\r\n");
  FailingEngine remove(*engine_, op::kDelete, 2, status::kIoError);
  EXPECT_EQ(Run({"import", root_, "PropietH", owners, "--sync"}, &remove), kExitUserError);
  EXPECT_NE(err_.str().find("refused property 1, unit 2 (status 2)"), std::string::npos)
      << err_.str();
  EXPECT_EQ(Everything(), before);
}

// A record another program holds is named as such, and nothing is written.
TEST_F(VurdataTool, ARecordHeldByAnotherProgramIsNamed) {
  // A second process holds property 7's record with a no-wait lock while this process imports.
  InitWithFixtures();
  const std::string before = Everything();
  // ready tells the parent whether the child got its lock; done keeps the child, and so its lock,
  // alive until the parent closes its end.
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child uses its own engine, locks property 7, reports the result, blocks until done's write
  // end closes, then leaves with _exit, which skips the exit handlers it inherited.
  if (child == 0) {
    ::close(ready[0]);
    ::close(done[1]);
    std::unique_ptr<RecordManager> engine = NewRecordManager();
    OpenedFile file(*engine);
    std::string key = PackCode(7, 2), record;
    const bool held = file.Open(DataPath("FinquesH"), "", kOpenNormal) == 0 &&
                      file.Read(op::kGetEqual + op::kLockNoWait, key, record) == 0;
    char byte = held ? 1 : 0;
    (void)!::write(ready[1], &byte, 1);
    (void)!::read(done[0], &byte, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char held = 0;
  // Blocks until the child holds the lock; a child that could not lock sends 0 and the test stops
  // here.
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 1);
  const int code = Run(
      {"import", root_, "FinquesH",
       Csv("h.csv", kPropertyHeader + "30,A,0,0,0,0,0,0\r\n7,Held,0,0,0,0,0,0\r\n"), "--replace"});
  ::close(done[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(code, kExitUserError);
  EXPECT_NE(err_.str().find("h.csv, line 3: another program holds property 7 (status 84)"),
            std::string::npos)
      << err_.str();
  EXPECT_EQ(Everything(), before);
}

// delete honours --dry-run, reports what it removes, refuses a key that is absent, and removes a
// property with units only when --with-units is given.
TEST_F(VurdataTool, DeleteRemovesUnitsAndPropertiesOnRequest) {
  InitWithFixtures();
  const std::string before = Everything();
  ASSERT_EQ(Run({"delete", root_, "PropietH", "--property", "1", "--unit", "2", "--dry-run"}),
            kExitSuccess);
  EXPECT_EQ(out_.str(),
            "PropietH: would remove property 1, unit 2\ndry run: nothing was written\n");
  EXPECT_EQ(Everything(), before);

  ASSERT_EQ(Run({"delete", root_, "PropietH", "--property", "1", "--unit", "2"}), kExitSuccess)
      << err_.str();
  EXPECT_EQ(out_.str(), "PropietH: 1 removed\n");
  // Repeating the same delete finds nothing to remove and exits with a user error.
  EXPECT_EQ(Run({"delete", root_, "PropietH", "--property", "1", "--unit", "2"}), kExitUserError);
  EXPECT_NE(err_.str().find("property 1, unit 2: nothing to remove"), std::string::npos);

  const std::string kept = Everything();
  // Property 1 still has two units, so deleting it alone is refused with nothing changed.
  EXPECT_EQ(Run({"delete", root_, "FinquesH", "--property", "1"}), kExitUserError);
  EXPECT_NE(err_.str().find("property 1 has 2 units: --with-units removes them too"),
            std::string::npos)
      << err_.str();
  EXPECT_EQ(Everything(), kept);
  ASSERT_EQ(Run({"delete", root_, "FinquesH", "--property", "1", "--with-units"}), kExitSuccess)
      << err_.str();
  // The units go before their property, and each file reports its own count.
  EXPECT_EQ(out_.str(), "PropietH: 2 removed\nFinquesH: 1 removed\n");
  EXPECT_EQ(Export("PropietH"),
            kOwnerHeader + "12,5,Bxs 1a,Mercè Casals i Roca,99999999R,100,0,0,0,0,0,0.0001\r\n");
  EXPECT_EQ(Export("FinquesH").find("\r\n1,"), std::string::npos);
}

// check compares each group's coefficient sum with the property's base and reports units out of
// range, units without a property, and properties without units.
TEST_F(VurdataTool, CheckFindsWhatTheReportWouldShowWrong) {
  // A clean installation: only the summary line, exit 0.
  Init();
  // 3 properties with 7 units each, 21 units, which a clean check counts.
  ASSERT_EQ(Run({"sample", root_, "--properties", "3", "--units", "7"}), kExitSuccess)
      << err_.str();
  EXPECT_EQ(Run({"check", root_}), kExitSuccess) << out_.str() << err_.str();
  EXPECT_EQ(out_.str(), "properties checked: 3, units: 21, findings: 0\n");
  EXPECT_EQ(err_.str(), "");

  // From here every helper works on a second installation; the first stays as it is.
  root_ = folder_.File("findings");
  Init();
  // Property 1: group A sums 50+40=90 against 100, B sums 75+50=125 against 100; property 2: three
  // units of 33.3333 give 99.9999, within the default tolerance; property 4's base C of 50 has no
  // coefficients.
  ASSERT_EQ(
      Run({"import", root_, "FinquesH",
           Csv("p.csv", kPropertyHeader + "1,Sobra,100,100,0,0,0,0\r\n"     // B adds up to 125
                                          "2,Arrodonida,100,0,0,0,0,0\r\n"  // within the tolerance
                                          "3,Sense unitats,100,0,0,0,0,0\r\n"
                                          "4,Base sense coeficients,0,50,0,0,0,0\r\n")}),
      kExitSuccess)
      << err_.str();
  ASSERT_EQ(Run({"import", root_, "PropietH",
                 Csv("o.csv", kOwnerHeader + "1,1,1r,A,1,50,75,50,0,0,0,0\r\n"
                                             "1,2,2n,B,1,40,50,50,0,0,0,0\r\n"
                                             "2,1,1r,C,1,33.3333,33.3333,0,0,0,0,0\r\n"
                                             "2,2,2n,D,1,33.3333,33.3333,0,0,0,0,0\r\n"
                                             "2,3,3r,E,1,33.3333,33.3333,0,0,0,0,0\r\n"
                                             "4,1,1r,F,1,100,0,0,0,0,0,0\r\n")}),
            kExitSuccess)
      << err_.str();
  // Records put in by other modules, past vurdata's checks.
  std::string orphan = Records(root_, "PropietH")[0];
  // The first 4 bytes are the key: property code then unit code, packed at 2 bytes each; here
  // property 9, which FinquesH does not hold.
  orphan.replace(0, 4, PackCode(9, 2) + PackCode(1, 2));
  Store("PropietH", orphan);
  std::string big = Records(root_, "PropietH")[0];
  // A unit code of 1500, past the 999 the tool allows; the three 4-byte fields from offset 211 are
  // zeroed so this unit adds nothing to the sums reported below.
  big.replace(0, 4, PackCode(1, 2) + PackCode(1500, 2));
  big.replace(211, 4, std::string(4, '\0'));
  big.replace(215, 4, std::string(4, '\0'));
  big.replace(219, 4, std::string(4, '\0'));
  Store("PropietH", big);

  // Six imported units plus two planted ones give 8 units; six findings make the exit a user
  // error.
  EXPECT_EQ(Run({"check", root_}), kExitUserError);
  EXPECT_EQ(
      out_.str(),
      "property 1, unit 1500: unit: the code 1500 is outside 1 to 999\n"
      "property 1, group A: the coefficients add up to 90, the base is 100 (difference -10)\n"
      "property 1, group B: the coefficients add up to 125, the base is 100 (difference +25)\n"
      "property 4, group C: the coefficients add up to 0, the base is 50 (difference -50)\n"
      "property 9 is not in FinquesH: its 1 units show in no report\n"
      "property 3 has no units\n"
      "properties checked: 4, units: 8, findings: 6\n")
      << out_.str();
  // A tolerance of 0 counts the rounding of property 2 too.
  EXPECT_EQ(Run({"check", root_, "--tolerance", "0"}), kExitUserError);
  // A tolerance of 0 also reports property 2's 99.9999, a difference of -0.0001.
  EXPECT_NE(out_.str().find("property 2, group A: the coefficients add up to 99.9999, the base is "
                            "100 (difference -0.0001)"),
            std::string::npos)
      << out_.str();
}

// stat prints the file's layout as the engine reports it, then the stored values the module could
// not show.
TEST_F(VurdataTool, StatDescribesTheFileAndWhatTheModuleCannotShow) {
  InitWithFixtures();
  ASSERT_EQ(Run({"stat", root_, "FinquesH"}), kExitSuccess) << err_.str();
  for (const char* part :
       {"record length 400", "keys 2, records 4",
        "key 0 segment 1: position 1, length 2, flags 0x0000 (unique), distinct values 4",
        "key 1 segment 1: position 7, length 30, flags 0x0023",
        "alternate collating table CAT850, signature 0xAC", "records kept in key 0 order"})
    EXPECT_NE(out_.str().find(part), std::string::npos) << part << "\n" << out_.str();

  // A copy of a real owner record moved to property 5, unit 1, with coef_a at offset 211 set past
  // its range.
  std::string record = Records(root_, "PropietH")[0];
  record.replace(0, 4, PackCode(5, 2) + PackCode(1, 2));
  record.replace(211, 4, std::string("\x80\x96\x98\x00", 4));  // 1000.0000
  Store("PropietH", record);
  // That record gives two findings, a range and a missing property, and makes the exit a user
  // error.
  EXPECT_EQ(Run({"stat", root_, "PropietH"}), kExitUserError);
  EXPECT_NE(out_.str().find("property 5, unit 1: coef_a: 1000 is outside 0 to 999.9999\n"
                            "property 5, unit 1: property 5 is not in FinquesH"),
            std::string::npos)
      << out_.str();
  EXPECT_NE(err_.str().find("2 values the module cannot show"), std::string::npos);
}

// A record the engine cannot read stops export and stat with its place
// named; an export file already there is kept.
TEST_F(VurdataTool, ADamagedRecordIsNamedAndNothingLooksComplete) {
  // A read failure during export or stat must name where it happened and must not leave a partial
  // export.
  InitWithFixtures();
  const std::string target = Csv("old.csv", "the export before\r\n");
  // Export reads (1,1) with kGetFirst, (1,2) with the first kGetNext, and the second kGetNext
  // fails, so the message names the record after property 1, unit 2.
  FailingEngine damaged(*engine_, op::kGetNext, 2, status::kIoError);
  EXPECT_EQ(Run({"export", root_, "PropietH", target}, &damaged), kExitUserError);
  EXPECT_NE(err_.str().find("the record after property 1, unit 2 cannot be read (status 2)"),
            std::string::npos)
      << err_.str();
  // The export's target keeps its old content when the run fails.
  EXPECT_EQ(folder_.Read("old.csv"), "the export before\r\n");

  // Here the second kGetFirst call of the run fails, and stat names the first record.
  FailingEngine first(*engine_, op::kGetFirst, 2, status::kIoError);
  EXPECT_EQ(Run({"stat", root_, "PropietH"}, &first), kExitUserError);
  EXPECT_NE(err_.str().find("the first record cannot be read (status 2)"), std::string::npos)
      << err_.str();
}

// firm writes the lines of INSTAL.TXT after checking width, characters and count; any refusal
// leaves the file as it was.
TEST_F(VurdataTool, FirmWritesTheInstallationRecord) {
  Init();
  // Snapshot compared after each refused case.
  const std::string record = folder_.Read("inst/INSTAL.TXT");
  const struct {
    std::vector<std::string> lines;
    const char* error;
  } refused[] = {
      {{"ADMINISTRACIÓ DE FINQUES DEL PASSEIG DE GRÀCIA"},
       "line 1 of the installation record is 46 characters wide; it holds 35"},
      {{"A", "Tel. 930 000 000 \xe2\x82\xac"},
       "line 2 of the installation record: the character «€»"},
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9"}, "wrong arguments for firm"},
  };
  for (const auto& c : refused) {
    std::vector<std::string> args = {"firm", root_};
    args.insert(args.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(Run(args), kExitUserError);
    EXPECT_NE(err_.str().find(c.error), std::string::npos) << err_.str();
    EXPECT_EQ(folder_.Read("inst/INSTAL.TXT"), record);
  }
  // Two lines given; the file holds eight CR LF lines, the unused ones empty.
  ASSERT_EQ(Run({"firm", root_, "FINQUES PUIG I ASSOCIATS, S.L.", "C. Major, 3"}), kExitSuccess)
      << err_.str();
  EXPECT_EQ(folder_.Read("inst/INSTAL.TXT"),
            "FINQUES PUIG I ASSOCIATS, S.L.\r\nC. Major, 3\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
  // The installation loader sees the new first line.
  MemoryEnvironment env({{"VURROOT", root_ + "/"}});
  EXPECT_EQ(LoadInstallationRecord(env)[0], "FINQUES PUIG I ASSOCIATS, S.L.");
  ASSERT_EQ(Run({"firm", root_}), kExitSuccess);
  // rfind(..., 0) == 0 tests that the output starts with the listed lines; firm without lines
  // shows the current record.
  EXPECT_EQ(out_.str().rfind("1: FINQUES PUIG I ASSOCIATS, S.L.\n2: C. Major, 3\n3: \n", 0), 0u);
}

// settings refuses values it does not accept, and on success changes only the keys asked for,
// keeping every other byte of both files.
TEST_F(VurdataTool, SettingsAreShownAndSetKeepingEverythingElse) {
  Init();
  const std::string suite = folder_.Read("inst/Orvo.ini");
  const std::string terminal = folder_.Read("inst/TMP/OrvoTerm.ini");
  const std::vector<std::string> refused[] = {
      {"--language", "ENG"},   {"--decimal", ",,"},  {"--decimal", "."},
      {"--date-order", "YMD"}, {"--output", "a\tb"},
  };
  // A refused option leaves both settings files exactly as they were.
  for (const auto& change : refused) {
    std::vector<std::string> args = {"settings", root_};
    args.insert(args.end(), change.begin(), change.end());
    EXPECT_EQ(Run(args), kExitUserError) << change[0];
    EXPECT_EQ(folder_.Read("inst/Orvo.ini"), suite);
    EXPECT_EQ(folder_.Read("inst/TMP/OrvoTerm.ini"), terminal);
  }
  // The language is given in lower case and stored as "SPA" in both the suite's and the terminal's
  // settings.
  ASSERT_EQ(Run({"settings", root_, "--language", "spa", "--decimal", ".", "--thousands", ",",
                 "--output", "/tmp/informe.pdf"}),
            kExitSuccess)
      << err_.str();
  EXPECT_EQ(Setting("Orvo.ini", "Usuari", "Idioma"), "SPA");
  EXPECT_EQ(Setting("TMP\\OrvoTerm.ini", "Sistema", "Idioma"), "SPA");
  EXPECT_EQ(Setting("Orvo.ini", "Usuari", "DecCaracter"), ".");
  EXPECT_EQ(Setting("Orvo.ini", "Usuari", "MilCaracter"), ",");
  EXPECT_EQ(Setting("TMP\\OrvoTerm.ini", "Sistema", "Sortida"), "/tmp/informe.pdf");
  // Comments and the other keys stay byte for byte.
  std::string expected = suite;
  // The expected file is the old one with just the three key=value texts swapped at equal lengths,
  // 10 and 13 bytes.
  expected.replace(expected.find("Idioma=CAT"), 10, "Idioma=SPA");
  expected.replace(expected.find("DecCaracter=,"), 13, "DecCaracter=.");
  expected.replace(expected.find("MilCaracter=."), 13, "MilCaracter=,");
  EXPECT_EQ(folder_.Read("inst/Orvo.ini"), expected);
  // Shown in the installation's language now... but this test's locale asks for English.
  EXPECT_NE(out_.str().find("language (Idioma): SPA\n"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("output of the terminal (Sortida): /tmp/informe.pdf\n"),
            std::string::npos);
}

// WithSetting matches section and key without regard to case, appends a missing key after its
// section's last non-empty line, appends a missing section at the end, and keeps comments, spacing
// and the text before "=".
TEST(Settings, OneKeyIsSetAndEveryOtherByteKept) {
  const struct {
    std::string text, section, key, value, expected;
  } cases[] = {
      {"[A]\r\nk=1\r\n[B]\r\nk=2\r\n", "B", "K", "3", "[A]\r\nk=1\r\n[B]\r\nk=3\r\n"},
      {"; note\r\n[a]\r\nx=1\r\n\r\n[b]\r\n", "A", "y", "2",
       "; note\r\n[a]\r\nx=1\r\ny=2\r\n\r\n[b]\r\n"},
      {"[a]\r\nx=1", "b", "y", "2", "[a]\r\nx=1\r\n[b]\r\ny=2\r\n"},
      {"[a]\n ; x=0\n X = 1\n", "a", "x", "5", "[a]\n ; x=0\n X =5\n"},
      {"", "Usuari", "Idioma", "SPA", "[Usuari]\r\nIdioma=SPA\r\n"},
      // New lines end as the file's own lines do.
      {"[Dades]\nPropietari=\n", "Dades", "Servidor", "host=db",
       "[Dades]\nPropietari=\nServidor=host=db\n"},
      {"[Usuari]\nIdioma=CAT\n", "Dades", "Servidor", "host=db",
       "[Usuari]\nIdioma=CAT\n[Dades]\nServidor=host=db\n"},
      // The section's last line without its line end gets one first.
      {"[Dades]\r\nPropietari=", "Dades", "Esquema", "vur_a",
       "[Dades]\r\nPropietari=\r\nEsquema=vur_a\r\n"},
  };
  // Each case shows the input text when it fails.
  for (const auto& c : cases)
    EXPECT_EQ(WithSetting(c.text, c.section, c.key, c.value), c.expected) << c.text;
}

// Messages follow the installation's language unless the locale asks for English, and help follows
// it too once VURROOT names an installation.
TEST_F(VurdataTool, MessagesSpeakTheInstallationsLanguage) {
  Init();
  ASSERT_EQ(Run({"settings", root_, "--language", "SPA"}), kExitSuccess);
  const std::string bad = Csv("bad.csv", kPropertyHeader + "1234,A,0,0,0,0,0,0\r\n");
  const struct {
    std::map<std::string, std::string> env;
    const char* said;
  } cases[] = {
      {{}, "línea 2, columna 1 (code): el código 1234 está fuera de 1 a 999"},
      {{{"LANG", "ca_ES.UTF-8"}},
       "línea 2, columna 1 (code): el código 1234 está fuera de 1 a 999"},
      {{{"LANG", "en_US.UTF-8"}}, "line 2, column 1 (code): the code 1234 is outside 1 to 999"},
      {{{"LANG", "ca_ES.UTF-8"}, {"LC_ALL", "en_GB"}}, "line 2, column 1 (code): the code 1234"},
  };
  for (const auto& c : cases) {
    // The environment is replaced before the run, as Run passes env_ by address.
    env_ = MemoryEnvironment(c.env);
    EXPECT_EQ(Run({"import", root_, "FinquesH", bad}), kExitUserError);
    EXPECT_NE(err_.str().find(c.said), std::string::npos) << err_.str();
  }
  env_ = MemoryEnvironment({{"VURROOT", root_ + "/"}});
  // In these languages the message is not the English one yet still names the code 1234.
  for (const char* language : {"CAT", "GLG", "OCI"}) {
    ASSERT_EQ(Run({"settings", root_, "--language", language}), kExitSuccess);
    EXPECT_EQ(Run({"import", root_, "FinquesH", bad}), kExitUserError);
    EXPECT_EQ(err_.str().find("the code"), std::string::npos) << language << err_.str();
    EXPECT_NE(err_.str().find("1234"), std::string::npos) << language << err_.str();
  }
  ASSERT_EQ(Run({"settings", root_, "--language", "SPA"}), kExitSuccess);
  // Help, with the installation known from VURROOT.
  ASSERT_EQ(Run({"--help"}), kExitSuccess);
  EXPECT_EQ(out_.str().rfind("uso:\n", 0), 0u) << out_.str();
  EXPECT_NE(out_.str().find("vurdata check ROOT [--tolerance T]\n      encuentra coeficientes"),
            std::string::npos)
      << out_.str();
  // Help for import alone holds import's text and not the other commands.
  ASSERT_EQ(Run({"import", "--help"}), kExitSuccess);
  EXPECT_NE(out_.str().find("carga ficheros de hoja de cálculo"), std::string::npos);
  EXPECT_EQ(out_.str().find("vurdata export"), std::string::npos);
  // No installation yet: English.
  env_ = MemoryEnvironment();
  EXPECT_EQ(Run({"init", folder_.File("a\\b")}), kExitUserError);
  EXPECT_NE(err_.str().find("the suite cannot name this folder"), std::string::npos);
  ASSERT_EQ(Run({"--help"}), kExitSuccess);
  EXPECT_EQ(out_.str().rfind("usage:\n", 0), 0u);
}

// An owner name set on a data file must be read from the settings' Propietari, refused when wrong,
// and never printed.
TEST_F(VurdataTool, OwnerNameComesFromTheSettingsAndIsNeverShown) {
  InitWithFixtures();
  {
    const std::string path = DataPath("FinquesH") + '\0';
    char block[kPositionBlockSize] = {};
    std::string owner(1, '\0'), secret = std::string("S3cret") + '\0';
    uint16_t length = 1;
    // Opens FinquesH with a direct engine call: the path is passed nul-terminated with its length
    // without the nul, and the owner buffer is one nul byte of length 1.
    ASSERT_EQ(engine_->Call(op::kOpen, block, owner.data(), &length, const_cast<char*>(path.data()),
                            static_cast<uint8_t>(path.size() - 1), 0),
              0);
    // The owner name's length includes its terminating nul.
    length = static_cast<uint16_t>(secret.size());
    ASSERT_EQ(engine_->Call(op::kSetOwner, block, secret.data(), &length, nullptr, 0, 0), 0);
    length = 0;
    engine_->Call(op::kClose, block, nullptr, &length, nullptr, 0, 0);
  }
  const std::string settings = *InstallationFile(root_, "Orvo.ini");
  // Writes fresh suite settings with the name inserted right after "Propietari=", 11 bytes into
  // that key.
  auto withOwner = [&](const std::string& name) {
    std::string text = SuiteSettingsText();
    text.replace(text.find("Propietari=") + 11, 0, name);
    folder_.Write("inst/Orvo.ini", text);
  };
  // An empty name, a name that differs only in case, and a longer name must each be refused by
  // export and stat.
  for (const char* wrong : {"", "s3cret", "S3cret-and-more"}) {
    withOwner(wrong);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"export", root_, "FinquesH", "-"},
          std::vector<std::string>{"stat", root_, "FinquesH"}}) {
      EXPECT_EQ(Run(args), kExitUserError) << args[0];
      EXPECT_NE(err_.str().find("Propietari"), std::string::npos) << err_.str();
      EXPECT_EQ((out_.str() + err_.str()).find("S3cret"), std::string::npos);
    }
  }
  // A name longer than the record manager keeps is refused, never cut.
  EXPECT_NE(err_.str().find("longer than the record manager's 8 bytes"), std::string::npos);
  withOwner("S3cret");
  // The right name opens the file and the export matches the fixture again.
  EXPECT_EQ(Export("FinquesH"), Fixture("properties.csv"));
}

// Every data command goes where the installation's settings say: with the
// data on a server that does not answer, each says so, naming its host and
// nothing else of the setting, and the local files are not touched.
TEST_F(VurdataTool, DataCommandsGoToTheServerTheSettingsName) {
  // With Servidor pointing at a socket no server listens on, every data command must fail naming
  // only the host.
  InitWithFixtures();
  const std::string before = Everything();
  folder_.Write("inst/Orvo.ini", WithSetting(folder_.Read("inst/Orvo.ini"), "Dades", "Servidor",
                                             "host=/nonexistent/socket password=Secret1"));
  const std::string csv = Csv("p.csv", Fixture("properties.csv"));
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"export", root_, "FinquesH", "-"},
           {"stat", root_, "PropietH"},
           {"check", root_},
           {"import", root_, "FinquesH", csv, "--replace"},
           {"delete", root_, "PropietH", "--property", "1"},
           {"sample", root_, "--properties", "3"},
           {"migrate", root_, "--to-local"},
       }) {
    // Each command must exit with a user error, name the host, and never print the password from
    // the setting.
    EXPECT_EQ(Run(args), kExitUserError) << args[0];
    EXPECT_NE(err_.str().find("the database server /nonexistent/socket does not answer"),
              std::string::npos)
        << args[0] << ": " << err_.str();
    EXPECT_EQ((out_.str() + err_.str()).find("Secret1"), std::string::npos);
  }
  // Servidor is cleared so that Everything reads the local files again, and they still match the
  // snapshot.
  folder_.Write("inst/Orvo.ini",
                WithSetting(folder_.Read("inst/Orvo.ini"), "Dades", "Servidor", ""));
  EXPECT_EQ(Everything(), before);
}

// sample fills properties and units whose coefficients check finds no fault with; 4 properties of
// 9 units give 36 units.
TEST_F(VurdataTool, SampleFillsAnInstallationWithCoefficientsOfHundred) {
  Init();
  ASSERT_EQ(Run({"sample", root_, "--properties", "4", "--units", "9", "--seed", "5"}),
            kExitSuccess)
      << err_.str();
  EXPECT_EQ(out_.str(), "sample: 4 properties, 36 units\n");
  EXPECT_EQ(Run({"check", root_}), kExitSuccess) << out_.str();
  // A second run would repeat the codes: refused, nothing added.
  const std::string before = Everything();
  // Property codes 1 and 2 are already in use, so the whole sample is refused and nothing is
  // added.
  EXPECT_EQ(Run({"sample", root_, "--properties", "2", "--units", "3"}), kExitUserError);
  EXPECT_NE(err_.str().find("the sample needs property codes 1 to 2 free"), std::string::npos);
  EXPECT_EQ(Everything(), before);
}

// Each bad invocation exits with kExitUserError, names its cause, and never echoes a password
// given in a connection setting.
TEST_F(VurdataTool, UserErrorsExitWithOneAndAMessage) {
  folder_.Write("plain", "x");
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{}, "a command is needed"},
      {{"launch", "x"}, "unknown command launch"},
      {{"init"}, "wrong arguments for init"},
      {{"import", "x", "FinquesH"}, "wrong arguments for import"},
      {{"import", "x", "FinquesH", "a.csv", "--force"}, "unknown option --force for import"},
      {{"import", "x", "FinquesH", "a.csv", "--replace", "--sync"}, "--replace and --sync"},
      {{"import", "x", "FinquesH", "a.csv", "finquesh", "b.csv"}, "FinquesH is named twice"},
      {{"sample", "x", "--units", "0"}, "--units takes 1 to 999"},
      {{"sample", "x", "--properties"}, "--properties needs a value"},
      {{"export", "x", "Clients", "-"}, "unknown data file «Clients»"},
      {{"export", "x", "FinquesH", "-", "--separator", "|"}, "--separator takes"},
      {{"check", "x", "--tolerance", "-1"}, "--tolerance takes"},
      {{"delete", "x", "PropietH"}, "--property is needed"},
      {{"delete", "x", "FinquesH", "--property", "1", "--unit", "2"}, "--unit goes with PropietH"},
      {{"stat", folder_.File("nowhere"), "FinquesH"}, "no installation here"},
      {{"check", folder_.File("nowhere")}, "no installation here"},
      {{"import", folder_.File("nowhere"), "FinquesH", "a.csv"}, "no installation here"},
      {{"export", folder_.path.string(), "PropietH", "-"}, "data file is missing"},
      {{"init", folder_.File("plain/inst")}, "cannot be created"},
      {{"settings", folder_.File("nowhere")}, "no installation here"},
      {{"migrate", "x"}, "migrate takes --to-server CONNECTION or --to-local"},
      {{"migrate", "x", "--to-local", "--to-server", "host=h"}, "migrate takes --to-server"},
      {{"migrate", "x", "--to-local", "--schema", "s"}, "--schema goes with"},
      {{"init", "x", "--schema", "s"}, "--schema goes with"},
      {{"migrate", folder_.File("nowhere"), "--to-local"}, "no installation here"},
      {{"init", folder_.File("s1"), "--server", "host=h password=Secret1"},
       "a password has no place in the connection setting"},
      {{"init", folder_.File("s2"), "--server", "postgresql://clerk:Secret1@db/vur"},
       "a password has no place in the connection setting"},
      {{"init", folder_.File("s3"), "--server", "host=h", "--schema", "Orvo-2"},
       "«Orvo-2» is no schema name"},
      {{"init", folder_.File("s4"), "--server", "host='unclosed"}, "cannot be read"},
      {{"init", folder_.File("s5"), "--server", "host=h;drop"}, "cannot be read"},
      // No server listens there: named by its host, and nothing is laid out.
      {{"init", folder_.File("s6"), "--server", "host=/nonexistent/socket dbname=x"},
       "the database server /nonexistent/socket does not answer"},
  };
  // SCOPED_TRACE names the expected message in any failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(Run(c.args), kExitUserError);
    EXPECT_NE(err_.str().find(c.error), std::string::npos) << err_.str();
    EXPECT_EQ(err_.str().find("Secret1"), std::string::npos) << "a password shown";
  }
  // No refused init, the unreachable server included, may leave its folder behind.
  for (const char* refused : {"s1", "s2", "s3", "s4", "s5", "s6"})
    EXPECT_FALSE(fs::exists(folder_.File(refused))) << refused;
  Init();
  // "plain" is a file, so nothing can be written below it and export names the file it could not
  // write.
  EXPECT_EQ(Run({"export", root_, "FinquesH", folder_.File("plain/x.csv")}), kExitUserError);
  EXPECT_NE(err_.str().find("x.csv: cannot be written"), std::string::npos) << err_.str();
}

}  // namespace
}  // namespace vur::vurdata
