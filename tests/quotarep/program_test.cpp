// The program's main sequence and print loop headless: a scripted console, a
// print program that only records its command line and keeps the spool, and
// a real installation.
#include "apps/quotarep/program.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>

#include "platform/memory_console.h"
#include "platform/temporary_files.h"
#include "platform/work_folder_lock.h"
#include "tests/quotarep/damage.h"
#include "tests/quotarep/expected_spool.h"
#include "tests/quotarep/faulty_engine.h"
#include "tests/quotarep/installation_rig.h"
#include "tests/support/scratch_mount.h"

namespace vur {
namespace {

namespace fs = std::filesystem;
const std::string kFixtures = std::string(VUR_FIXTURES) + "/e2e";

// Keeps the script when the program discards typed-ahead keys before a
// message, so the test's key (and its look at the screen) still arrive.
class ScriptConsole : public MemoryConsole {
 public:
  void DiscardInput() override { ++discards; }
  // Without typing ahead, a look at the keyboard finds nothing: the keys
  // come only to a wait, as from an operator who watches the screen.
  std::optional<InputEvent> PollEvent() override {
    return typingAhead ? MemoryConsole::PollEvent() : std::nullopt;
  }
  int discards = 0;
  bool typingAhead = true;
};

// A message box's text as one flow: the frame gone and every run of blanks
// and line ends one blank, so that a wrapped message reads as written.
std::string Flowing(const std::string& screen) {
  std::string text;
  for (char c : screen) {
    const bool blank = c == ' ' || c == '\n' || c == '\xb3' || c == '\xc4' || c == '\xda' ||
                       c == '\xbf' || c == '\xc0' || c == '\xd9';
    if (!blank)
      text += c;
    else if (!text.empty() && text.back() != ' ')
      text += ' ';
  }
  return text;
}

class ProgramRig : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string log;
    ASSERT_TRUE(installation_.Build(kFixtures + "/properties.csv", kFixtures + "/owners.csv", log))
        << log;
    installation_.WriteTerminalSettings("", "CAT");
    env_.Set("VURROOT", installation_.Root());
    env_.Set("VURTMP", installation_.WorkFolder());
    env_.Set("VUREXE", "/opt/suite");
    processes_.onRun = [this](const std::string&) {
      spools_.push_back(test::ReadWholeFile(Spool()));
      return 0;
    };
  }
  void TearDown() override { fs::current_path(startFolder_); }

  std::string Spool() const { return installation_.WorkFolder() + "vurprint.tmp"; }
  void Type(const std::string& text) { console_.PushText(text); }
  // A property code into a field of page 1: the old value rubbed out first
  // (the cursor starts after it), then Enter.
  void Code(const std::string& text) {
    for (int i = 0; i < 3; ++i) Key(key::kBackspace);
    Type(text);
    Key(key::kEnter);
  }
  void Key(int16_t key) { console_.PushKey(key); }
  // Selects property 2 alone and confirms; `screen` gets the answer on show
  // then (a message waiting for its key), and a key leaves it.
  void PrintTwoKeepingTheAnswer(std::string& screen) {
    Code("2");
    Code("2");
    Key(key::kEnter);
    console_.PushAction([&screen, this] { screen = Flowing(Screen()); });
    Key('x');
  }
  std::string Screen() const {
    std::string all;
    for (int16_t r = 1; r <= console_.Rows(); ++r) all += console_.RowText(r) + "\n";
    return all;
  }

  fs::path startFolder_ = fs::current_path();
  test::TestInstallation installation_;
  ScriptConsole console_;
  MemoryEnvironment env_;
  FakeClock clock_;
  MemoryClipboard clipboard_;
  FakeProcesses processes_;
  Platform platform_{console_, env_, clock_, clipboard_, processes_};
  std::unique_ptr<RecordManager> recman_ = NewRecordManager();
  test::FaultyEngine engine_{*recman_};
  std::vector<std::string> spools_;
};

