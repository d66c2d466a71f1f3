// The commands end to end on a real engine in a temporary installation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "apps/vurdata/csv.h"
#include "apps/vurdata/data_file.h"
#include "apps/vurdata/fields.h"
#include "apps/vurdata/installation.h"
#include "apps/vurdata/vurdata.h"
#include "core/session_loader.h"
#include "core/settings.h"
#include "platform/cp850.h"
#include "platform/suite_path.h"

namespace vur::vurdata {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Fixture(const char* name) {
  return ReadAll(fs::path(VUR_FIXTURES) / "vurdata" / name);
}

// Forwards to the engine but refuses the n-th insert, as a full disk would.
class RefusingEngine : public RecordManager {
 public:
  RefusingEngine(RecordManager& engine, int refuseInsert) : engine_(engine), left_(refuseInsert) {}
  int16_t Call(uint16_t operation, void* positionBlock, void* dataBuffer, uint16_t* dataLength,
               void* keyBuffer, uint8_t keyLength, int8_t keyNumber) override {
    if (operation == op::kInsert && --left_ == 0) return status::kIoError;
    return engine_.Call(operation, positionBlock, dataBuffer, dataLength, keyBuffer, keyLength,
                        keyNumber);
  }

 private:
  RecordManager& engine_;
  int left_;
};

class VurdataTool : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    base_ =
        fs::temp_directory_path() / ("vurdata_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(base_);
    fs::create_directories(base_);
    root_ = (base_ / "inst").string();
  }
  void TearDown() override {
    uint16_t length = 0;
    char block[kPositionBlockSize] = {};
    engine_->Call(op::kReset, block, nullptr, &length, nullptr, 0, 0);
    fs::remove_all(base_);
  }

  int Run(std::vector<std::string> args, RecordManager* engine = nullptr) {
    out_.str("");
    err_.str("");
    ToolContext context{engine ? *engine : *engine_, out_, err_, "20240229"};
    return RunVurdata(context, args);
  }
  std::string Csv(const char* name, const std::string& text) {
    const std::string path = (base_ / name).string();
    WriteAll(path, text);
    return path;
  }
  std::string Export(const char* file) {
    EXPECT_EQ(Run({"export", root_, file, "-"}), kExitSuccess) << err_.str();
    return out_.str();
  }
  void InitWithFixtures() {
    ASSERT_EQ(Run({"init", root_}), kExitSuccess) << err_.str();
    ASSERT_EQ(Run({"import", root_, "FinquesH", Csv("p.csv", Fixture("properties.csv"))}),
              kExitSuccess)
        << err_.str();
    ASSERT_EQ(Run({"import", root_, "PropietH", Csv("o.csv", Fixture("owners.csv"))}), kExitSuccess)
        << err_.str();
  }

  std::unique_ptr<RecordManager> engine_ = NewRecordManager();
  std::ostringstream out_, err_;
  fs::path base_;
  std::string root_;
};

TEST_F(VurdataTool, InitLaysOutAnInstallationTheModuleReads) {
  ASSERT_EQ(Run({"init", root_}), kExitSuccess) << err_.str();
  for (const char* file :
       {"Orvo.ini", "INSTAL.TXT", "ddf/FinquesH.xdf", "ddf/PropietH.xdf", "DADES/FinquesH.dat",
        "DADES/PropietH.dat", "TMP/Sessio.ini", "TMP/OrvoTerm.ini"})
    EXPECT_TRUE(fs::is_regular_file(fs::path(root_) / file)) << file;

  // Text files are code page 850 with CR LF and nothing else as line end.
  for (const char* file : {"Orvo.ini", "INSTAL.TXT", "TMP/Sessio.ini", "TMP/OrvoTerm.ini"}) {
    std::string text = ReadAll(fs::path(root_) / file);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << file;
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') {
        EXPECT_EQ(text[i - 1], '\r') << file << " byte " << i;
      }
  }
  EXPECT_NE(ReadAll(fs::path(root_) / "INSTAL.TXT").find("ADMINISTRACI\xe0"), std::string::npos);

  // The dictionaries are what the module's layer reads back.
  std::string xdf = ReadAll(fs::path(root_) / "ddf/FinquesH.xdf");
  EXPECT_EQ(xdf, DictionaryFileBytes(PropertyDictionary()));

  // The session the module would load from it.
  const std::string suiteRoot = *Utf8ToCp850(root_) + "/";
  MemoryEnvironment env({{"VURROOT", suiteRoot}, {"VURTMP", suiteRoot + "TMP"}});
  InstallationLines lines = LoadInstallationRecord(env);
  EXPECT_EQ(lines[0], "ADMINISTRACI\xe0 DE FINQUES EXEMPLE");
  for (const auto& line : lines) EXPECT_LE(line.size(), 35u);
  Session session = LoadSession(env);
  EXPECT_EQ(session.MenuName, "QUOTAREP");
  EXPECT_EQ(session.LanguageCode, "CAT");
  EXPECT_EQ(session.OutputDevice, "");
  EXPECT_EQ(session.WorkingDate, "\x94\x98\x82\x9d");  // 2024 02 29 packed
  EXPECT_EQ(fs::canonical(HostPath(session.TerminalFolder)),
            fs::canonical(fs::path(root_) / "TMP"));
  EXPECT_EQ(ReadSetting(suiteRoot + "Orvo.ini", "Usuari", "DecCaracter"), ",");
  EXPECT_EQ(ReadSetting(suiteRoot + "Orvo.ini", "Dades", "Propietari"), "");
}

