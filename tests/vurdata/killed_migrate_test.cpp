// vurdata migrate killed at any moment: the installation still works on the
// store it had, its setting unchanged (or, killed once all was done, on the
// new one, whole), and the same command run again finishes the move.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "apps/vurdata/data_file.h"
#include "apps/vurdata/installation.h"
#include "apps/vurdata/vurdata.h"
#include "core/settings.h"
#include "records/data_layer.h"
#include "tests/recman/server_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/vurdata/killed_runs.h"
#include "tests/vurdata/stored_records.h"

namespace vur::vurdata {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class KilledMigrate : public ::testing::Test {
 protected:
  void SetUp() override { VUR_REQUIRE_SERVER(); }
  int Run(const std::vector<std::string>& args) {
    std::unique_ptr<RecordManager> engine = NewRecordManager();
    std::ostringstream said, err;
    ToolContext context{*engine, said, err, "20240229"};
    const int code = RunVurdata(context, args);
    EXPECT_EQ(err.str(), "") << args[0];
    return code;
  }
  std::vector<std::string> Everything() { return testing::EveryStoredRecord(root_); }
  std::string Server() {
    return ReadSetting(*InstallationSuitePath(root_, "Orvo.ini"), "Dades", "Servidor");
  }
  void Keep() { testing::CopyFolderOver(root_, kept_); }
  void Restore() { testing::CopyFolderOver(kept_, root_); }
  pid_t Start(const std::vector<std::string>& args) { return testing::StartVurdata(args); }
  // The move for a schema of its own (each run of a move to the server
  // needs an empty one).
  using Move = std::function<std::vector<std::string>(const std::string& schema)>;

  // Runs the move once whole to learn its length, then kills it at moments
  // spread over that length; after each, checks the installation and runs
  // the move again to its end.
  void KillAtMoments(const Move& move) {
    Keep();
    const std::string oldSetting = Server();
    const std::vector<std::string> data = Everything();
    ASSERT_FALSE(data.empty());
    std::vector<std::unique_ptr<testing::ServerSchema>> schemas;
    auto schema = [&] { return schemas.emplace_back(new testing::ServerSchema)->Name(); };

    const Clock::time_point start = Clock::now();
    int status = 0;
    ASSERT_EQ(::waitpid(Start(move(schema())), &status, 0) > 0 && WIFEXITED(status), true);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const auto whole = Clock::now() - start;
    const std::string newSetting = Server();
    ASSERT_NE(newSetting, oldSetting);

    int killedBefore = 0;
    for (double moment : {0.1, 0.3, 0.5, 0.7, 0.9}) {
      SCOPED_TRACE(moment);
      Restore();
      const std::vector<std::string> args = move(schema());
      const pid_t child = Start(args);
      std::this_thread::sleep_for(std::chrono::duration_cast<Clock::duration>(whole * moment));
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      const std::string setting = Server();
      EXPECT_TRUE(setting == oldSetting || setting == newSetting) << setting;
      EXPECT_EQ(Everything(), data) << "the installation's data, where its setting says";
      if (setting != oldSetting) continue;  // killed once the move was done
      ++killedBefore;
      ASSERT_EQ(Run(args), 0) << "the same command again";
      EXPECT_EQ(Server(), newSetting);
      EXPECT_EQ(Everything(), data);
    }
    // The kills must have caught the move at work, not only after it.
    EXPECT_GE(killedBefore, 2);
  }

  testing::TempFolder folder_;
  std::string root_ = folder_.File("inst"), kept_ = folder_.File("kept");
};

TEST_F(KilledMigrate, ToTheServer) {
  ASSERT_EQ(Run({"init", root_}), 0);
  ASSERT_EQ(Run({"sample", root_, "--properties", "60", "--units", "120"}), 0);
  KillAtMoments([&](const std::string& schema) {
    return std::vector<std::string>{"migrate",  root_, "--to-server", testing::ServerConnection(),
                                    "--schema", schema};
  });
}

TEST_F(KilledMigrate, BackToLocalFiles) {
  ASSERT_EQ(Run({"init", root_}), 0);
  ASSERT_EQ(Run({"sample", root_, "--properties", "60", "--units", "120"}), 0);
  testing::ServerSchema schema;
  ASSERT_EQ(Run({"migrate", root_, "--to-server", testing::ServerConnection(), "--schema",
                 schema.Name()}),
            0);
  // The server's data differ from the old local files from now on.
  ASSERT_EQ(Run({"delete", root_, "PropietH", "--property", "7"}), 0);
  KillAtMoments([&](const std::string&) {
    return std::vector<std::string>{"migrate", root_, "--to-local", "--force"};
  });
}

}  // namespace
}  // namespace vur::vurdata
