/*
 * Drives the print program through RunPrintProgram with every outside service injected: a memory
 * environment that points VURTMP at a scratch folder, a terminal provider that counts its calls
 * and hands out a memory console only when the test allows one, a print-command lookup and runner
 * that record argv instead of printing, and sinks for error and note text. Each test writes the
 * session file and the spool, runs the program, then checks written files, recorded messages,
 * print commands and console state. The screen view is also driven directly, through ReadSpool,
 * LayOutSpool and ShowListing, with each step scripted by queued console actions and keys.
 */
#include "apps/vurprint/vurprint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>

#include "apps/vurprint/screen_view.h"
#include "core/session_loader.h"
#include "platform/memory_console.h"
#include "tests/support/scratch_mount.h"
#include "tests/vurprint/vurprint_rig.h"

namespace vur {
namespace {

using testing::SpoolBytes;

// One run of the print program over a scratch work folder, with a memory
// console when the test gives it a terminal and a fake print command.
struct PrintRun {
  testing::TempFolder work;
  MemoryEnvironment environment;
  MemoryConsole console{25, 80};
  bool hasTerminal = false;
  // Counts calls to the terminal provider, so a test can show that a run sending to a printer
  // never asked for one.
  int terminalAsked = 0;
  std::vector<std::string> errors;
  std::vector<std::string> notes;
  // One argv for each print command the program ran, in order.
  std::vector<std::vector<std::string>> printed;
  // When false, the lookup finds no "lp", as if no print command were installed.
  bool hasLp = true;

  // VURTMP is where the program looks for OrvoTerm.ini and vurprint.tmp, which Language and Spool
  // write into the same folder.
  PrintRun() { environment.Set("VURTMP", work.Suite()); }

  void Language(const std::string& code) {
    // The language code is the only setting in the session file, so every other setting takes its
    // default.
    work.Write("OrvoTerm.ini", "[Sistema]\r\nIdioma=" + code + "\r\n");
  }
  void Spool(const std::string& bytes) { work.Write("vurprint.tmp", bytes); }
  // A suite path inside the work folder.
  std::string Path(const std::string& relative) const { return work.Suite() + relative; }

  int Run() {
    // Services in the order the aggregate expects them: environment, terminal provider, the lookup
    // and runner pair, then the error sink and the note sink.
    PrintServices services{
        environment,
        [this]() -> Console* {
          ++terminalAsked;
          return hasTerminal ? &console : nullptr;
        },
        {[this](const std::string& name) {
           // Every name other than "lp" gets an empty string, and "lp" does too once hasLp is
           // false; the no-print-command case depends on this.
           return hasLp && name == "lp" ? std::string("/usr/bin/lp") : std::string();
         },
         [this](const std::vector<std::string>& argv, const std::string&) {
           printed.push_back(argv);
           return 0;
         }},
        [this](const std::string& text) { errors.push_back(text); },
        [this](const std::string& text) { notes.push_back(text); },
    };
    return RunPrintProgram(services);
  }
};

// The smallest listing body: one record whose text output is "COEFICIENTS\n".
const std::string kSmallListing = " 1 ,COEFICIENTS, 1 ";

TEST(PrintProgram, WritesTheFileTheDeviceNamesAndSaysWhere) {
  {
    // Each block gets its own PrintRun, so no file or recorded message carries over.
    PrintRun run;
    run.Spool(SpoolBytes({"DEVICE " + run.Path("LLISTAT.TXT"), "PAGE 66 ", kSmallListing}));
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.work.Read("LLISTAT.TXT"), "COEFICIENTS\n");
    EXPECT_TRUE(run.errors.empty());
    EXPECT_EQ(run.notes, std::vector<std::string>{"VURPRINT: LLISTAT DESAT A " +
                                                  run.work.File("LLISTAT.TXT") + "\n"});
  }
  {
    PrintRun run;
    // A name differing only in case from an existing file is that file.
    run.work.Write("Coef.Pdf", "old");
    // The path has extra spaces around it and differs in case from Coef.Pdf; the existing file
    // still receives PDF output.
    run.Spool(SpoolBytes({"DEVICE  " + run.Path("COEF.PDF") + " ", "PAGE 66 ", kSmallListing}));
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.work.Read("Coef.Pdf").substr(0, 5), "%PDF-");
  }
  {
    PrintRun run;
    // A bare name with no path is taken as a printer and sent to lp with -d.
    run.Spool(SpoolBytes({"DEVICE oficina", "PAGE 66 ", kSmallListing}));
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.printed,
              (std::vector<std::vector<std::string>>{{"/usr/bin/lp", "-d", "oficina"}}));
    EXPECT_TRUE(run.notes.empty());
    EXPECT_EQ(run.terminalAsked, 0);  // a printer needs no terminal
  }
}