TEST_F(ProgramRig, EscOnTheFirstPassEndsWithoutSpoolOrPrintProgram) {
  Key(key::kEsc);
  EXPECT_EQ(ProgramMain(platform_, engine_), 0);
  EXPECT_EQ(console_.CursorSize(), 0);
  EXPECT_FALSE(console_.Starved());
  EXPECT_TRUE(processes_.commands.empty());
  EXPECT_FALSE(fs::exists(Spool()));
  EXPECT_TRUE(fs::equivalent(fs::current_path(), installation_.Root()));
}

TEST_F(ProgramRig, EachReportGoesToThePrintProgramAndTheFormKeepsItsValues) {
  const std::string property2 =
      test::SpoolFromReadable(test::ReadWholeFile(kFixtures + "/property_2.spool.txt"));
  // Page 1: 2 to 2, then Enter takes the confirmation's first option, "S".
  Code("2");
  Code("2");
  Key(key::kEnter);
  // The form again, with the values of the first pass.
  console_.PushAction([this] {
    EXPECT_NE(Screen().find("Des de la finca: 2  "), std::string::npos) << Screen();
    EXPECT_NE(Screen().find("Fins a la finca: 2  "), std::string::npos) << Screen();
  });
  Key(key::kEnter);
  Key(key::kEnter);
  Key(key::kEnter);
  Key(key::kEsc);

  EXPECT_EQ(ProgramMain(platform_, engine_), 0);
  EXPECT_FALSE(console_.Starved());
  // The folder, given without its separator, gets one.
  EXPECT_EQ(processes_.commands,
            (std::vector<std::string>{"/opt/suite\\VURPRINT", "/opt/suite\\VURPRINT"}));
  EXPECT_EQ(spools_, (std::vector<std::string>{property2, property2}));
}

TEST_F(ProgramRig, RefusedSelectionsStayInTheForm) {
  // 12 to 7 is inverted; 2 to 4 answered "N"; then Esc from page 1.
  Code("12");
  Code("7");
  console_.PushAction([this] { EXPECT_EQ(Screen().find("Confirmeu"), std::string::npos); });
  Code("2");
  Code("4");
  console_.PushAction([this] { EXPECT_NE(Screen().find("Confirmeu"), std::string::npos); });
  Type("N");
  Key(key::kEnter);
  Key(key::kEsc);
  EXPECT_EQ(ProgramMain(platform_, engine_), 0);
  EXPECT_FALSE(console_.Starved());
  EXPECT_TRUE(processes_.commands.empty());
  EXPECT_FALSE(fs::exists(Spool()));
}