TEST_F(VurdataTool, InitNeverDestroysData) {
  InitWithFixtures();
  const std::string owners = Export("PropietH");
  const std::string settings = *InstallationFile(root_, "Orvo.ini");
  WriteAll(settings, "edited\r\n");

  // A complete installation is refused and left as it is.
  EXPECT_EQ(Run({"init", root_}), kExitUserError);
  EXPECT_NE(err_.str().find("already an installation"), std::string::npos);
  EXPECT_EQ(ReadAll(settings), "edited\r\n");

  // --force rewrites the templates but keeps the data.
  EXPECT_EQ(Run({"init", root_, "--force"}), kExitSuccess) << err_.str();
  EXPECT_EQ(ReadAll(settings), SuiteSettingsText());
  EXPECT_EQ(Export("PropietH"), owners);

  // A missing data file is created again; the other one and the edited
  // settings stay.
  WriteAll(settings, "edited\r\n");
  fs::remove(fs::path(root_) / "DADES/PropietH.dat");
  EXPECT_EQ(Run({"init", root_}), kExitSuccess) << err_.str();
  EXPECT_EQ(ReadAll(settings), "edited\r\n");
  EXPECT_EQ(Export("FinquesH"), Fixture("properties.csv"));
  EXPECT_EQ(Export("PropietH"),
            Fixture("owners.csv").substr(0, Fixture("owners.csv").find('\n') + 1));
}

TEST_F(VurdataTool, ExportGivesBackWhatWasImported) {
  InitWithFixtures();
  EXPECT_EQ(Export("FinquesH"), Fixture("properties.csv"));
  EXPECT_EQ(Export("PropietH"), Fixture("owners.csv"));
  // To a file as well.
  const std::string file = (base_ / "out.csv").string();
  ASSERT_EQ(Run({"export", root_, "finquesh", file}), kExitSuccess) << err_.str();
  EXPECT_EQ(ReadAll(file), Fixture("properties.csv"));
}

