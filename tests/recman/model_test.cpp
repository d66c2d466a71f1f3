// The engine against the model of engine_model.h: seeded random sequences over
// a layout with every kind of key and over random layouts, two handles on the
// file and transactions, through a RecordManager and through the process
// entry point; faults planted in the engine that the comparison must catch;
// and short cases of the faults the sequences found.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "recman/record_manager.h"
#include "tests/recman/engine_model.h"

namespace vur {
namespace {

using model::Layout;
using model::ModelRun;
using model::SeededChoices;

// The process's own engine behind the classic entry point, as the data layer
// reaches it.
class EntryPoint : public RecordManager {
 public:
  int16_t Call(uint16_t operation, void* positionBlock, void* dataBuffer, uint16_t* dataLength,
               void* keyBuffer, uint8_t keyLength, int8_t keyNumber) override {
    return BTRCALL(operation, positionBlock, dataBuffer, dataLength, keyBuffer, keyLength,
                   keyNumber);
  }
};

// An engine with one call changed on its way in or out.
class Planted : public RecordManager {
 public:
  using Change = std::function<int16_t(RecordManager&, uint16_t, void*, void*, uint16_t*, void*,
                                       uint8_t, int8_t)>;
  explicit Planted(Change change) : engine_(NewRecordManager()), change_(std::move(change)) {}
  int16_t Call(uint16_t operation, void* positionBlock, void* dataBuffer, uint16_t* dataLength,
               void* keyBuffer, uint8_t keyLength, int8_t keyNumber) override {
    return change_(*engine_, operation, positionBlock, dataBuffer, dataLength, keyBuffer, keyLength,
                   keyNumber);
  }

 private:
  std::unique_ptr<RecordManager> engine_;
  Change change_;
};

ModelRun::Factory OwnEngines() {
  return [] { return NewRecordManager(); };
}

// Two handles on the file and transactions, with steps and writes from a
// handle placed on a record the other deleted.
constexpr ModelRun::Options kShared{
    .secondHandle = true, .onDeletedRecords = true, .transactions = true};

// One open file held the way the data layer holds it, for short sequences.
class Handle {
 public:
  explicit Handle(RecordManager& rm) : rm_(rm) {}
  int16_t Call(uint16_t operation, std::string_view data = {}, std::string_view key = {},
               int8_t keyNumber = 0) {
    data_.fill('\0');
    std::copy(data.begin(), data.end(), data_.begin());
    key_.fill('\0');
    std::copy(key.begin(), key.end(), key_.begin());
    const uint16_t base = operation % 100;
    const bool read = (base >= op::kGetEqual && base <= op::kGetLast) || base == op::kGetPosition ||
                      base == op::kGetDirect || base == op::kStat;
    length_ = read ? uint16_t(data_.size()) : uint16_t(data.size());
    return rm_.Call(operation, block_.data(), data_.data(), &length_, key_.data(),
                    uint8_t(key.size()), keyNumber);
  }
  std::string Data() const { return std::string(data_.data(), length_); }

 private:
  RecordManager& rm_;
  std::array<char, kPositionBlockSize> block_{};
  std::array<char, 1536> data_{};
  std::array<char, 256> key_{};
  uint16_t length_ = 0;
};

// Records of 8 bytes, a 4-byte code that may change as the unique key.
Layout CodeLayout() {
  Layout layout;
  layout.recordLength = 8;
  layout.keys = {model::Key{{{0, 4}}, false, true}};
  return layout;
}

// Each test's file in a folder of its own: the files of a folder share one
// database.
struct RecordManagerModel : ::testing::Test {
  RecordManagerModel() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder =
        (model::ScratchRoot() / ("vur-model-" + std::to_string(::getpid()) + "-" + test->name()))
            .string();
    std::filesystem::create_directories(folder);
    path = folder + "/Model.dat";
  }
  ~RecordManagerModel() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::string folder, path;
};

TEST_F(RecordManagerModel, EveryKindOfKeyAgrees) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SeededChoices choices(seed);
    ModelRun run(path, model::ShowcaseLayout(), OwnEngines(), kShared);
    const auto failure = run.Run(choices, 700);
    EXPECT_FALSE(failure) << "seed " << seed << "\n" << failure.value_or("");
  }
}

TEST_F(RecordManagerModel, RandomLayoutsAgree) {
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    SeededChoices choices(seed);
    const Layout layout = model::RandomLayout(choices);
    ModelRun run(path, layout, OwnEngines(), kShared);
    const auto failure = run.Run(choices, 200);
    EXPECT_FALSE(failure) << "seed " << seed << "\n" << failure.value_or("");
  }
}

TEST_F(RecordManagerModel, EntryPointAgrees) {
  SeededChoices choices(7);
  ModelRun run(
      path, model::ShowcaseLayout(), [] { return std::make_unique<EntryPoint>(); }, kShared);
  const auto failure = run.Run(choices, 400);
  EXPECT_FALSE(failure) << failure.value_or("");
}

