// The coefficient report over a sample installation of 999 properties (the
// most the form can ask for) with 100 units each, run headless, against a
// floor measured in the same run: the same spool records written one write
// per record, with no data reading, formatting or translating. At the end the
// ratio report / floor is printed, and the peak memory of a report over the
// same properties with 10 and with 100 units each (each in a child process of
// its own, so neither the installations' making nor the other run counts).
// With a database server named by VUR_PG_CONNINFO, the same report is also
// timed over the same sample made on the server (Orvo.ini naming it), beside
// the one from the files on this machine: reached through the delaying
// proxy (delay_proxy, on the loopback) that hands every byte on 0, 1 and 10
// ms after it came, each way, as a wired office network, Wi-Fi and a branch
// office show a server. The statements one report sends (counted by the
// proxy) are printed for 99 and for 999 properties.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "apps/quotarep/program.h"
#include "apps/vurdata/vurdata.h"
#include "core/packed_digits.h"
#include "core/session_loader.h"
#include "forms/form_loader.h"
#include "platform/memory_console.h"
#include "platform/suite_path.h"
#include "records/key_navigation.h"
#include "tests/support/delay_proxy.h"

namespace {

namespace fs = std::filesystem;

constexpr int kProperties = 999;
constexpr int kUnits = 100;
constexpr int kFewUnits = 10;  // the same properties with a tenth of the units

std::string PropertyKey(int code) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", code);
  return vur::PackDigits(digits);
}

