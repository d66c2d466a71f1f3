// The engine between processes: a peer process (recman_peer) holds files and
// records while this one tries them.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "recman/record_manager.h"
#include "tests/recman/recman_test_support.h"

extern char** environ;

namespace vur {
namespace {

using testing::Client;
using testing::Layout;
using testing::Seg;
using testing::TempFolder;

// The peer, driven one command at a time through its standard input and output.
class Peer {
 public:
  Peer() {
    int toPeer[2], fromPeer[2];
    if (::pipe2(toPeer, O_CLOEXEC) != 0 || ::pipe2(fromPeer, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toPeer[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromPeer[1], 1);
    char program[] = RECMAN_PEER;
    char* argv[] = {program, nullptr};
    if (posix_spawn(&pid_, program, &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(toPeer[0]);
    ::close(fromPeer[1]);
    in_ = ::fdopen(toPeer[1], "w");
    out_ = ::fdopen(fromPeer[0], "r");
  }
  ~Peer() {
    if (in_) std::fclose(in_);
    if (out_) std::fclose(out_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  // Sends one command and returns the status the peer answers.
  int Do(const std::string& command) {
    if (!in_ || !out_) return -1000;
    std::fprintf(in_, "%s\n", command.c_str());
    std::fflush(in_);
    char line[64] = {};
    if (!std::fgets(line, sizeof line, out_)) return -1000;
    return std::stoi(line);
  }

  void Kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

std::string Op(uint16_t operation) {
  return std::to_string(operation);
}

class MultiProcessTest : public ::testing::Test {
 protected:
  MultiProcessTest() : rm_(NewRecordManager()), c_(*rm_) {
    EXPECT_EQ(c_.Create(path_, Layout(8, {{{1, 4}}})), 0);
    EXPECT_EQ(c_.Open(path_), 0);
    for (const char* r : {"K001aaaa", "K002bbbb", "K003cccc"}) EXPECT_EQ(c_.Insert(r), 0);
  }

  TempFolder folder_;
  std::string path_ = folder_.File("Shared.dat");
  std::unique_ptr<RecordManager> rm_;
  Client c_;
};

TEST_F(MultiProcessTest, ExclusiveOpenKeepsOthersOutUntilClosed) {
  ASSERT_EQ(c_.Close(), 0);
  Peer peer;
  ASSERT_EQ(peer.Do("open " + path_ + " -4 -"), 0);
  EXPECT_EQ(c_.Open(path_), status::kFileInUse);
  EXPECT_EQ(c_.Open(path_, -2), status::kFileInUse);
  EXPECT_EQ(c_.Create(path_, Layout(8, {{{1, 4}}}), 0), status::kFileInUse);
  ASSERT_EQ(peer.Do("close"), 0);
  ASSERT_EQ(c_.Open(path_), 0);
  // And the other way round: an open file refuses an exclusive open.
  EXPECT_EQ(peer.Do("open " + path_ + " -4 -"), status::kFileInUse);
  EXPECT_EQ(peer.Do("open " + path_ + " 0 -"), 0);
}

TEST_F(MultiProcessTest, RecordLockHeldUntilTheHolderLetsGo) {
  const std::string lockRead = Op(op::kGetEqual + op::kLockNoWait);
  const std::string mine = "get " + lockRead + " 0 K002";
  struct Case {
    const char* release;  // what the holder does after taking the lock
  };
  for (const Case& k : {Case{"get 6 0 -"}, Case{"unlock"}, Case{"close"}, Case{"kill"}}) {
    Peer peer;
    ASSERT_EQ(peer.Do("open " + path_ + " 0 -"), 0);
    ASSERT_EQ(peer.Do(mine), 0);
    EXPECT_EQ(c_.Get(op::kGetEqual + op::kLockNoWait, 0, "K002"), status::kRecordInUse)
        << k.release;
    EXPECT_EQ(c_.Get(op::kGetEqual, 0, "K002"), 0) << k.release;  // plain reads go on
    EXPECT_EQ(c_.Call(op::kDelete), status::kRecordInUse) << k.release;
    EXPECT_EQ(c_.Get(op::kGetEqual + op::kLockNoWait, 0, "K001"), 0) << k.release;
    if (std::string(k.release) == "kill") {
      peer.Kill();
    } else {
      ASSERT_EQ(peer.Do(k.release), 0) << k.release;
    }
    EXPECT_EQ(c_.Get(op::kGetEqual + op::kLockNoWait, 0, "K002"), 0) << k.release;
    ASSERT_EQ(c_.Call(op::kUnlock), 0);
  }
}

// The peer inserts past the end of the file between the reader's steps: each
// step reads the next record in key order, none is skipped or read twice,
// and the end of the file is never reported while records follow.
TEST_F(MultiProcessTest, ReaderWalksWhileAnotherProcessInserts) {
  Peer peer;
  ASSERT_EQ(peer.Do("open " + path_ + " 0 -"), 0);
  ASSERT_EQ(c_.Get(op::kGetFirst, 0), 0);
  std::vector<std::string> expected = {"K002", "K003"}, seen;
  for (int i = 0; i < 50; ++i) {
    char code[8];
    std::snprintf(code, sizeof code, "N%03d", i);
    expected.push_back(code);
    ASSERT_EQ(peer.Do(std::string("insert ") + code + "xxxx"), 0) << i;
    ASSERT_EQ(c_.Get(op::kGetNext, 0), 0) << i;
    seen.push_back(c_.Data().substr(0, 4));
  }
  expected.resize(seen.size());
  EXPECT_EQ(seen, expected);
  // The rest follows, then the end.
  int more = 0;
  int16_t st;
  while ((st = c_.Get(op::kGetNext, 0)) == 0) ++more;
  EXPECT_EQ(st, status::kEndOfFile);
  EXPECT_EQ(more, 2);
}

TEST_F(MultiProcessTest, OwnerNameCheckedForOtherProcesses) {
  c_.SetData(std::string("4321\0", 5));
  ASSERT_EQ(c_.Call(op::kSetOwner, 0), 0);
  ASSERT_EQ(c_.Close(), 0);
  Peer peer;
  EXPECT_EQ(peer.Do("open " + path_ + " 0 1234"), status::kInvalidOwner);
  EXPECT_EQ(peer.Do("open " + path_ + " 0 -"), status::kInvalidOwner);
  EXPECT_EQ(peer.Do("open " + path_ + " 0 4321"), 0);
  EXPECT_EQ(peer.Do("get 12 0 -"), 0);
}

}  // namespace
}  // namespace vur
