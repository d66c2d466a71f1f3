// The engine between processes: a peer process (recman_peer) holds files and
// records while this one tries them, on files of this machine and on the
// test server (two workstations of an office).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "recman/internal/store.h"
#include "recman/record_manager.h"
#include "tests/recman/earlier_files.h"
#include "tests/recman/peer_process.h"
#include "tests/recman/recman_test_support.h"
#include "tests/recman/server_test_support.h"

namespace vur {
namespace {

using testing::Client;
using testing::Layout;
using testing::Peer;
using testing::Seg;
using testing::TempFolder;

std::string Op(uint16_t operation) {
  return std::to_string(operation);
}

class MultiProcessTest : public ::testing::Test {
 protected:
  explicit MultiProcessTest(bool onServer = false)
      : schema_(onServer ? std::make_unique<testing::ServerSchema>() : nullptr),
        rm_(onServer ? testing::NewServerEngine(*schema_, folder_.Folder()) : NewRecordManager()),
        c_(*rm_) {}

  void SetUp() override {
    if (schema_) VUR_REQUIRE_SERVER();
    ASSERT_EQ(c_.Create(path_, Layout(8, {{{1, 4}}})), 0);
    ASSERT_EQ(c_.Open(path_), 0);
    for (const char* r : {"K001aaaa", "K002bbbb", "K003cccc"}) ASSERT_EQ(c_.Insert(r), 0);
  }

  // The first command of a peer: its files where this test's are.
  std::string PeerSetup() const {
    return schema_ ? "server " + schema_->Name() + " " + folder_.Folder() : "";
  }