// A relative output path is taken from the folder the user started in, which
// the module passes on, and the message gives the full path.
TEST(PrintProgram, ARelativeOutputPathStartsFromTheUsersFolder) {
  PrintRun run;
  testing::TempFolder start("start");
  std::filesystem::create_directories(start.path / "Informes");
  run.environment.Set("VURSTART", start.path.string());
  // The relative path uses a backslash and lower case, yet it lands in the existing Informes
  // folder under VURSTART.
  run.Spool(SpoolBytes({"DEVICE informes\\coef.txt", kSmallListing}));
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(start.Read("Informes/coef.txt"), "COEFICIENTS\n");
  EXPECT_EQ(run.notes, std::vector<std::string>{"VURPRINT: LLISTAT DESAT A " +
                                                start.File("Informes/coef.txt") + "\n"});
}

// With a terminal, the place is shown in the session's language and waits for
// a key.
TEST(PrintProgram, TheSavedMessageWaitsForAKey) {
  PrintRun run;
  run.hasTerminal = true;
  run.Language("SPA");
  run.Spool(SpoolBytes({"DEVICE " + run.Path("coef.pdf"), kSmallListing}));
  // The centred lines as one flow of words.
  std::string screen;
  // Flattens all 25 rows into single-spaced words, so centring and line breaks do not affect the
  // substring checks.
  run.console.PushAction([&] {
    std::istringstream words([&] {
      std::string all;
      for (int16_t row = 1; row <= 25; ++row) all += run.console.RowText(row) + " ";
      return all;
    }());
    for (std::string word; words >> word;) screen += word + " ";
  });
  // The one key that answers the saved message; with a terminal, nothing goes to notes.
  run.console.PushText("x");
  EXPECT_EQ(run.Run(), 0);
  EXPECT_NE(screen.find("LISTADO GUARDADO EN " + run.work.File("coef.pdf")), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("PULSE UNA TECLA PARA CONTINUAR"), std::string::npos) << screen;
  EXPECT_FALSE(run.console.Starved());
  EXPECT_TRUE(run.notes.empty());
}

TEST(PrintProgram, FailuresAreSaidOnStandardErrorWithoutATerminal) {
  struct Case {
    const char* what;
    std::optional<std::string> spool;  // none: no spool file at all
    std::string language;
    std::string message;
    bool hasLp = true;
  };
  // Each case must end with exit code 1, exactly one error message and nothing printed. Messages
  // follow the session's language, and the unknown code XYZ gets the Catalan text.
  const Case cases[] = {
      {"no spool", std::nullopt, "CAT", "NO ES POT LLEGIR EL FITXER D'IMPRESSIÓ "},
      {"an empty spool", "", "CAT", "EL FITXER D'IMPRESSIÓ ÉS BUIT: "},
      {"malformed spool", SpoolBytes({"DEVICE", "PAGE 66 ", "1;A;0"}), "SPA",
       "FICHERO DE IMPRESIÓN INCORRECTO "},
      {"missing output folder", SpoolBytes({"DEVICE NOEXISTEIX\\out.txt", kSmallListing}), "GLG",
       "/NOEXISTEIX/out.txt: O CARTAFOL NON EXISTE"},
      {"PDF into a missing folder", SpoolBytes({"DEVICE NOEXISTEIX\\coef.pdf", kSmallListing}),
       "CAT", "/NOEXISTEIX/coef.pdf: LA CARPETA NO EXISTEIX"},
      {"screen without a terminal", SpoolBytes({"DEVICE PANTALLA", kSmallListing}), "OCI",
       "NON I A CAP DE TERMINAU TA MOSTRAR ETH LISTAT"},
      {"no print command", SpoolBytes({"DEVICE LPT1", kSmallListing}), "XYZ",
       "NO HI HA CAP ORDRE D'IMPRESSIÓ (lp, lpr)", false},
  };
  for (const Case& c : cases) {
    PrintRun run;
    run.Language(c.language);
    run.hasLp = c.hasLp;
    // With no spool value the file is never written, which is the unreadable-spool case.
    if (c.spool) run.Spool(*c.spool);
    EXPECT_EQ(run.Run(), 1) << c.what;
    ASSERT_EQ(run.errors.size(), 1u) << c.what;
    EXPECT_NE(run.errors[0].find(c.message), std::string::npos) << c.what << ": " << run.errors[0];
    EXPECT_TRUE(run.printed.empty()) << c.what;
  }
  // The malformed spool's message names its line and the spool.
  PrintRun run;
  run.Spool(SpoolBytes({"DEVICE", "PAGE 66 ", "1;A;0"}));
  EXPECT_EQ(run.Run(), 1);
  ASSERT_EQ(run.errors.size(), 1u);
  EXPECT_NE(run.errors[0].find("vurprint.tmp (LÍNIA 3): 1;A;0"), std::string::npos)
      << run.errors[0];
}