TEST_F(ProgramRig, StartFailuresShowTheirMessageAndEndWithZero) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::string message;
  };
  const Case cases[] = {
      {"broken data files",
       [this] {
         for (const char* tail : {"", "-wal", "-shm"})
           fs::remove(installation_.Path(std::string("DADES/Fitxers.db") + tail));
         fs::create_directory(installation_.Path("DADES/Fitxers.db"));
       },
       "NO ES POT ACCEDIR AL FITXER"},
      {"missing form", [this] { fs::remove(installation_.Path("FORMS/QUOTAREP.VFR")); },
       "NO ES POT OBRIR EL FORMULARI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil();
    bool shown = false;
    console_.PushAction([&] { shown = Screen().find(c.message) != std::string::npos; });
    Key('x');
    EXPECT_EQ(ProgramMain(platform_, engine_), 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(console_.discards, 1);
    console_.discards = 0;
    EXPECT_FALSE(console_.Starved());
    EXPECT_TRUE(processes_.commands.empty());
    fs::current_path(startFolder_);
  }
}

TEST_F(ProgramRig, AReportCutShortIsNotPrinted) {
  engine_.FailRead("PropietH", 3, status::kIoError);
  std::string screen;
  Code("1");
  Code("999");
  Key(key::kEnter);
  console_.PushAction([&] { screen = Screen(); });
  Key('x');
  // The form is back, and a second run goes through.
  console_.PushAction([this] {
    EXPECT_FALSE(fs::exists(Spool())) << "the report cut short was left for printing";
    engine_.FailRead("", 0, 0);
  });
  Key(key::kEnter);
  Key(key::kEnter);
  Key(key::kEnter);
  Key(key::kEsc);
  EXPECT_EQ(ProgramMain(platform_, engine_), 0);
  EXPECT_FALSE(console_.Starved());
  // The box wraps the message; the file's name is said whole, as the system
  // names it.
  const std::string parts[] = {"NO ES POT LLEGIR EL FITXER", "DADES/PropietH (2).",
                               installation_.Root(), "L'INFORME NO S'IMPRIMEIX."};
  for (const std::string& part : parts)
    EXPECT_NE(screen.find(part), std::string::npos) << part << "\n" << screen;
  EXPECT_EQ(processes_.commands, (std::vector<std::string>{"/opt/suite\\VURPRINT"}));
  ASSERT_EQ(spools_.size(), 1u);
  test::ExpectedOptions expected;
  expected.installationLine = "ADMINISTRACIÓ DE FINQUES EXEMPLE";
  EXPECT_EQ(spools_[0], test::ExpectedSpool(test::LoadFixture(kFixtures), 1, 999, expected));
}

// A spool that cannot be written stops the run before the print program,
// which would otherwise print the last report again, or none.
TEST_F(ProgramRig, SpoolTroublesSayTheirCauseAndPrintNothing) {
  struct Case {
    const char* what;
    std::string cause;
    bool ownDisk;  // the work folder on a small file system of its own
    std::function<void(testing::ScratchMount& disk, const std::string& work, vur::Spool& other)>
        spoil;
  };
  const Case cases[] = {
      {"full disk", "DISC PLE", true,
       [](testing::ScratchMount& disk, const std::string&, vur::Spool&) { disk.Fill(); }},
      {"read-only disk", "DISC NOM\x90S DE LECTURA", true,
       [](testing::ScratchMount& disk, const std::string&, vur::Spool&) { disk.MakeReadOnly(); }},
      {"held by another process", "L'EST\xb7 FENT SERVIR UN ALTRE PROGRAMA", false,
       [](testing::ScratchMount&, const std::string& work, vur::Spool& other) {
         test::TestInstallation::WriteText(work + "vurprint.tmp", "DEVICEOLD\r\n");
         Session session;
         session.WorkFolder = work;
         OpenSpool(other, session, "OLD");
       }},
      {"a symbolic link in its place", "\x90S UN ENLLA\x80 SIMB\xe3LIC", false,
       [](testing::ScratchMount&, const std::string& work, vur::Spool&) {
         fs::remove(work + "vurprint.tmp");
         fs::create_symlink(work + "OrvoTerm.ini", work + "vurprint.tmp");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScratchMount disk(64);
    if (c.ownDisk) VUR_REQUIRE_MOUNT(disk);
    const std::string work = c.ownDisk ? disk.Folder() : installation_.WorkFolder();
    env_.Set("VURTMP", work);
    vur::Spool other;
    c.spoil(disk, work, other);
    processes_.commands.clear();
    std::string screen;
    PrintTwoKeepingTheAnswer(screen);
    Key(key::kEsc);
    EXPECT_EQ(ProgramMain(platform_, engine_), 0);
    fs::current_path(startFolder_);
    EXPECT_FALSE(console_.Starved());
    EXPECT_NE(screen.find("NO ES POT ESCRIURE EL FITXER D'IMPRESSI\xe0"), std::string::npos)
        << screen;
    EXPECT_NE(screen.find(": " + c.cause + ". L'INFORME NO S'IMPRIMEIX."), std::string::npos)
        << screen;
    EXPECT_TRUE(processes_.commands.empty());
    DiscardSpool(other);
  }
  // The link's target was not touched.
  EXPECT_NE(test::ReadWholeFile(installation_.WorkFolder() + "OrvoTerm.ini").find("[Sistema]"),
            std::string::npos);
}

// Keeps what the screen showed at every key the program waited for.
class WatchingConsole : public ScriptConsole {
 public:
  InputEvent ReadEvent() override {
    for (int16_t r = 1; r <= Rows(); ++r) seen += RowText(r) + "\n";
    return ScriptConsole::ReadEvent();
  }
  std::string seen;
};

// Files damaged behind the engine's back. A damaged record stops the report
// with the file's name and status, and nothing goes to the print program; a
// file too damaged to open ends the program at the start with its name.
struct DamageCase {
  const char* what;
  const char* file;  // under DADES
  std::function<bool(const std::string& path, std::string& error)> damage;
  bool mayFailAtOpen;
  const char* status = "";  // the status the message must give, when it is known
};

class DamagedFiles : public ProgramRig {
 protected:
  // Runs the whole selection over a fresh installation with the damage done;
  // false when the engine itself takes the damage for good records, so there
  // is nothing for the program to notice.
  bool Run(const DamageCase& c) {
    test::TestInstallation installation(c.what);
    std::string log;
    EXPECT_TRUE(installation.Build(kFixtures + "/properties.csv", kFixtures + "/owners.csv", log))
        << log;
    installation.WriteTerminalSettings("", "CAT");
    const std::string file = installation.Path(std::string("DADES/") + c.file + ".dat");
    EXPECT_TRUE(c.damage(file, log)) << log;
    if (test::EngineReadsAllAsGood(file)) return false;
    env_.Set("VURROOT", installation.Root());
    env_.Set("VURTMP", installation.WorkFolder());
    processes_.commands.clear();

    WatchingConsole console;
    Platform platform{console, env_, clock_, clipboard_, processes_};
    for (const char* code : {"1", "999"}) {
      for (int i = 0; i < 3; ++i) console.PushKey(key::kBackspace);
      console.PushText(code);
      console.PushKey(key::kEnter);
    }
    console.PushKey(key::kEnter);
    console.PushText("x");
    console.PushKey(key::kEsc);
    std::unique_ptr<RecordManager> engine = NewRecordManager();
    EXPECT_EQ(ProgramMain(platform, *engine), 0);
    fs::current_path(startFolder_);

    // The message box wraps: its words are looked for one by one.
    const bool cutShort = console.seen.find("NO ES POT LLEGIR EL FITXER") != std::string::npos &&
                          console.seen.find("L'INFORME NO S'IMPRIMEIX.") != std::string::npos;
    const bool endedAtOpen = console.seen.find("NO ES POT ACCEDIR AL FITXER") != std::string::npos;
    EXPECT_TRUE(cutShort || (c.mayFailAtOpen && endedAtOpen)) << console.seen;
    EXPECT_NE(console.seen.find(std::string("DADES/") + c.file + " (" + c.status),
              std::string::npos)
        << console.seen;
    EXPECT_TRUE(processes_.commands.empty());
    // Not a line of the report was left for a print program to find.
    EXPECT_FALSE(fs::exists(installation.WorkFolder() + "vurprint.tmp"));
    return true;
  }
};

TEST_F(DamagedFiles, DamagedRecordsPrintNothing) {
  const DamageCase cases[] = {
      {"a shortened record", "PropietH",
       [](const std::string& f, std::string& e) { return test::ShortenRecord(f, 20, 100, e); },
       false, "2)"},
      {"a NULL record", "FinquesH",
       [](const std::string& f, std::string& e) { return test::NullRecord(f, 2, e); }, false, "2)"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Run(c)) << "the engine read the damaged record as good";
  }
}

TEST_F(DamagedFiles, DamagedPagesPrintNothing) {
  const DamageCase cases[] = {
      {"overwritten pages", "PropietH",
       [](const std::string& f, std::string& e) {
         return test::Checkpoint(f, e) && test::OverwriteTablePages(f, 1, 2, '\x55', e);
       },
       true},
      {"pages lost", "PropietH",
       [](const std::string& f, std::string& e) {
         return test::Checkpoint(f, e) && test::LoseTablePages(f, e);
       },
       true},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Run(c)) << "the engine read the damaged file as good";
  }
}

TEST_F(ProgramRig, AnEmptyRootLeavesTheCurrentFolder) {
  env_.Set("VURROOT", "");
  Key('x');  // the form is not found there: its message waits for a key
  EXPECT_EQ(ProgramMain(platform_, engine_), 0);
  EXPECT_TRUE(fs::equivalent(fs::current_path(), startFolder_));
}

TEST_F(ProgramRig, MissingOwnerFileIsCreatedFromItsDictionary) {
  std::string error;
  ASSERT_TRUE(test::RunSql(installation_.Path("DADES/PropietH.dat"),
                           "DROP TABLE \"PropietH.dat\";"
                           "DELETE FROM vur_file WHERE name = 'PropietH.dat'",
                           error))
      << error;
  std::string screen;
  Code("1");
  Code("999");
  Key(key::kEnter);
  console_.PushAction([&] { screen = Flowing(Screen()); });
  Key('x');
  Key(key::kEsc);
  EXPECT_EQ(ProgramMain(platform_, engine_), 0);
  EXPECT_FALSE(console_.Starved());
  EXPECT_EQ(test::TablePages(installation_.Path("DADES/PropietH.dat"), error).size(), 1u);
  // Properties without units print nothing: that is said, and the spool
  // holds only its device record.
  EXPECT_NE(screen.find("LA SELECCI\xe0 NO T\x90 CAP FINCA AMB DEPARTAMENTS."), std::string::npos)
      << screen;
  EXPECT_TRUE(processes_.commands.empty());
  EXPECT_EQ(test::ReadWholeFile(Spool()), "DEVICE\r\n");
}

TEST_F(ProgramRig, APrintProgramThatCannotStartIsNamed) {
  processes_.onRun = [](const std::string&) { return -1; };
  std::string screen;
  PrintTwoKeepingTheAnswer(screen);
  console_.PushAction(
      [this] { EXPECT_NE(Screen().find("Des de la finca: 2"), std::string::npos) << Screen(); });
  Key(key::kEsc);
  EXPECT_EQ(ProgramMain(platform_, engine_), 0);
  EXPECT_FALSE(console_.Starved());
  EXPECT_NE(screen.find("NO ES POT EXECUTAR EL PROGRAMA D'IMPRESSI\xe0 /opt/suite/VURPRINT"),
            std::string::npos)
      << screen;
  // The report is there for when the program can be started.
  EXPECT_EQ(test::ReadWholeFile(Spool()),
            test::SpoolFromReadable(test::ReadWholeFile(kFixtures + "/property_2.spool.txt")));
}

// The form after F4, whatever the lookup ended with: a pop-up opened then,
// or a key the page does not list, leaves the form on its field and page,
// and nothing is printed.
struct AfterLookup {
  const char* name;
  bool emptyList;  // the installation has no properties
  std::vector<KeyCode> keys;
  std::string typed;  // characters typed after the keys, then one more look
  int16_t cursorRow;
  int16_t cursorColumn;
  const char* from;  // the codes as shown
  const char* to;
  bool confirming;  // the confirmation page is on show
};

std::ostream& operator<<(std::ostream& out, const AfterLookup& c) {
  return out << c.name;
}

class FormAfterLookup : public ProgramRig, public ::testing::WithParamInterface<AfterLookup> {};

TEST_P(FormAfterLookup, LeavesTheFormWhereItWas) {
  const AfterLookup& c = GetParam();
  // The lookup reads every key of the script ahead otherwise.
  console_.typingAhead = false;
  test::TestInstallation empty("empty");
  if (c.emptyList) {
    std::string log;
    ASSERT_TRUE(empty.Build("", "", log)) << log;
    empty.WriteTerminalSettings("", "CAT");
    env_.Set("VURROOT", empty.Root());
    env_.Set("VURTMP", empty.WorkFolder());
  }
  for (KeyCode k : c.keys) Key(k);
  Type(c.typed);
  bool looked = false;
  console_.PushAction([&] {
    looked = true;
    const std::string screen = Screen();
    EXPECT_NE(console_.RowText(12).find(std::string("Des de la finca: ") + c.from),
              std::string::npos)
        << screen;
    EXPECT_NE(console_.RowText(14).find(std::string("Fins a la finca: ") + c.to), std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("Confirmeu la impressi") != std::string::npos, c.confirming) << screen;
    EXPECT_EQ(console_.CursorRow(), c.cursorRow) << screen;
    EXPECT_EQ(console_.CursorColumn(), c.cursorColumn) << screen;
  });
  for (int i = 0; i < 3; ++i) Key(key::kEsc);
  EXPECT_EQ(ProgramMain(platform_, engine_), 0);
  EXPECT_TRUE(looked);
  EXPECT_TRUE(processes_.commands.empty());
}

// On the shipped form the codes start at column 41 of rows 12 and 14; the
// confirmation's option starts at column 48 of row 19, and the (hidden)
// cursor stands after the option's description. A property chosen comes as
// its three digits. The working date is 12 April 2024: the calendar types
// 12/4/2024, of which a code keeps "12/"; the calculator's 7 comes as 700.
constexpr KeyCode kCtrlY = 25, kEnter = 13, kEsc = 27;
const AfterLookup kAfterLookup[] = {
    {"EscThenCalculator", false, {key::kF4, kEsc, key::kAltX, kEsc}, "", 12, 42, "1", "999", false},
    {"EscThenCalendar",
     false,
     {kCtrlY, key::kF4, kEsc, key::kAltC, 'F'},
     "",
     12,
     44,
     "12/",
     "999",
     false},
    {"EscThenCalculatorResult",
     false,
     {kCtrlY, key::kF4, kEsc, key::kAltX, '7', 'F'},
     "",
     12,
     44,
     "700",
     "999",
     false},
    {"EscThenAKeyThePageDoesNotList",
     false,
     {key::kF4, kEsc, 0x3F00, 0x4400},  // F5, F10
     "",
     12,
     42,
     "1",
     "999",
     false},
    {"EmptyListThenCalculator",
     true,
     {key::kF4, kEnter, key::kAltX, kEsc},
     "",
     12,
     42,
     "1",
     "999",
     false},
    {"EmptyListThenCalendar",
     true,
     {kCtrlY, key::kF4, kEnter, key::kAltC, 'F'},
     "",
     12,
     44,
     "12/",
     "999",
     false},
    {"ChosenThenCalculator",
     false,
     {key::kF4, key::kDown, kEnter, key::kAltX, kEsc},
     "",
     14,
     44,
     "002",
     "999",
     false},
    {"SecondFieldEscThenCalendar",
     false,
     {kEnter, kCtrlY, key::kF4, kEsc, key::kAltC, 'F'},
     "",
     14,
     44,
     "1",
     "12/",
     false},
    {"SecondFieldEmptyListThenCalculator",
     true,
     {kEnter, key::kF4, kEnter, key::kAltX, kEsc},
     "",
     14,
     44,
     "1",
     "999",
     false},
    // On the last field a choice leaves the page, as Enter would.
    {"SecondFieldChosenThenCalendar",
     false,
     {kEnter, key::kF4, key::kDown, kEnter, key::kAltC, 'F'},
     "",
     19,
     50,
     "1",
     "002",
     true},
    // Typing goes on where it was: the lookup left nothing behind.
    {"EscThenTyping", false, {key::kF4, kEsc, 8}, "5", 12, 42, "5", "999", false},
};

INSTANTIATE_TEST_SUITE_P(Sequences, FormAfterLookup, ::testing::ValuesIn(kAfterLookup),
                         [](const auto& info) { return std::string(info.param.name); });
// Start-up refuses what would make the run step on another run's files or
// print what is not so: a work folder another run holds, a settings file or
// the installation record there but unreadable (a folder in its place; the
// same as a file its user may not read). The message names the folder or
// the file, waits for a key, and nothing is printed or written.
TEST_F(ProgramRig, StartRefusalsNameTheFolderOrFileAndTouchNothing) {
  const std::string work = installation_.WorkFolder();
  WorkFolderLock otherRun;
  // A folder in a file's place, then the file back as it was.
  auto folderInPlace = [](const std::string& path) {
    const std::string bytes = test::ReadWholeFile(path);
    return [path, bytes](bool spoil) {
      fs::remove_all(path);
      if (spoil)
        fs::create_directory(path);
      else
        test::TestInstallation::WriteText(path, bytes);
    };
  };
  struct Case {
    const char* name;
    std::function<void(bool spoil)> change;
    std::string message;
    KeyCode key = 'x';  // the key that leaves the message
  };
  const Case cases[] = {
      // Left with Alt+X: no calculator opens to write its tape there either.
      {"a work folder another run holds",
       [&](bool spoil) {
         otherRun = spoil ? WorkFolderLock::Take(work) : WorkFolderLock();
         // The other run's window stack, which must stay as it is.
         if (spoil)
           test::TestInstallation::WriteText(work + "WinPush.tmp", "the other run's windows");
       },
       "LA CARPETA DE TREBALL " + work.substr(0, work.size() - 1) +
           " JA LA FA SERVIR UN ALTRE PROGRAMA. CADA TERMINAL NECESSITA LA SEVA CARPETA DE "
           "TREBALL: INDIQUEU-NE UNA ALTRA A VURTMP (vurdata terminal EN CREA UNA).",
       key::kAltX},
      {"the installation record", folderInPlace(installation_.Path("INSTAL.TXT")),
       "NO ES POT LLEGIR EL FITXER " + installation_.Path("INSTAL.TXT") + ": \x90S UNA CARPETA."},
      {"the installation's settings", folderInPlace(installation_.Path("Orvo.ini")),
       "NO ES POT LLEGIR EL FITXER " + installation_.Path("Orvo.ini") + ": \x90S UNA CARPETA."},
      {"the terminal's settings", folderInPlace(work + "OrvoTerm.ini"),
       "NO ES POT LLEGIR EL FITXER " + work + "OrvoTerm.ini: \x90S UNA CARPETA."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change(true);
    std::string screen;
    console_.PushAction([&] { screen = Flowing(Screen()); });
    Key(c.key);
    EXPECT_EQ(ProgramMain(platform_, engine_), 0);
    fs::current_path(startFolder_);
    c.change(false);
    EXPECT_FALSE(console_.Starved());
    // A long path is cut where the box ends: compared without blanks.
    auto withoutBlanks = [](std::string text) {
      std::erase(text, ' ');
      return text;
    };
    EXPECT_NE(withoutBlanks(screen).find(withoutBlanks(c.message)), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Des de la finca"), std::string::npos) << "the form was shown";
    EXPECT_TRUE(processes_.commands.empty());
    EXPECT_FALSE(fs::exists(Spool()));
    if (std::string(c.name) == "a work folder another run holds") {
      EXPECT_EQ(test::ReadWholeFile(work + "WinPush.tmp"), "the other run's windows");
      EXPECT_FALSE(fs::exists(work + "VURCALC.TMP"));
    }
  }
}

// The spool a report was written to stays held while the print program
// reads it: another writer in the same folder is refused meanwhile.
TEST_F(ProgramRig, TheSpoolStaysHeldWhileThePrintProgramRuns) {
  int otherWriter = 0;
  processes_.onRun = [&](const std::string&) {
    vur::Spool other;
    Session session;
    session.WorkFolder = installation_.WorkFolder();
    OpenSpool(other, session, "LPT1");
    otherWriter = other.error;
    return 0;
  };
  Code("2");
  Code("2");
  Key(key::kEnter);
  Key(key::kEsc);
  EXPECT_EQ(ProgramMain(platform_, engine_), 0);
  EXPECT_EQ(processes_.commands.size(), 1u);
  EXPECT_EQ(otherWriter, EWOULDBLOCK);
}

// What runs that died in the work folder left is gone once the form shows:
// a spool half written, the browse's lines. A temporary of a run that still
// goes (a vurdata writing the terminal's settings) stays.
TEST_F(ProgramRig, WhatEndedRunsLeftIsRemovedAtStart) {
  const std::string work = installation_.WorkFolder();
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::vector<std::string> left = {TemporaryNameFor(work + "vurprint.tmp", child, 1),
                                         TemporaryNameFor(work + "VURCALC.TMP", child, 2),
                                         work + "Browse.tmp"};
  const std::string running = TemporaryNameFor(work + "OrvoTerm.ini", ::getppid(), 3);
  for (const std::string& file : left) test::TestInstallation::WriteText(file, "owners' names");
  test::TestInstallation::WriteText(running, "[Sistema]");
  std::vector<std::string> stillThere;
  console_.PushAction([&] {
    for (const std::string& file : left)
      if (fs::exists(file)) stillThere.push_back(file);
  });
  Key(key::kEsc);
  EXPECT_EQ(ProgramMain(platform_, engine_), 0);
  EXPECT_EQ(stillThere, std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(running));
}

}  // namespace
}  // namespace vur