  TempFolder folder_;
  std::string path_ = folder_.File("Shared.dat");
  std::unique_ptr<testing::ServerSchema> schema_;  // outlives the engines on it
  std::unique_ptr<RecordManager> rm_;
  Client c_;
};

// The tests of sharing run on files of this machine and on the server.
class SharedTest : public MultiProcessTest, public ::testing::WithParamInterface<bool> {
 protected:
  SharedTest() : MultiProcessTest(GetParam()) {}
};
INSTANTIATE_TEST_SUITE_P(Stores, SharedTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Server" : "Local";
                         });

TEST_P(SharedTest, ExclusiveOpenKeepsOthersOutUntilClosed) {
  ASSERT_EQ(c_.Close(), 0);
  Peer peer(PeerSetup());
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

TEST_P(SharedTest, RecordLockHeldUntilTheHolderLetsGo) {
  const std::string lockRead = Op(op::kGetEqual + op::kLockNoWait);
  const std::string mine = "get " + lockRead + " 0 K002";
  struct Case {
    const char* release;  // what the holder does after taking the lock
  };
  for (const Case& k : {Case{"get 6 0 -"}, Case{"unlock"}, Case{"close"}, Case{"kill"}}) {
    Peer peer(PeerSetup());
    ASSERT_EQ(peer.Do("open " + path_ + " 0 -"), 0);
    ASSERT_EQ(peer.Do(mine), 0);
    EXPECT_EQ(c_.Get(op::kGetEqual + op::kLockNoWait, 0, "K002"), status::kRecordInUse)
        << k.release;
    EXPECT_EQ(c_.Get(op::kGetEqual, 0, "K002"), 0) << k.release;  // plain reads go on
    EXPECT_EQ(c_.Call(op::kDelete), status::kRecordInUse) << k.release;
    EXPECT_EQ(c_.Get(op::kGetEqual + op::kLockNoWait, 0, "K001"), 0) << k.release;
    const bool killed = std::string(k.release) == "kill";
    if (killed) {
      peer.Kill();
    } else {
      ASSERT_EQ(peer.Do(k.release), 0) << k.release;
    }
    int16_t st = c_.Get(op::kGetEqual + op::kLockNoWait, 0, "K002");
    // A server lets go of a killed program's locks as soon as it sees its
    // session end, a moment after the process.
    for (int i = 0; killed && schema_ && st == status::kRecordInUse && i < 500; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      st = c_.Get(op::kGetEqual + op::kLockNoWait, 0, "K002");
    }
    EXPECT_EQ(st, 0) << k.release;
    ASSERT_EQ(c_.Call(op::kUnlock), 0);
  }
}

// The peer inserts past the end of the file between the reader's steps, and
// the reader pauses before each (as a browse waiting for a key): each step
// reads the next record in key order, none is skipped or read twice, and the
// end of the file is never reported while records follow.
TEST_P(SharedTest, ReaderWalksWhileAnotherProcessInserts) {
  Peer peer(PeerSetup());
  ASSERT_EQ(peer.Do("open " + path_ + " 0 -"), 0);
  ASSERT_EQ(c_.Get(op::kGetFirst, 0), 0);
  std::vector<std::string> expected = {"K002", "K003"}, seen;
  for (int i = 0; i < 25; ++i) {
    char code[8];
    std::snprintf(code, sizeof code, "N%03d", i);
    expected.emplace_back(code);
    ASSERT_EQ(peer.Do(std::string("insert ") + code + "xxxx"), 0) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(recman::kFreshMilliseconds + 20));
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

// A reader that holds a snapshot sees one state, however long it takes and
// whatever others commit meanwhile; its next snapshot sees what they wrote.
TEST_P(SharedTest, AReaderInASnapshotSeesOneStateWhileAnotherProcessWrites) {
  Peer peer(PeerSetup());
  ASSERT_EQ(peer.Do("open " + path_ + " 0 -"), 0);
  std::vector<std::string> seen;
  {
    ReadSnapshot snapshot(*rm_);
    ASSERT_EQ(snapshot.Status(), 0);
    ASSERT_EQ(c_.Get(op::kGetFirst, 0), 0);
    seen.push_back(c_.Data().substr(0, 4));
    ASSERT_EQ(peer.Do("begin"), 0);
    ASSERT_EQ(peer.Do("insert K000zzzz"), 0);
    ASSERT_EQ(peer.Do("insert K009zzzz"), 0);
    ASSERT_EQ(peer.Do("end"), 0);
    // Well past the pause after which a walk without a snapshot of its own
    // would let go of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * recman::kFreshMilliseconds));
    for (int16_t st = c_.Get(op::kGetNext, 0); st == 0; st = c_.Get(op::kGetNext, 0))
      seen.push_back(c_.Data().substr(0, 4));
    EXPECT_EQ(c_.Get(op::kGetEqual, 0, "K009"), status::kKeyNotFound);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"K001", "K002", "K003"}));
  ReadSnapshot next(*rm_);
  EXPECT_EQ(c_.Get(op::kGetFirst, 0), 0);
  EXPECT_EQ(c_.Data().substr(0, 4), "K000");
  EXPECT_EQ(c_.Get(op::kGetEqual, 0, "K009"), 0);
}

// What a transaction writes reaches other processes whole at its end, or not
// at all: when it is aborted, and when its process dies inside it.
TEST_P(SharedTest, OtherProcessesSeeATransactionWholeOrNotAtAll) {
  auto codes = [this] {
    // Each look at the file in a snapshot of its own, as a report takes.
    ReadSnapshot snapshot(*rm_);
    std::vector<std::string> seen;
    for (int16_t st = c_.Get(op::kGetFirst, 0); st == 0; st = c_.Get(op::kGetNext, 0))
      seen.push_back(c_.Data().substr(0, 4));
    return seen;
  };
  const std::vector<std::string> before = {"K001", "K002", "K003"};
  struct Case {
    const char* ending;  // "end", "abort" or "kill"
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"abort", before},
      {"kill", before},
      {"end", {"K001", "K002", "K003", "T001", "T002"}},
  };
  for (const Case& k : cases) {
    Peer peer(PeerSetup());
    ASSERT_EQ(peer.Do("open " + path_ + " 0 -"), 0);
    ASSERT_EQ(peer.Do("begin"), 0);
    ASSERT_EQ(peer.Do("insert T001aaaa"), 0);
    ASSERT_EQ(peer.Do("insert T002bbbb"), 0);
    EXPECT_EQ(peer.Ask("get 12 0 -"), "0 K001aaaa");
    EXPECT_EQ(peer.Ask("get 13 0 -"), "0 T002bbbb") << "the transaction reads its own writes";
    EXPECT_EQ(codes(), before) << k.ending;
    if (std::string(k.ending) == "kill") {
      peer.Kill();
    } else {
      ASSERT_EQ(peer.Do(k.ending), 0);
    }
    EXPECT_EQ(codes(), k.after) << k.ending;
  }
  // Nothing to repair: the file takes writes as before.
  ASSERT_EQ(c_.Insert("K004dddd"), 0);
  ASSERT_EQ(c_.Get(op::kGetEqual, 0, "K004"), 0);
}