TEST_F(VurdataTool, BadFilesAreRefusedWholeWithLineAndColumn) {
  InitWithFixtures();
  const std::string before = Export("FinquesH") + Export("PropietH");
  const std::string header = "code,name,base_b,base_c,base_d,base_e,base_f,base_g\r\n";
  const struct {
    const char* file;
    std::string csv;
    const char* error;
  } cases[] = {
      // The bad row comes after good ones: nothing of them may be written.
      {"FinquesH", header + "20,Bona,0,0,0,0,0,0\r\n21,Caf\xe2\x82\xac,0,0,0,0,0,0\r\n",
       "line 3, column 2 (name)"},
      {"FinquesH", header + "20,Bona,0,0,0,0,0,0\r\n21,Mala,0,0,0.12345,0,0,0\r\n",
       "line 3, column 5 (base_d)"},
      {"FinquesH", header + "20,Bona,0,0,0,0,0,0\r\n21,Mala,0,0,0\r\n",
       "line 3, column 6 (base_e): missing"},
      {"FinquesH", "code,name\r\n1,A\r\n", "line 1: the header must be"},
      {"FinquesH", header + "20,Bona,0,0,0,0,0,0\r\n12,Ja hi és,0,0,0,0,0,0\r\n",
       "line 3, column 1 (code): code 12 already exists in FinquesH"},
      {"PropietH",
       "property,unit,designation,owner,nif,coef_a,coef_b,coef_c,coef_d,coef_e,coef_f,coef_g\r\n"
       "12,6,1r,A,1,0,0,0,0,0,0,0\r\n1,2,1r,B,1,0,0,0,0,0,0,0\r\n",
       "line 3, columns 1-2 (property, unit): property 1, unit 2 already exists"},
      {"PropietH", "property,unit\r\n", "line 1: the header must be"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(Run({"import", root_, c.file, Csv("bad.csv", c.csv)}), kExitUserError);
    EXPECT_NE(err_.str().find(c.error), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("nothing was written"), std::string::npos) << err_.str();
    EXPECT_EQ(Export("FinquesH") + Export("PropietH"), before);
  }
}

TEST_F(VurdataTool, ReplaceUpdatesExistingRecordsAndKeepsTheirOtherBytes) {
  InitWithFixtures();
  // Another module's byte in the record, outside every field of this tool.
  {
    OpenedFile file(*engine_);
    ASSERT_EQ(file.Open(*InstallationFile(root_, "DADES\\FinquesH.dat"), "", kOpenNormal), 0);
    std::string key = PackCode(7, 2), record;
    ASSERT_EQ(file.Read(op::kGetEqual, key, record), 0);
    record[100] = 'Z';
    ASSERT_EQ(file.Update(record), 0);
  }
  const std::string csv =
      "code,name,base_b,base_c,base_d,base_e,base_f,base_g\r\n"
      "7,Comunitat Av. Diagonal 457,50,0,0,0,0,0\r\n"
      "8,Nova,0,0,0,0,0,0\r\n";
  EXPECT_EQ(Run({"import", root_, "FinquesH", Csv("r.csv", csv)}), kExitUserError);
  ASSERT_EQ(Run({"import", root_, "FinquesH", Csv("r.csv", csv), "--replace"}), kExitSuccess)
      << err_.str();
  EXPECT_EQ(out_.str(), "FinquesH: 1 added, 1 replaced\n");
  std::string exported = Export("FinquesH");
  EXPECT_NE(exported.find("\r\n7,Comunitat Av. Diagonal 457,50,0,0,0,0,0\r\n8,Nova,"),
            std::string::npos)
      << exported;
  EXPECT_EQ(exported.find("Diagonal 455"), std::string::npos);

  OpenedFile file(*engine_);
  ASSERT_EQ(file.Open(*InstallationFile(root_, "DADES\\FinquesH.dat"), "", kOpenReadOnly), 0);
  std::string key = PackCode(7, 2), record;
  ASSERT_EQ(file.Read(op::kGetEqual, key, record), 0);
  EXPECT_EQ(record[100], 'Z');
}

TEST_F(VurdataTool, ARefusedWriteTakesBackTheRunsEarlierWrites) {
  InitWithFixtures();
  const std::string before = Export("FinquesH");
  const std::string csv =
      "code,name,base_b,base_c,base_d,base_e,base_f,base_g\r\n"
      "7,Canviada,1,0,0,0,0,0\r\n"
      "30,A,0,0,0,0,0,0\r\n31,B,0,0,0,0,0,0\r\n32,C,0,0,0,0,0,0\r\n";
  RefusingEngine refusing(*engine_, 3);
  EXPECT_EQ(Run({"import", root_, "FinquesH", Csv("x.csv", csv), "--replace"}, &refusing),
            kExitUserError);
  EXPECT_NE(err_.str().find("line 5: the record manager refused"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("nothing was written"), std::string::npos) << err_.str();
  EXPECT_EQ(Export("FinquesH"), before);
}

TEST_F(VurdataTool, OwnerNameComesFromTheSettingsAndIsNeverShown) {
  InitWithFixtures();
  {
    const std::string path = *InstallationFile(root_, "DADES\\FinquesH.dat") + '\0';
    char block[kPositionBlockSize] = {};
    std::string owner(1, '\0'), secret("S3cret", 7);
    uint16_t length = 1;
    ASSERT_EQ(engine_->Call(op::kOpen, block, owner.data(), &length, const_cast<char*>(path.data()),
                            static_cast<uint8_t>(path.size() - 1), 0),
              0);
    length = static_cast<uint16_t>(secret.size());
    ASSERT_EQ(engine_->Call(op::kSetOwner, block, secret.data(), &length, nullptr, 0, 0), 0);
    length = 0;
    engine_->Call(op::kClose, block, nullptr, &length, nullptr, 0, 0);
  }
  const std::string settings = *InstallationFile(root_, "Orvo.ini");
  auto withOwner = [&](const std::string& name) {
    std::string text = SuiteSettingsText();
    text.replace(text.find("Propietari=") + 11, 0, name);
    WriteAll(settings, text);
  };
  for (const char* wrong : {"", "s3cret"}) {
    withOwner(wrong);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"export", root_, "FinquesH", "-"},
          std::vector<std::string>{"stat", root_, "FinquesH"}}) {
      EXPECT_EQ(Run(args), kExitUserError) << args[0];
      EXPECT_NE(err_.str().find("Propietari"), std::string::npos) << err_.str();
      EXPECT_EQ((out_.str() + err_.str()).find("S3cret"), std::string::npos);
    }
  }
  withOwner("S3cret");
  EXPECT_EQ(Export("FinquesH"), Fixture("properties.csv"));
  EXPECT_EQ(Run({"stat", root_, "FinquesH"}), kExitSuccess) << err_.str();
  EXPECT_EQ((out_.str() + err_.str()).find("S3cret"), std::string::npos);
}

