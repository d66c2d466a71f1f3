// vurdata killed at each moment it makes a write durable, while it changes
// two data files as one: an import of properties with their units, and a
// property deleted with its units. A test library loaded into the program
// counts its fsync and fdatasync calls and kills it at the K-th, for every K
// a whole run makes. Each time both files hold what they held before or both
// what the run wrote, and a run cut short is simply made again.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/vurdata/vurdata.h"
#include "tests/support/temp_folder.h"
#include "tests/vurdata/killed_runs.h"
#include "tests/vurdata/stored_records.h"

extern char** environ;

namespace vur::vurdata {
namespace {

const std::string kPropertyHeader = "code,name,base_b,base_c,base_d,base_e,base_f,base_g\r\n";
const std::string kOwnerHeader =
    "property,unit,designation,owner,nif,coef_a,coef_b,coef_c,coef_d,coef_e,coef_f,coef_g\r\n";

std::string Properties(int from, int to) {
  std::string csv = kPropertyHeader;
  for (int p = from; p <= to; ++p)
    csv += std::to_string(p) + ",Finca " + std::to_string(p) + ",100,0,0,0,0,0\r\n";
  return csv;
}

std::string Units(int from, int to, int units) {
  std::string csv = kOwnerHeader;
  for (int p = from; p <= to; ++p)
    for (int u = 1; u <= units; ++u)
      csv += std::to_string(p) + "," + std::to_string(u) + ",Pis " + std::to_string(u) +
             ",Propietari " + std::to_string(p) + "-" + std::to_string(u) + ",12345678Z," +
             std::to_string(100 / units) + ",0,0,0,0,0,0\r\n";
  return csv;
}

class KilledAtSync : public ::testing::Test {
 protected:
  int Run(const std::vector<std::string>& args) {
    std::unique_ptr<RecordManager> engine = NewRecordManager();
    std::ostringstream said, err;
    ToolContext context{*engine, said, err, "20240229"};
    const int code = RunVurdata(context, args);
    EXPECT_EQ(err.str(), "") << args[0];
    return code;
  }

  // Runs the real vurdata with the counting library loaded; killAt 0 lets it
  // run to its end. The wait status; *syncs the calls it made.
  int RunCounted(const std::vector<std::string>& args, long killAt, long* syncs = nullptr) {
    const std::string program = std::string(VUR_BIN_DIR) + "/vurdata";
    const std::string tally = folder_.File("tally");
    std::remove(tally.c_str());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("LD_PRELOAD=", 0) != 0 && entry.rfind("VUR_KILL_AT_SYNC=", 0) != 0 &&
          entry.rfind("VUR_SYNC_TALLY=", 0) != 0)
        env.push_back(entry);
    }
    env.push_back(std::string("LD_PRELOAD=") + VUR_KILL_AT_SYNC_LIBRARY);
    env.push_back("VUR_SYNC_TALLY=" + tally);
    env.push_back("VUR_KILL_AT_SYNC=" + std::to_string(killAt));
    std::vector<char*> envp, argv = {const_cast<char*>(program.c_str())};
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = args;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(child, &status, 0);
    if (syncs) {
      std::ifstream in(tally);
      *syncs = 0;
      in >> *syncs;
    }
    return status;
  }

  // The run once whole, to learn its result and how many durable writes it
  // makes; then killed at each of them in turn, from a copy of the
  // installation as it was.
  void KillAtEverySync(const std::vector<std::string>& run) {
    testing::CopyFolderOver(root_, kept_);
    const std::vector<std::string> before = testing::EveryStoredRecord(root_);
    long syncs = 0;
    const int whole = RunCounted(run, 0, &syncs);
    ASSERT_TRUE(WIFEXITED(whole) && WEXITSTATUS(whole) == 0) << whole;
    const std::vector<std::string> after = testing::EveryStoredRecord(root_);
    ASSERT_NE(before, after);
    ASSERT_GT(syncs, 0);
    int old = 0, done = 0;
    for (long k = 1; k <= syncs; ++k) {
      SCOPED_TRACE("killed at durable write " + std::to_string(k) + " of " + std::to_string(syncs));
      testing::CopyFolderOver(kept_, root_);
      const int killed = RunCounted(run, k);
      ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed;
      const std::vector<std::string> found = testing::EveryStoredRecord(root_);
      EXPECT_TRUE(found == before || found == after)
          << "the files hold a part of the run: " << found.size() << " records, " << before.size()
          << " before and " << after.size() << " after";
      if (found == before) {
        ++old;
        // Made again, the run finishes as it would have.
        const int again = RunCounted(run, 0);
        EXPECT_TRUE(WIFEXITED(again) && WEXITSTATUS(again) == 0) << again;
        EXPECT_EQ(testing::EveryStoredRecord(root_), after);
      } else if (found == after) {
        ++done;
      }
    }
    std::printf("%ld durable writes: killed at each, %d left the files as before, %d as after\n",
                syncs, old, done);
    // The kills caught the run both before and after its commit.
    EXPECT_GT(old, 0);
    EXPECT_GT(done, 0);
  }

  testing::TempFolder folder_;
  std::string root_ = folder_.File("inst"), kept_ = folder_.File("kept");
};

TEST_F(KilledAtSync, AnImportOfTwoFilesLeavesBothOldOrBothNew) {
  ASSERT_EQ(Run({"init", root_}), 0);
  folder_.Write("old_p.csv", Properties(1, 10));
  folder_.Write("old_u.csv", Units(1, 10, 5));
  ASSERT_EQ(Run({"import", root_, "FinquesH", folder_.File("old_p.csv"), "PropietH",
                 folder_.File("old_u.csv")}),
            0);
  folder_.Write("new_p.csv", Properties(80, 89));
  folder_.Write("new_u.csv", Units(80, 89, 20));
  KillAtEverySync({"import", root_, "FinquesH", folder_.File("new_p.csv"), "PropietH",
                   folder_.File("new_u.csv")});
}

TEST_F(KilledAtSync, APropertyDeletedWithItsUnitsGoesWholeOrStays) {
  ASSERT_EQ(Run({"init", root_}), 0);
  folder_.Write("p.csv", Properties(1, 10));
  folder_.Write("u.csv", Units(1, 10, 20));
  ASSERT_EQ(
      Run({"import", root_, "FinquesH", folder_.File("p.csv"), "PropietH", folder_.File("u.csv")}),
      0);
  KillAtEverySync({"delete", root_, "FinquesH", "--property", "5", "--with-units"});
}

}  // namespace
}  // namespace vur::vurdata