// The comparison has teeth: each planted fault is reported.
TEST_F(RecordManagerModel, PlantedFaultsAreCaught) {
  struct Case {
    const char* fault;
    Planted::Change change;
  };
  const Case cases[] = {
      {"Get Less reads as Get Less or Equal",
       [](RecordManager& e, uint16_t o, void* b, void* d, uint16_t* l, void* k, uint8_t kl,
          int8_t kn) {
         return e.Call(o % 100 == op::kGetLess ? uint16_t(o + 1) : o, b, d, l, k, kl, kn);
       }},
      {"a record cut short reported as whole",
       [](RecordManager& e, uint16_t o, void* b, void* d, uint16_t* l, void* k, uint8_t kl,
          int8_t kn) {
         const int16_t st = e.Call(o, b, d, l, k, kl, kn);
         return st == status::kDataBufferTooShort ? status::kSuccess : st;
       }},
      {"Delete that deletes nothing",
       [](RecordManager& e, uint16_t o, void* b, void* d, uint16_t* l, void* k, uint8_t kl,
          int8_t kn) {
         return o == op::kDelete ? status::kSuccess : e.Call(o, b, d, l, k, kl, kn);
       }},
      {"Abort that keeps what the transaction wrote",
       [](RecordManager& e, uint16_t o, void* b, void* d, uint16_t* l, void* k, uint8_t kl,
          int8_t kn) {
         return e.Call(o == op::kAbortTransaction ? op::kEndTransaction : o, b, d, l, k, kl, kn);
       }},
      {"Get Next on another key than the current one steps the current key",
       [](RecordManager& e, uint16_t o, void* b, void* d, uint16_t* l, void* k, uint8_t kl,
          int8_t kn) {
         return e.Call(o, b, d, l, k, kl, o % 100 == op::kGetNext ? int8_t(0) : kn);
       }},
  };
  for (const Case& c : cases) {
    SeededChoices choices(11);
    ModelRun run(
        path, model::ShowcaseLayout(), [&c] { return std::make_unique<Planted>(c.change); },
        kShared);
    EXPECT_TRUE(run.Run(choices, 700)) << c.fault;
  }
}

// A handle placed on a deleted record goes on stepping and writing from its
// place after other records were inserted, over many more sequences.
TEST_F(RecordManagerModel, StepsAndWritesFromADeletedRecordsPlaceAgree) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SeededChoices choices(seed);
    const Layout layout = seed % 2 ? model::ShowcaseLayout() : model::RandomLayout(choices);
    ModelRun run(path, layout, OwnEngines(), kShared);
    const auto failure = run.Run(choices, 400);
    EXPECT_FALSE(failure) << "seed " << seed << "\n" << failure.value_or("");
  }
}

// A handle that has read a record keeps its walk open; what another handle
// (or process) then writes must still be what its next call sees: Stat counts
// the new record, Get Direct finds it and the walk goes on over it.
TEST_F(RecordManagerModel, AHandleInAWalkSeesWhatAnotherHandleWrote) {
  auto rm = NewRecordManager();
  Handle a(*rm), b(*rm);
  ASSERT_EQ(a.Call(op::kCreate, CodeLayout().CreationBuffer(), path, -1), 0);
  ASSERT_EQ(a.Call(op::kOpen, "", path), 0);
  ASSERT_EQ(b.Call(op::kOpen, "", path), 0);
  ASSERT_EQ(a.Call(op::kInsert, "A001aaaa"), 0);
  ASSERT_EQ(a.Call(op::kInsert, "A005bbbb"), 0);

  ASSERT_EQ(a.Call(op::kGetFirst), 0);
  ASSERT_EQ(b.Call(op::kInsert, "A003cccc"), 0);
  ASSERT_EQ(b.Call(op::kGetPosition), 0);
  const std::string position = b.Data();
  ASSERT_EQ(a.Call(op::kStat), 0);
  EXPECT_EQ(a.Data().substr(6, 4), std::string("\x03\0\0\0", 4)) << "records counted";
  EXPECT_EQ(a.Call(op::kGetDirect, position), 0) << "direct read of the new record";
  EXPECT_EQ(a.Data().substr(0, 8), "A003cccc");

  ASSERT_EQ(a.Call(op::kGetFirst), 0);
  ASSERT_EQ(b.Call(op::kInsert, "A002dddd"), 0);
  ASSERT_EQ(a.Call(op::kGetNext), 0);
  EXPECT_EQ(a.Data().substr(0, 8), "A002dddd") << "the walk goes on over the new record";
}

// A record deleted by another handle is gone for this one too, even once a
// new record has been inserted after it (the last one, whose position came
// next): Update and Delete answer 80 and leave the new record alone.
TEST_F(RecordManagerModel, AWriteFromADeletedRecordNeverReachesANewerOne) {
  auto rm = NewRecordManager();
  Handle a(*rm), b(*rm);
  ASSERT_EQ(a.Call(op::kCreate, CodeLayout().CreationBuffer(), path, -1), 0);
  ASSERT_EQ(a.Call(op::kOpen, "", path), 0);
  ASSERT_EQ(b.Call(op::kOpen, "", path), 0);
  ASSERT_EQ(a.Call(op::kInsert, "A001aaaa"), 0);
  ASSERT_EQ(a.Call(op::kInsert, "A002bbbb"), 0);
  ASSERT_EQ(a.Call(op::kGetEqual, "", "A002"), 0);
  ASSERT_EQ(b.Call(op::kGetEqual, "", "A002"), 0);
  ASSERT_EQ(b.Call(op::kDelete), 0);
  ASSERT_EQ(b.Call(op::kInsert, "A009dddd"), 0);

  EXPECT_EQ(a.Call(op::kUpdate, "A002eeee"), status::kConflict);
  EXPECT_EQ(a.Call(op::kDelete), status::kConflict);
  EXPECT_EQ(b.Call(op::kGetEqual, "", "A009"), 0);
  EXPECT_EQ(b.Data().substr(0, 8), "A009dddd");
}

}  // namespace
}  // namespace vur
