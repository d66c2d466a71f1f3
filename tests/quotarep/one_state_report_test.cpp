// Reports printed while another program imports: the real vurdata, in a loop,
// loads one state of both data files and then another (names, bases and
// every unit's owner and coefficients differ between the two). Every
// community the report prints comes from one state: its name, its units and
// its totals all of one import, never a mix of the two.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "apps/quotarep/program.h"
#include "core/packed_digits.h"
#include "core/session_loader.h"
#include "forms/form_loader.h"
#include "platform/memory_console.h"
#include "tests/quotarep/installation_rig.h"
#include "tests/recman/server_test_support.h"

extern char** environ;

namespace vur {
namespace {

constexpr int kProperties = 10, kUnits = 300;

// One state of both files: letter A or B in every name, and every unit's
// group A coefficient 0.3333 (A: totals 99.9900) or 0.3 (B: totals 90.0000).
void WriteState(const std::string& folder, char state) {
  std::ofstream properties(folder + "p" + state + ".csv", std::ios::binary);
  properties << "code,name,base_b,base_c,base_d,base_e,base_f,base_g\r\n";
  for (int p = 1; p <= kProperties; ++p)
    properties << p << ",Finca " << state << " " << p << ",100,0,0,0,0,0\r\n";
  std::ofstream units(folder + "u" + state + ".csv", std::ios::binary);
  units << "property,unit,designation,owner,nif,coef_a,coef_b,coef_c,coef_d,coef_e,coef_f,"
           "coef_g\r\n";
  for (int p = 1; p <= kProperties; ++p)
    for (int u = 1; u <= kUnits; ++u)
      units << p << "," << u << ",Pis " << u << ",Propietari " << state << " " << p << "-" << u
            << ",12345678Z," << (state == 'A' ? "0.3333" : "0.3") << ",0,0,0,0,0,0\r\n";
}

std::string PropertyKey(int code) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", code);
  return PackDigits(digits);
}

// What one printed community showed: the states its name and units came
// from, and its totals line.
struct Community {
  std::set<char> states;
  int units = 0;
  std::string totals;
};

std::map<int, Community> Communities(const std::string& spool) {
  std::map<int, Community> found;
  Community* current = nullptr;
  int totalsLines = 0;  // the lines after TOTALS that carry its group A value
  std::size_t at = 0;
  while (at < spool.size()) {
    std::size_t end = spool.find('\n', at);
    if (end == std::string::npos) end = spool.size();
    const std::string line = spool.substr(at, end - at);
    at = end + 1;
    for (const char* mark : {"Finca A ", "Finca B "}) {
      const std::size_t name = line.find(mark);
      if (name == std::string::npos) continue;
      current = &found[std::atoi(line.c_str() + name + 8)];
      current->states.insert(mark[6]);
    }
    if (!current) continue;
    for (const char* mark : {"Propietari A ", "Propietari B "})
      if (line.find(mark) != std::string::npos) {
        current->states.insert(mark[11]);
        ++current->units;
      }
    if (totalsLines > 0) {
      current->totals += line;
      --totalsLines;
    }
    if (line.find("TOTALS") != std::string::npos) totalsLines = 2;
  }
  return found;
}

// Reports while the writer imports, over the installation's own files or,
// with a schema given, on the test server.
void PrintWhileImporting(const testing::ServerSchema* server) {
  test::TestInstallation installation;
  if (server) installation.UseServer(testing::ServerConnection(), server->Name());
  const std::string folder = installation.Root();
  WriteState(folder, 'A');
  WriteState(folder, 'B');
  std::string log;
  ASSERT_TRUE(installation.Build(folder + "pA.csv", folder + "uA.csv", log)) << log;

  // The writer: both files imported as one, state B then A, until told to stop.
  const std::string vurdata = std::string(VUR_BIN_DIR) + "/vurdata";
  const std::string root = folder.substr(0, folder.size() - 1);
  auto import = [&](char state) {
    return "'" + vurdata + "' import '" + root + "' FinquesH '" + folder + "p" + state +
           ".csv' PropietH '" + folder + "u" + state + ".csv' --sync >/dev/null 2>&1";
  };
  const std::string stop = folder + "stop";
  const std::string loop = "n=0; while [ ! -e '" + stop + "' ]; do " + import('B') + " && " +
                           import('A') + " && n=$((n+2)); done; echo $n > '" + folder + "imports'";
  std::vector<char*> argv = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                             const_cast<char*>(loop.c_str()), nullptr};
  pid_t writer = -1;
  ASSERT_EQ(posix_spawn(&writer, "/bin/sh", nullptr, nullptr, argv.data(), environ), 0);

