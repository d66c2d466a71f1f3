// Two files written together by one engine while another reads them, against
// the model of shared_state_model.h: seeded sequences, and faults planted in
// the engine that the comparison must catch.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "recman/record_manager.h"
#include "tests/recman/shared_state_model.h"

namespace vur {
namespace {

using model::SeededChoices;
using model::SharedStateRun;

// An engine whose snapshots hold nothing, or whose transactions end each
// file on its own: what the comparison must catch.
class Planted : public RecordManager {
 public:
  enum class Fault { kNoSnapshots, kEndsBeforeItEnds };
  explicit Planted(Fault fault) : engine_(NewRecordManager()), fault_(fault) {}
  int16_t Call(uint16_t operation, void* positionBlock, void* dataBuffer, uint16_t* dataLength,
               void* keyBuffer, uint8_t keyLength, int8_t keyNumber) override {
    // The second write inside a transaction ends it and begins another: the
    // writes before it reach the others early.
    if (fault_ == Fault::kEndsBeforeItEnds &&
        (operation == op::kInsert || operation == op::kUpdate || operation == op::kDelete)) {
      if (inTransaction_ && ++writes_ == 2) {
        engine_->EndTransaction();
        engine_->BeginTransaction();
      }
    }
    if (operation == op::kBeginTransaction) {
      writes_ = 0;
      inTransaction_ = true;
    }
    if (operation == op::kEndTransaction || operation == op::kAbortTransaction)
      inTransaction_ = false;
    return engine_->Call(operation, positionBlock, dataBuffer, dataLength, keyBuffer, keyLength,
                         keyNumber);
  }
  int16_t BeginSnapshot() override {
    return fault_ == Fault::kNoSnapshots ? status::kSuccess : engine_->BeginSnapshot();
  }
  int16_t EndSnapshot() override {
    return fault_ == Fault::kNoSnapshots ? status::kSuccess : engine_->EndSnapshot();
  }

 private:
  std::unique_ptr<RecordManager> engine_;
  Fault fault_;
  bool inTransaction_ = false;
  int writes_ = 0;
};

struct SharedStateModel : ::testing::Test {
  SharedStateModel() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder =
        (model::ScratchRoot() / ("vur-shared-" + std::to_string(::getpid()) + "-" + test->name()))
            .string();
  }
  ~SharedStateModel() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  // A run in an empty folder of its own.
  std::optional<std::string> Run(uint32_t seed, const SharedStateRun::Factory& factory, int steps) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    SeededChoices choices(seed);
    SharedStateRun run(folder, factory);
    return run.Run(choices, steps);
  }
  std::string folder;
};

TEST_F(SharedStateModel, ReadersSeeOneStateOfBothFiles) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    const auto failure = Run(
        seed, [] { return NewRecordManager(); }, 300);
    EXPECT_FALSE(failure) << "seed " << seed << "\n" << failure.value_or("");
  }
}

TEST_F(SharedStateModel, PlantedFaultsAreCaught) {
  for (Planted::Fault fault : {Planted::Fault::kNoSnapshots, Planted::Fault::kEndsBeforeItEnds}) {
    bool caught = false;
    for (uint32_t seed = 1; seed <= 6 && !caught; ++seed)
      caught = Run(
                   seed, [fault] { return std::make_unique<Planted>(fault); }, 300)
                   .has_value();
    EXPECT_TRUE(caught) << static_cast<int>(fault);
  }
}

}  // namespace
}  // namespace vur
