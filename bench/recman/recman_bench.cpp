// The engine against SQLite used directly on the same file: a whole walk of
// key 0 by Get Next against stepping one prepared statement over the index,
// and random Get Equal against an indexed point SELECT. Shaped like the owner
// file: 100,000 records of 400 bytes, key 0 = 4 bytes at offset 0.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "recman/record_manager.h"

namespace {

constexpr int kRecords = 100000;
constexpr uint16_t kRecordLength = 400;

std::string KeyOf(int i) {
  // Packed-digit style codes: every byte 128 + two decimal digits.
  const int digits[4] = {i / 1000000 % 100, i / 10000 % 100, i / 100 % 100, i % 100};
  std::string k(4, '\0');
  for (int j = 0; j < 4; ++j) k[j] = static_cast<char>(128 + digits[j]);
  return k;
}

// The file, built once for the whole run, with its engine handle open.
struct OwnerFile {
  std::string folder, path;
  std::unique_ptr<vur::RecordManager> rm = vur::NewRecordManager();
  std::array<char, 128> block{};
  std::array<char, 1536> data{};
  std::array<char, 256> key{};
  sqlite3* db = nullptr;

  OwnerFile() {
    folder =
        (std::filesystem::temp_directory_path() / ("recman-bench-" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(folder);
    path = folder + "/PropietH.dat";
    std::string layout(32, '\0');
    layout[0] = static_cast<char>(kRecordLength & 0xFF);
    layout[1] = static_cast<char>(kRecordLength >> 8);
    layout[3] = 0x10;  // page size 4096
    layout[4] = 1;     // one key
    layout[16] = 1;    // position 1
    layout[18] = 4;    // length 4
    Call(vur::op::kCreate, layout, static_cast<uint16_t>(layout.size()), path, 0);
    Call(vur::op::kOpen, "", 0, path, 0);
    std::vector<int> order(kRecords);
    for (int i = 0; i < kRecords; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::string record(kRecordLength, ' ');
    for (int i : order) {
      record.replace(0, 4, KeyOf(i));
      record.replace(8, 30, "CO-OWNER NAME " + std::to_string(i));
      Call(vur::op::kInsert, record, kRecordLength, "", 0);
    }
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  }
  ~OwnerFile() {
    sqlite3_close(db);
    uint16_t none = 0;
    rm->Call(vur::op::kReset, nullptr, nullptr, &none, nullptr, 0, 0);
    std::filesystem::remove_all(folder);
  }

  int16_t Call(uint16_t operation, const std::string& bytes, uint16_t length,
               const std::string& keyValue, int8_t keyNumber) {
    bytes.copy(data.data(), data.size());
    key.fill('\0');
    keyValue.copy(key.data(), key.size());
    const int16_t st = rm->Call(operation, block.data(), data.data(), &length, key.data(),
                                static_cast<uint8_t>(keyValue.size()), keyNumber);
    if (st != 0 && st != vur::status::kEndOfFile) std::abort();
    return st;
  }
};

OwnerFile& File() {
  static OwnerFile file;  // one file for the run: building it is not what is measured
  return file;
}

void BM_EngineWalk(benchmark::State& state) {
  OwnerFile& f = File();
  for (auto _ : state) {
    int n = 0;
    uint16_t length = 1536;
    int16_t st =
        f.rm->Call(vur::op::kGetFirst, f.block.data(), f.data.data(), &length, f.key.data(), 4, 0);
    while (st == 0) {
      ++n;
      length = 1536;
      st =
          f.rm->Call(vur::op::kGetNext, f.block.data(), f.data.data(), &length, f.key.data(), 4, 0);
    }
    if (n != kRecords) state.SkipWithError("walk did not see every record");
    benchmark::DoNotOptimize(f.data);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_SqliteWalk(benchmark::State& state) {
  OwnerFile& f = File();
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(f.db, "SELECT pos, data, k0 FROM vur_record ORDER BY k0, pos", -1, &s,
                     nullptr);
  for (auto _ : state) {
    int n = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      ++n;
      const auto pos = sqlite3_column_int64(s, 0);
      std::memcpy(f.data.data(), sqlite3_column_blob(s, 1), sqlite3_column_bytes(s, 1));
      std::memcpy(f.key.data(), sqlite3_column_blob(s, 2), sqlite3_column_bytes(s, 2));
      benchmark::DoNotOptimize(pos);
    }
    sqlite3_reset(s);
    if (n != kRecords) state.SkipWithError("walk did not see every record");
    benchmark::DoNotOptimize(f.data);
  }
  sqlite3_finalize(s);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

std::vector<std::string> RandomKeys() {
  std::vector<std::string> keys;
  std::mt19937 random(11);
  std::uniform_int_distribution<int> pick(0, kRecords - 1);
  for (int i = 0; i < 4096; ++i) keys.push_back(KeyOf(pick(random)));
  return keys;
}

void BM_EngineGetEqual(benchmark::State& state) {
  OwnerFile& f = File();
  const auto keys = RandomKeys();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& k = keys[i++ & 4095];
    std::memcpy(f.key.data(), k.data(), 4);
    uint16_t length = 1536;
    if (f.rm->Call(vur::op::kGetEqual, f.block.data(), f.data.data(), &length, f.key.data(), 4,
                   0) != 0)
      state.SkipWithError("key not found");
    benchmark::DoNotOptimize(f.data);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SqlitePointSelect(benchmark::State& state) {
  OwnerFile& f = File();
  const auto keys = RandomKeys();
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(f.db, "SELECT pos, data FROM vur_record WHERE k0 = ?1", -1, &s, nullptr);
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& k = keys[i++ & 4095];
    sqlite3_bind_blob(s, 1, k.data(), 4, SQLITE_STATIC);
    if (sqlite3_step(s) != SQLITE_ROW) state.SkipWithError("key not found");
    std::memcpy(f.data.data(), sqlite3_column_blob(s, 1), sqlite3_column_bytes(s, 1));
    sqlite3_reset(s);
    benchmark::DoNotOptimize(f.data);
  }
  sqlite3_finalize(s);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SqliteWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlitePointSelect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineGetEqual)->Unit(benchmark::kMicrosecond);

// Prints each engine figure as a ratio to its SQLite baseline of the same run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto ratio = [&](const char* engine, const char* baseline) {
      if (times_.count(engine) && times_.count(baseline))
        std::cout << engine << " / " << baseline << " = " << times_[engine] / times_[baseline]
                  << " (target at most 2)\n";
    };
    ratio("BM_EngineWalk", "BM_SqliteWalk");
    ratio("BM_EngineGetEqual", "BM_SqlitePointSelect");
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