// A listing file is written whole or not at all, readable by its user alone,
// and never through a link planted in its place.
TEST(PrintProgram, ListingFilesAreReplacedWholeAndNeverThroughALink) {
  {
    PrintRun run;
    run.work.Write("coef.txt", "old report");
    // The old file is readable by others, and the replaced one must end up 0600.
    std::filesystem::permissions(run.work.path / "coef.txt", std::filesystem::perms(0644));
    run.Spool(SpoolBytes({"DEVICE " + run.Path("coef.txt"), kSmallListing}));
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(run.work.Read("coef.txt"), "COEFICIENTS\n");
    EXPECT_EQ(std::filesystem::status(run.work.path / "coef.txt").permissions(),
              std::filesystem::perms(0600));
  }
  {
    PrintRun run;
    run.work.Write("precious.txt", "precious");
    // The output name is a link to another file; the run must fail, leave the target as it was and
    // keep the link.
    std::filesystem::create_symlink(run.work.path / "precious.txt", run.work.path / "coef.pdf");
    run.Spool(SpoolBytes({"DEVICE " + run.Path("coef.pdf"), kSmallListing}));
    EXPECT_EQ(run.Run(), 1);
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_NE(run.errors[0].find("coef.pdf: ÉS UN ENLLAÇ SIMBÒLIC"), std::string::npos)
        << run.errors[0];
    EXPECT_EQ(run.work.Read("precious.txt"), "precious");
    EXPECT_TRUE(std::filesystem::is_symlink(run.work.path / "coef.pdf"));
  }
  {
    testing::ScratchMount disk(64);
    VUR_REQUIRE_MOUNT(disk);
    PrintRun run;
    disk.folder().Write("coef.txt", "old report");
    disk.Fill();
    // The path follows DEVICE with no space in between.
    std::string bytes = "DEVICE" + disk.File("coef.txt") + "\r\n";
    // About 303,000 bytes of text output (3,000 lines of 101 bytes), more than the filled disk
    // takes; the old report must survive the failed write.
    for (int i = 0; i < 3000; ++i) bytes += " 1 ," + std::string(100, 'x') + ", 1 \r\n";
    run.Spool(bytes);
    EXPECT_EQ(run.Run(), 1);
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_NE(run.errors[0].find("coef.txt: DISC PLE"), std::string::npos) << run.errors[0];
    EXPECT_EQ(disk.folder().Read("coef.txt"), "old report");
  }
}

TEST(PrintProgram, OutputPathThatIsAFolderLosesNothing) {
  PrintRun run;
  // A folder stands where the output file would go, with a file inside it that must be kept.
  std::filesystem::create_directory(run.work.path / "sortida.txt");
  run.work.Write("sortida.txt/keep", "kept");
  run.Spool(SpoolBytes({"DEVICE " + run.Path("sortida.txt"), kSmallListing}));
  EXPECT_EQ(run.Run(), 1);
  ASSERT_EQ(run.errors.size(), 1u);
  EXPECT_NE(run.errors[0].find("NO ES POT ESCRIURE EL FITXER"), std::string::npos);
  EXPECT_EQ(run.work.Read("sortida.txt/keep"), "kept");
}

// No spool is written, so the run fails; with a terminal the message goes to the screen and the
// error sink stays empty.
TEST(PrintProgram, FailureInTheTerminalWaitsForAKey) {
  PrintRun run;
  run.hasTerminal = true;
  run.Language("SPA");
  bool checked = false;
  run.console.PushAction([&] {
    std::string screen;
    for (int16_t row = 1; row <= 25; ++row) screen += run.console.RowText(row) + "\n";
    EXPECT_NE(screen.find("NO SE PUEDE LEER EL FICHERO DE IMPRESI\xe0N"), std::string::npos)
        << screen;
    EXPECT_NE(screen.find("PULSE UNA TECLA PARA CONTINUAR"), std::string::npos) << screen;
    checked = true;
  });
  // Queued ahead of the key, the mouse move must not end the wait; a pending count of 0 shows both
  // events were consumed.
  run.console.Push(InputEvent::Move(3, 3));  // a mouse move is no key
  run.console.PushText("x");
  EXPECT_EQ(run.Run(), 1);
  EXPECT_TRUE(checked);
  EXPECT_TRUE(run.errors.empty());
  EXPECT_FALSE(run.console.Starved());
  EXPECT_EQ(run.console.Pending(), 0u);
}