// A peer leaves a walk half done and waits, as the browse does for a key,
// while this process inserts 10,000 records of 400 bytes, twenty to a
// transaction: the peer pins no old version of the file, so the log stays
// small (a pinned one grows past 20 MB). Then the peer walks on, a step after
// each transaction, through 10,000 more: a walk going on without pause keeps
// the state it read, and one that pauses now and then (after every 25
// transactions here, as a browse between keys) gives it back at each pause,
// so the log stays small, and reads the new records as it meets them.
TEST_F(MultiProcessTest, WalksPinNoOldVersionOfTheFile) {
  const std::string owners = folder_.File("Owners.dat");
  Client c(*rm_);
  ASSERT_EQ(c.Create(owners, Layout(400, {{{1, 4}}})), 0);
  ASSERT_EQ(c.Open(owners), 0);
  for (const char* code : {"K001", "K002", "K003"})
    ASSERT_EQ(c.Insert(code + std::string(396, 'k')), 0);
  Peer peer(PeerSetup());
  ASSERT_EQ(peer.Do("open " + owners + " 0 -"), 0);
  ASSERT_EQ(peer.Ask("get 12 0 -"), "0 K001kkkk");
  ASSERT_EQ(peer.Ask("get 6 0 -"), "0 K002kkkk");
  const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  auto code = [digits](int i) {
    return std::string{'N', digits[i / 1296], digits[i / 36 % 36], digits[i % 36]};
  };
  const auto pause = std::chrono::milliseconds(recman::kFreshMilliseconds + 30);
  std::uintmax_t largestLog = 0;
  std::vector<std::string> walked;
  for (int i = 0; i < 20000; ++i) {
    if (i % 20 == 0) {
      ASSERT_EQ(rm_->BeginTransaction(), 0);
    }
    ASSERT_EQ(c.Insert(code(i) + std::string(396, 'n')), 0) << i;
    if (i % 20 != 19) continue;
    // The peer's pause: the commit after it finds no reader in the log.
    if (i >= 10000 && i % 500 == 499) std::this_thread::sleep_for(pause);
    ASSERT_EQ(rm_->EndTransaction(), 0);
    std::error_code ignored;
    const std::uintmax_t log = std::filesystem::file_size(folder_.File("Fitxers.db-wal"), ignored);
    if (!ignored) largestLog = std::max(largestLog, log);
    if (i < 10000) continue;
    walked.push_back(peer.Ask("get 6 0 -"));
  }
  EXPECT_LT(largestLog, 6u << 20) << "the log grew to " << largestLog << " bytes";
  std::printf("largest log: %ju bytes\n", largestLog);
  ASSERT_EQ(walked.size(), 500u);
  EXPECT_EQ(walked[0], "0 K003kkkk");
  for (std::size_t n = 1; n < walked.size(); ++n)
    EXPECT_EQ(walked[n], "0 " + code(int(n) - 1) + "nnnn");
  std::this_thread::sleep_for(pause);
  EXPECT_EQ(peer.Ask("get 13 0 -"), "0 NFFJnnnn");  // 19999 in base 36
}