  MemoryConsole console;
  MemoryEnvironment env;
  FakeClock clock;
  MemoryClipboard clipboard;
  FakeProcesses processes;
  Platform platform{console, env, clock, clipboard, processes};
  std::unique_ptr<RecordManager> engine = NewRecordManager();
  env.Set("VURROOT", installation.Root());
  env.Set("VURTMP", installation.WorkFolder());
  Runtime rt(platform, *engine);
  LoadRunSession(rt);
  ASSERT_TRUE(LoadModuleForm(rt).ok());
  OpenModuleData(rt);

  int reports = 0, communities = 0;
  std::set<char> statesSeen;
  const auto start = std::chrono::steady_clock::now();
  // At least 20 reports, and on until both states were printed.
  while (reports < 20 || (statesSeen.size() < 2 &&
                          std::chrono::steady_clock::now() - start < std::chrono::minutes(2))) {
    rt.report.SelectionFrom = PropertyKey(1);
    rt.report.SelectionTo = PropertyKey(kProperties);
    OpenSpool(rt.spool, rt.session, rt.session.OutputDevice);
    const ReportResult result = RunReport(rt);
    CloseSpool(rt.spool);
    ++reports;
    ASSERT_FALSE(result.CutShort()) << "report " << reports;
    std::ifstream in(installation.WorkFolder() + "vurprint.tmp", std::ios::binary);
    const std::string spool((std::istreambuf_iterator<char>(in)), {});
    const std::map<int, Community> printed = Communities(spool);
    EXPECT_EQ(printed.size(), std::size_t{kProperties}) << "report " << reports;
    for (const auto& [code, c] : printed) {
      ++communities;
      statesSeen.insert(c.states.begin(), c.states.end());
      EXPECT_EQ(c.states.size(), 1u)
          << "report " << reports << ", community " << code << " mixes two imports";
      EXPECT_EQ(c.units, kUnits) << "report " << reports << ", community " << code;
      const char state = c.states.empty() ? '?' : *c.states.begin();
      EXPECT_NE(c.totals.find(state == 'A' ? "99,9900" : "90,0000"), std::string::npos)
          << "report " << reports << ", community " << code << " of state " << state << " totals "
          << c.totals;
    }
  }
  CloseModuleFiles(rt.data);
  std::ofstream(stop).put('\n');
  int status = 0;
  ::waitpid(writer, &status, 0);
  std::ifstream counted(folder + "imports");
  int imports = 0;
  counted >> imports;
  std::printf("%d reports, %d communities printed while %d imports ran; states printed: %zu\n",
              reports, communities, imports, statesSeen.size());
  // The reports met the writer at work: both states were printed.
  EXPECT_EQ(statesSeen.size(), 2u);
}

TEST(OneStateReport, EveryCommunityIsPrintedFromOneImport) {
  PrintWhileImporting(nullptr);
}

TEST(OneStateReport, EveryCommunityIsPrintedFromOneImportOnTheServer) {
  VUR_REQUIRE_SERVER();
  testing::ServerSchema schema;
  PrintWhileImporting(&schema);
}

}  // namespace
}  // namespace vur
