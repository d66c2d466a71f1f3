// vurdata killed at any moment of an import: the files hold the data from
// before it or the data it was loading, never a part, and open as they are.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "apps/vurdata/vurdata.h"
#include "platform/cp850.h"
#include "records/data_layer.h"
#include "tests/support/temp_folder.h"
#include "tests/vurdata/killed_runs.h"

namespace vur::vurdata {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kOwnerHeader =
    "property,unit,designation,owner,nif,coef_a,coef_b,coef_c,coef_d,coef_e,coef_f,coef_g\r\n";

// Owners of properties 1 to `properties`, `units` each; `skip` leaves out
// every unit whose number it divides, `coefficient` is each unit's group A.
std::string Owners(int properties, int units, int skip, const char* coefficient) {
  std::string csv = kOwnerHeader;
  for (int p = 1; p <= properties; ++p)
    for (int u = 1; u <= units; ++u)
      if (skip == 0 || u % skip != 0)
        csv += std::to_string(p) + "," + std::to_string(u) + ",Pis " + std::to_string(u) +
               ",Propietari " + std::to_string(p) + "-" + std::to_string(u) + ",12345678Z," +
               coefficient + ",0,0,0,0,0,0\r\n";
  return csv;
}

class KilledImport : public ::testing::Test {
 protected:
  int Run(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::unique_ptr<RecordManager> engine = NewRecordManager();
    std::ostringstream said, err;
    ToolContext context{*engine, said, err, "20240229"};
    const int code = RunVurdata(context, args);
    if (out) *out = said.str();
    EXPECT_EQ(err.str(), "") << args[0];
    return code;
  }
  std::string Export() {
    std::string csv;
    EXPECT_EQ(Run({"export", root_, "PropietH", "-", "--separator", ","}, &csv), 0);
    return csv;
  }
  // The module's data layer opens the file as it is.
  int16_t ModuleOpens() {
    std::unique_ptr<RecordManager> engine = NewRecordManager();
    FakeClock clock;
    Session session;
    session.RootFolder = *Utf8ToCp850(root_) + "/";
    DataLayer layer{*engine, clock, session};
    bool ended = false;
    layer.endProcess = [&] { ended = true; };
    std::array<uint8_t, kDataBufferSize> record{};
    const int16_t s =
        OpenDataFile(layer, 513, session.RootFolder + "DADES\\PropietH", record.data());
    ResetDataFiles(layer);
    return ended ? int16_t(-1) : s;
  }
  void Keep() { testing::CopyFolderOver(root_, kept_); }
  void Restore() { testing::CopyFolderOver(kept_, root_); }
  pid_t Start(const std::vector<std::string>& args) { return testing::StartVurdata(args); }

  // Runs the import once whole to learn its length and its result, then
  // kills it at moments spread over that length.
  void KillAtMoments(const std::vector<std::string>& import) {
    Keep();
    const std::string before = Export();
    const Clock::time_point start = Clock::now();
    int status = 0;
    ASSERT_EQ(::waitpid(Start(import), &status, 0) > 0 && WIFEXITED(status), true);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const auto whole = Clock::now() - start;
    const std::string after = Export();
    ASSERT_NE(before, after);

    int killedBefore = 0;
    for (double moment : {0.1, 0.3, 0.5, 0.7, 0.9}) {
      SCOPED_TRACE(moment);
      Restore();
      const pid_t child = Start(import);
      std::this_thread::sleep_for(std::chrono::duration_cast<Clock::duration>(whole * moment));
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      const std::string found = Export();
      EXPECT_TRUE(found == before || found == after)
          << "a part of the import is in the file: " << found.size() << " bytes of CSV";
      if (found == before) ++killedBefore;
      EXPECT_EQ(ModuleOpens(), 0);
    }
    // The kills must have caught the import at work, not only after it.
    EXPECT_GE(killedBefore, 2);
  }

  testing::TempFolder folder_;
  std::string root_ = folder_.File("inst"), kept_ = folder_.File("kept");
};

TEST_F(KilledImport, ALoadKilledAnywhereLeavesTheOldOrTheNewUnits) {
  ASSERT_EQ(Run({"init", root_}), 0);
  ASSERT_EQ(Run({"sample", root_, "--properties", "60", "--units", "2"}), 0);
  folder_.Write("owners.csv", Owners(60, 150, 0, "0.5"));
  KillAtMoments({"import", root_, "PropietH", folder_.File("owners.csv"), "--replace"});
}

TEST_F(KilledImport, ASyncKilledAnywhereRemovesAllItsUnitsOrNone) {
  ASSERT_EQ(Run({"init", root_}), 0);
  ASSERT_EQ(Run({"sample", root_, "--properties", "60", "--units", "1"}), 0);
  folder_.Write("all.csv", Owners(60, 150, 0, "0.5"));
  ASSERT_EQ(Run({"import", root_, "PropietH", folder_.File("all.csv"), "--replace"}), 0);
  // Every third unit left out and the others changed.
  folder_.Write("fewer.csv", Owners(60, 150, 3, "0.75"));
  KillAtMoments({"import", root_, "PropietH", folder_.File("fewer.csv"), "--sync"});
}

}  // namespace
}  // namespace vur::vurdata