TEST_F(VurdataTool, StatDescribesTheFile) {
  InitWithFixtures();
  ASSERT_EQ(Run({"stat", root_, "FinquesH"}), kExitSuccess) << err_.str();
  const std::string text = out_.str();
  for (const char* part : {"record length 400", "2 keys, 4 records",
                           "key 0 segment 1: position 1, length 2, flags 0x0000 (unique), 4",
                           "key 1 segment 1: position 7, length 30, flags 0x0023",
                           "alternate collating table CAT850, signature 0xAC"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

TEST_F(VurdataTool, SampleFillsAnInstallationWithCoefficientsOfHundred) {
  ASSERT_EQ(Run({"init", root_}), kExitSuccess) << err_.str();
  ASSERT_EQ(Run({"sample", root_, "--properties", "4", "--units", "9", "--seed", "5"}),
            kExitSuccess)
      << err_.str();
  EXPECT_EQ(out_.str(), "sample: 4 properties, 36 units\n");
  CsvTable owners = ParseCsv(Export("PropietH"));
  ASSERT_EQ(owners.rows.size(), 37u);
  std::map<std::string, int64_t> groupA;
  for (std::size_t r = 1; r < owners.rows.size(); ++r)
    groupA[owners.rows[r].fields[0]] += *ParseFixed4(owners.rows[r].fields[5]);
  EXPECT_EQ(groupA, (std::map<std::string, int64_t>{
                        {"1", 1000000}, {"2", 1000000}, {"3", 1000000}, {"4", 1000000}}));
  // A second run would repeat the codes: refused, nothing added.
  const std::string before = Export("FinquesH") + Export("PropietH");
  EXPECT_EQ(Run({"sample", root_, "--properties", "2", "--units", "3"}), kExitUserError);
  EXPECT_EQ(Export("FinquesH") + Export("PropietH"), before);
}

TEST_F(VurdataTool, UserErrorsExitWithOneAndAMessage) {
  fs::create_directories(base_ / "file_in_the_way");
  WriteAll(base_ / "plain", "x");
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{}, "a command is needed"},
      {{"launch", "x"}, "unknown command launch"},
      {{"init"}, "wrong arguments for init"},
      {{"import", "x", "FinquesH", "a.csv", "--force"}, "unknown option --force"},
      {{"sample", "x", "--units", "0"}, "--units takes 1 to 9999"},
      {{"sample", "x", "--properties"}, "--properties takes 1 to 9999"},
      {{"export", "x", "Clients", "-"}, "unknown data file \"Clients\""},
      {{"stat", (base_ / "nowhere").string(), "FinquesH"}, "no installation here"},
      {{"import", (base_ / "nowhere").string(), "FinquesH", "a.csv"}, "no installation here"},
      {{"export", (base_ / "file_in_the_way").string(), "PropietH", "-"}, "data file is missing"},
      {{"init", (base_ / "plain" / "inst").string()}, "cannot be created"},
      {{"init", (base_ / "a\\b").string()}, "cannot name this folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(Run(c.args), kExitUserError);
    EXPECT_NE(err_.str().find(c.error), std::string::npos) << err_.str();
  }
  ASSERT_EQ(Run({"init", root_}), kExitSuccess);
  EXPECT_EQ(Run({"import", root_, "FinquesH", (base_ / "missing.csv").string()}), kExitUserError);
  EXPECT_NE(err_.str().find("missing.csv: No such file"), std::string::npos) << err_.str();
  EXPECT_EQ(Run({"export", root_, "FinquesH", (base_ / "plain" / "x.csv").string()}),
            kExitUserError);
  EXPECT_NE(err_.str().find("x.csv"), std::string::npos) << err_.str();
}

}  // namespace
}  // namespace vur::vurdata