// Made in a child process, so the sample's staging leaves this one small.
// With a server, the data files are made there and Orvo.ini names it.
bool MakeInstallation(const std::string& root, int units, const vur::DataServer& server = {}) {
  const pid_t pid = fork();
  if (pid == 0) {
    vur::RecordManagerOptions options;
    options.server = server;
    std::unique_ptr<vur::RecordManager> engine = vur::NewRecordManager(options);
    std::ostringstream out;
    vur::vurdata::ToolContext context{*engine, out, std::cerr, "20240412"};
    // vurdata works where Orvo.ini says: init --server names the server there.
    int code = server.connection.empty()
                   ? vur::vurdata::InitInstallation(context, root, false)
                   : vur::vurdata::RunVurdata(context, {"init", root, "--server", server.connection,
                                                        "--schema", server.schema});
    if (code == 0)
      code = vur::vurdata::RunVurdata(
          context, {"sample", root, "--properties", std::to_string(kProperties), "--units",
                    std::to_string(units), "--seed", "1"});
    _exit(code);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// The module's runtime over the installation, headless, files open.
struct HeadlessModule {
  // Each module its own work folder, as each terminal has: the spool and its
  // lock are the folder's.
  explicit HeadlessModule(const std::string& root, const std::string& work = "TMP/") {
    fs::create_directories(root + work);
    // The terminal's settings as the installation's own work folder has them.
    if (work != "TMP/")
      for (const char* name : {"Sessio.ini", "OrvoTerm.ini"})
        fs::copy_file(root + "TMP/" + name, root + work + name,
                      fs::copy_options::overwrite_existing);
    env.Set("VURROOT", root);
    env.Set("VURTMP", root + work);
    rt = std::make_unique<vur::Runtime>(platform, *recman);
    vur::LoadRunSession(*rt);
    vur::LoadModuleForm(*rt);
    vur::OpenModuleData(*rt);
  }
  ~HeadlessModule() { vur::CloseModuleFiles(rt->data); }

  void Report(int from, int to) {
    rt->report.SelectionFrom = PropertyKey(from);
    rt->report.SelectionTo = PropertyKey(to);
    vur::OpenSpool(rt->spool, rt->session, rt->session.OutputDevice);
    // A report that did not run whole is no figure.
    if (!rt->spool.ok()) Fail("the spool could not be opened");
    // As QUOTAREP runs it: in one read snapshot.
    if (vur::RunReport(*rt).CutShort()) Fail("the report was cut short");
    vur::CloseSpool(rt->spool);
  }
  [[noreturn]] static void Fail(const char* what) {
    std::cerr << what << "\n";
    std::exit(1);
  }
  std::string SpoolPath() const { return vur::HostPath(rt->session.WorkFolder + "vurprint.tmp"); }

  vur::MemoryConsole console;
  vur::MemoryEnvironment env;
  vur::FakeClock clock;
  vur::MemoryClipboard clipboard;
  vur::FakeProcesses processes;
  vur::Platform platform{console, env, clock, clipboard, processes};
  std::unique_ptr<vur::RecordManager> recman = vur::NewRecordManager();
  std::unique_ptr<vur::Runtime> rt;
};

// The spool's records, each with its line end, as the report wrote them.
std::vector<std::string> SpoolRecords(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> records;
  std::string line;
  while (std::getline(in, line)) records.push_back(line + "\n");
  return records;
}

// Peak resident memory (KiB) of a child process that runs one report.
long ReportPeakKiB(const std::string& root, int to) {
  const pid_t pid = fork();
  if (pid == 0) {
    HeadlessModule module(root);
    module.Report(1, to);
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return -1;
  return usage.ru_maxrss;
}

// Keeps the real time of every benchmark (the median when repeated), for the
// ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string family = run.benchmark_name().substr(0, run.benchmark_name().find('/'));
      if (run.run_type == Run::RT_Iteration && !medians.count(family))
        seconds[family] = run.GetAdjustedRealTime();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        seconds[family] = run.GetAdjustedRealTime();
        medians[family] = true;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
  std::map<std::string, bool> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string base =
      (fs::temp_directory_path() / ("vur_report_bench_" + std::to_string(getpid()))).string();
  const std::string root = base + "/";
  const std::string fewUnitsRoot = base + "_few/";
  fs::remove_all(root);
  fs::remove_all(fewUnitsRoot);
  std::cout << "Making the sample installations (" << kProperties << " properties, " << kUnits
            << " and " << kFewUnits << " units each)...\n";
  if (!MakeInstallation(root, kUnits) || !MakeInstallation(fewUnitsRoot, kFewUnits)) {
    std::cerr << "the sample installations could not be made\n";
    return 1;
  }

  // Peak memory first, while this process is still small: the same
  // properties with 10 and with 100 units each. Flat: the record manager's
  // page cache is fixed and the report keeps nothing per unit.
  const long fewUnits = ReportPeakKiB(fewUnitsRoot, kProperties);
  const long manyUnits = ReportPeakKiB(root, kProperties);

  std::vector<std::string> records;
  {
    HeadlessModule module(root);
    module.Report(1, kProperties);
    records = SpoolRecords(module.SpoolPath());
  }
  std::cout << "Spool records per report: " << records.size() << "\n";

  // The same sample on the server, when there is one, through the proxy.
  const char* connection = std::getenv("VUR_PG_CONNINFO");
  const std::string serverRoot = base + "_server/";
  const vur::DataServer server{connection ? connection : "",
                               "vur_report_bench_" + std::to_string(getpid()), serverRoot, true};
  constexpr double kDelays[] = {0, 1, 10};  // milliseconds each way
  std::vector<std::unique_ptr<vur::testing::DelayProxy>> proxies;
  std::vector<std::unique_ptr<HeadlessModule>> onServer;
  std::vector<std::string> statementLines;
  if (!server.connection.empty()) {
    fs::remove_all(serverRoot);
    std::cout << "Making the same sample on the server...\n";
    if (!MakeInstallation(serverRoot, kUnits, server)) {
      std::cerr << "the sample could not be made on the server\n";
      return 1;
    }
    const std::string settings = serverRoot + "Orvo.ini";
    std::string original;
    {
      std::ifstream in(settings, std::ios::binary);
      original.assign(std::istreambuf_iterator<char>(in), {});
    }
    for (double delay : kDelays) {
      auto proxy = std::make_unique<vur::testing::DelayProxy>(
          VUR_DELAY_PROXY, vur::testing::ServerSocket(server.connection), delay, 3600);
      if (!proxy->Running()) {
        std::cerr << "the delaying proxy did not start\n";
        return 1;
      }
      // The module reads where its data are as it opens them: through this proxy.
      std::string through = original;
      const std::size_t at = through.find("Servidor=");
      const std::size_t end = through.find_first_of("\r\n", at);
      through.replace(at, end - at, "Servidor=" + proxy->Through(server.connection));
      std::ofstream(settings, std::ios::binary | std::ios::trunc) << through;
      auto module =
          std::make_unique<HeadlessModule>(serverRoot, "TMP" + std::to_string(int(delay)) + "ms/");
      module->Report(1, kProperties);
      if (SpoolRecords(module->SpoolPath()) != records) {
        std::cerr << "the report from the server differs from the one from the local files\n";
        return 1;
      }
      // What one report asks of the server, for 99 and for 999 properties.
      for (int last : {99, kProperties}) {
        proxy->Reset();
        module->Report(1, last);
        const std::optional<vur::testing::ProxyCounts> c = proxy->Counts();
        if (c)
          statementLines.push_back(
              "statements of one report over " + std::to_string(last) + " properties at " +
              std::to_string(int(delay)) + " ms: " + std::to_string(c->statements) + " (syncs " +
              std::to_string(c->syncs) + ", " + std::to_string(c->down / 1024) + " KiB down)");
      }
      HeadlessModule* m = module.get();
      benchmark::RegisterBenchmark(
          ("ServerReport" + std::to_string(int(delay)) + "ms/FromTheServer").c_str(),
          [m](benchmark::State& state) {
            for (auto _ : state) m->Report(1, kProperties);
            state.SetItemsProcessed(state.iterations() * kProperties * kUnits);
          })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      proxies.push_back(std::move(proxy));
      onServer.push_back(std::move(module));
    }
    std::ofstream(settings, std::ios::binary | std::ios::trunc) << original;
  } else {
    std::cout << "No database server (VUR_PG_CONNINFO): the report from a server is not timed.\n";
  }

  auto module = std::make_unique<HeadlessModule>(root);
  benchmark::RegisterBenchmark("Report/999x100",
                               [&](benchmark::State& state) {
                                 for (auto _ : state) module->Report(1, kProperties);
                                 state.SetItemsProcessed(state.iterations() * kProperties * kUnits);
                               })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  // The report's own work with the writes left out (no spool open): what the
  // report adds to the floor besides reading.
  benchmark::RegisterBenchmark("NoWrites/Report",
                               [&](benchmark::State& state) {
                                 vur::Runtime& rt = *module->rt;
                                 rt.report.SelectionFrom = PropertyKey(1);
                                 rt.report.SelectionTo = PropertyKey(kProperties);
                                 for (auto _ : state) vur::PrintReport(rt.report);
                               })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  // The reading alone: both files walked as the report walks them.
  benchmark::RegisterBenchmark("Walk/ReadOnly",
                               [&](benchmark::State& state) {
                                 vur::DataLayer& data = module->rt->data;
                                 for (auto _ : state) {
                                   vur::SetKeyRange(data, vur::kPropertyFileId, 0, PropertyKey(1),
                                                    PropertyKey(kProperties));
                                   while (vur::NextInRange(data, vur::kPropertyFileId) == 0) {
                                     const std::string code(vur::PropertyCode(module->rt->files));
                                     vur::SetKeyRange(data, vur::kOwnerFileId, 0, code, code);
                                     while (vur::NextInRange(data, vur::kOwnerFileId) == 0) {
                                     }
                                   }
                                 }
                               })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  const std::string floorPath = root + "TMP/floor.tmp";
  benchmark::RegisterBenchmark(
      "Floor/SameRecords",
      [&](benchmark::State& state) {
        for (auto _ : state) {
          const int fd = ::open(floorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
          for (const std::string& r : records)
            if (::write(fd, r.data(), r.size()) < 0) state.SkipWithError("write failed");
          ::close(fd);
        }
        state.SetItemsProcessed(state.iterations() * kProperties * kUnits);
      })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  module.reset();
  onServer.clear();
  proxies.clear();
  if (!server.connection.empty()) {
    PGconn* c = PQconnectdb(server.connection.c_str());
    PQclear(PQexec(c, ("DROP SCHEMA IF EXISTS " + server.schema + " CASCADE").c_str()));
    PQfinish(c);
    fs::remove_all(serverRoot);
  }

  const double report = reporter.seconds["Report"];
  const double floor = reporter.seconds["Floor"];
  if (report > 0 && floor > 0)
    std::printf("\nreport / floor = %.2f (target at most 1.20)\n", report / floor);
  for (double delay : kDelays) {
    const double fromServer = reporter.seconds["ServerReport" + std::to_string(int(delay)) + "ms"];
    if (report > 0 && fromServer > 0)
      std::printf(
          "report from the server %.0f ms away each way: %.0f ms, from the local files: %.0f ms "
          "(%.2f times)\n",
          delay, fromServer, report, fromServer / report);
  }
  for (const std::string& line : statementLines) std::printf("%s\n", line.c_str());
  std::printf(
      "peak memory of a report over %d properties: %ld KiB with %d units, %ld KiB with %d "
      "units (%+ld KiB)\n",
      kProperties, fewUnits, kProperties * kFewUnits, manyUnits, kProperties * kUnits,
      manyUnits - fewUnits);
  fs::remove_all(root);
  fs::remove_all(fewUnitsRoot);
  return 0;
}