// 66 lines "Lnn" with "Rnn" far right, the first emphasised, then a short
// second page.
std::string LongListing(const std::string& device) {
  // The device is appended straight after DEVICE, so each caller supplies its own leading space or
  // none.
  std::string bytes = "DEVICE" + device + "\r\nPAGE 66 \r\n";
  for (int i = 1; i <= 66; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%02d", i);
    if (i == 1) bytes += "*@e\r\n";
    // Two records per line: Lnn at column 1 and Rnn at column 131, far past the 80-column console.
    bytes += std::string(" 1 ,L") + number + ", 0 \r\n 131 ,R" + number + ", 1 \r\n";
    if (i == 1) bytes += "*q\r\n";
  }
  return bytes + "PAGE 66 \r\n 1 ,P2 FIRST, 1 \r\n";
}

TEST(ScreenView, FirstScreenAndScrolling) {
  const SpoolReadResult spool = ReadSpool(LongListing("PANTALLA"));
  ASSERT_TRUE(spool.ok());
  const PrintJob job = LayOutSpool(spool.records);
  MemoryConsole console(25, 80);
  Session session;
  session.SetLanguage("CAT");
  session.colours = ColoursFromText("15000700000700070007");
  Screen screen(console, session);

  auto row = [&](int16_t r) { return console.RowText(r); };
  auto trimmed = [&](int16_t r) {
    std::string text = row(r);
    // For a row of only spaces, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // result is empty; row 23 relies on this.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  };
  // Check i sees the screen after the keys queued with check i - 1. PgDn moves 24 lines, L02 to
  // L26. End puts L45 to L66 on rows 1 to 22, a blank row 23 and the second page on row 24.
  std::vector<std::function<void()>> checks = {
      [&] {  // the first screen
        EXPECT_EQ(trimmed(1), "L01");
        EXPECT_EQ(trimmed(24), "L24");
        EXPECT_EQ(row(25).substr(0, 14), " P\xb7GINA 1/2   ");
        EXPECT_NE(row(25).find("Esc SORTIR"), std::string::npos) << row(25);
        EXPECT_EQ(console.ReadCell(1, 1).attribute, 0x0f);  // emphasis: highlight
        EXPECT_EQ(console.ReadCell(2, 1).attribute, 0x07);
        EXPECT_EQ(console.ReadCell(25, 1).attribute, 0x70);
      },
      [&] { EXPECT_EQ(trimmed(1), "L02"); },  // Down
      [&] { EXPECT_EQ(trimmed(1), "L26"); },  // PgDn
      [&] {                                   // End: the second page shows
        EXPECT_EQ(trimmed(1), "L45");
        EXPECT_EQ(trimmed(23), "");
        EXPECT_EQ(trimmed(24), "P2 FIRST");
        EXPECT_EQ(row(25).substr(0, 16), " P\xb7GINA 1-2/2   ");
      },
      [&] { EXPECT_EQ(trimmed(1), "L44"); },  // Up
      [&] {                                   // Right as far as it goes
        EXPECT_EQ(row(1).substr(0, 10), std::string(10, ' '));
        EXPECT_EQ(row(1).substr(75, 5), "R44  ");
      },
      [&] { EXPECT_EQ(trimmed(1), "L01"); },  // Home
  };
  const std::vector<std::vector<KeyCode>> keys = {
      {key::kDown},
      {key::kPgDn},
      {key::kEnd},
      {key::kUp},
      {key::kRight, key::kRight, key::kRight, key::kRight, key::kRight, key::kRight},
      {key::kHome},
  };
  int done = 0;
  for (std::size_t i = 0; i < checks.size(); ++i) {
    // i is captured by value because the loop variable changes before the actions run.
    console.PushAction([&, i] {
      SCOPED_TRACE("step " + std::to_string(i));
      checks[i]();
      ++done;
    });
    if (i < keys.size())
      for (KeyCode k : keys[i]) console.PushKey(k);
  }
  // The final key, "q", ends ShowListing after the last check.
  console.PushText("q");
  ShowListing(screen, job);
  EXPECT_EQ(done, int(checks.size()));
  EXPECT_FALSE(console.Starved());
}

TEST(PrintProgram, ScreenDeviceShowsTheListingUntilEsc) {
  PrintRun run;
  run.hasTerminal = true;
  // A lower-case screen device with a leading space still opens the view. After PgDn and Esc, the
  // console keeps the last screen, starting at L25.
  run.Spool(LongListing(" pantalla"));
  run.console.PushKey(key::kPgDn);
  run.console.PushKey(key::kEsc);
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.console.RowText(1).substr(0, 3), "L25");
  EXPECT_FALSE(run.console.Starved());
  EXPECT_TRUE(run.errors.empty());
}

}  // namespace
}  // namespace vur