// The peer converts a file of the earlier layout at its open and is killed
// at moments spread over the conversion: each time the file opens after,
// with every record, in one layout or the other; the next open that has the
// file alone converts it.
TEST_F(MultiProcessTest, AConversionCutShortLeavesTheFileWhole) {
  // In a folder of its own: the fixture's file keeps its folder's database open.
  const std::string file = folder_.File("earlier/Earlier.dat");
  std::filesystem::create_directories(folder_.File("earlier"));
  const std::string layout = Layout(400, {{{1, 5}}, {{6, 30, 0x0003}}});
  std::vector<std::string> records;
  for (int i = 0; i < 10000; ++i) {
    char code[8];
    std::snprintf(code, sizeof code, "%05d", (i * 7919) % 10000);
    records.push_back(code + std::string(395, char('a' + i % 26)));
  }
  // Everything a walk of key 0 reads, to compare before and after.
  auto contents = [&](RecordManager& rm) {
    Client r(rm);
    std::string all;
    EXPECT_EQ(r.Open(file, -2), 0);
    int16_t st;
    for (st = r.Get(op::kGetFirst, 0); st == 0; st = r.Get(op::kGetNext, 0)) all += r.Data();
    EXPECT_EQ(st, status::kEndOfFile);
    r.Close();
    return all;
  };
  // The earlier file anew, with no copy of it in the folder's database.
  auto startAgain = [&] {
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm", ".lck"}) {
      std::filesystem::remove(file + suffix, ignored);
      std::filesystem::remove(folder_.File("earlier/Fitxers.db") + suffix, ignored);
    }
    return testing::WriteEarlierFile(file, layout, records);
  };
  ASSERT_TRUE(startAgain());
  RecordManagerOptions inPlace;
  inPlace.convertEarlierFiles = false;
  auto reader = NewRecordManager(inPlace);
  const std::string expected = contents(*reader);
  ASSERT_EQ(expected.size(), records.size() * 400);

  // How long a whole conversion takes here, the peer's start included.
  const auto start = std::chrono::steady_clock::now();
  {
    Peer peer(PeerSetup());
    ASSERT_EQ(peer.Do("open " + file + " 0 -"), 0);
  }
  const auto whole = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(contents(*reader), expected);
  ASSERT_TRUE(startAgain());

  int cutShort = 0;
  for (int tenth : {1, 3, 5, 7, 9}) {
    Peer peer(PeerSetup());
    ASSERT_TRUE(peer.Send("open " + file + " 0 -"));
    std::this_thread::sleep_for(whole * tenth / 10);
    peer.Kill();
    Client probe(*reader);
    ASSERT_EQ(probe.Open(file, -2), 0) << tenth;
    const bool converted = reader->LayoutOf(probe.Block().data()) == StoredLayout::kClustered;
    cutShort += !converted;
    probe.Close();
    EXPECT_EQ(contents(*reader), expected) << tenth;
    if (converted) {  // start again from the earlier file
      ASSERT_TRUE(startAgain());
    }
  }
  std::printf(
      "conversions cut short: %d of 5 (a whole one takes %lld ms)\n", cutShort,
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(whole).count()));
  Client c(*rm_);
  ASSERT_EQ(c.Open(file), 0);
  EXPECT_EQ(rm_->LayoutOf(c.Block().data()), StoredLayout::kClustered);
  ASSERT_EQ(c.Close(), 0);
  EXPECT_EQ(contents(*reader), expected);
}

TEST_P(SharedTest, OwnerNameCheckedForOtherProcesses) {
  c_.SetData(std::string("4321\0", 5));
  ASSERT_EQ(c_.Call(op::kSetOwner, 0), 0);
  ASSERT_EQ(c_.Close(), 0);
  Peer peer(PeerSetup());
  EXPECT_EQ(peer.Do("open " + path_ + " 0 1234"), status::kInvalidOwner);
  EXPECT_EQ(peer.Do("open " + path_ + " 0 -"), status::kInvalidOwner);
  EXPECT_EQ(peer.Do("open " + path_ + " 0 4321"), 0);
  EXPECT_EQ(peer.Do("get 12 0 -"), 0);
}

}  // namespace
}  // namespace vur
