// What the two record manager benchmarks share. The file they measure:
// 100,000 records of 400 bytes, a 4-byte code as key 0 and a 30-byte name
// through an alternate collating table as key 1, inserted in shuffled order as
// an aged file holds them; the engine's walk and point read over it; and the
// reporter that prints each figure beside its baseline.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "recman/file_layout.h"
#include "recman/record_manager.h"

namespace vur::bench {

constexpr int kRecords = 100000;
constexpr uint16_t kRecordLength = 400;

std::string KeyOf(int i) {
  // Packed-digit style codes: every byte 128 + two decimal digits.
  const int digits[4] = {i / 1000000 % 100, i / 10000 % 100, i / 100 % 100, i % 100};
  std::string k(4, '\0');
  for (int j = 0; j < 4; ++j) k[j] = static_cast<char>(128 + digits[j]);
  return k;
}

std::string NameOf(int i) {
  static const char* const first[] = {"Anna", "jordi", "Marta", "pere", "N\xa4ria", "Oriol"};
  static const char* const last[] = {"Vila", "sol\x82", "Puig", "ferrer", "Serra", "Roca"};
  std::string name =
      std::string(first[i % 6]) + " " + last[(i / 6) % 6] + " " + std::to_string(i % 5000);
  name.resize(30, ' ');
  return name;
}

std::string LayoutBytes() {
  vur::recman::FileLayout layout;
  layout.recordLength = kRecordLength;
  layout.pageSize = 4096;
  layout.keys.push_back({{{0, 4, 0}}, 4, false, false, 0});
  layout.keys.push_back(
      {{{8, 30, vur::recman::flag::kAlternateTable | vur::recman::flag::kDuplicates}},
       30,
       true,
       false,
       0});
  vur::recman::CollatingTable table;
  table.name = "UPPER   ";
  for (int b = 0; b < 256; ++b)
    table.weights[b] = static_cast<uint8_t>(b >= 'a' && b <= 'z' ? b - 32 : b);
  layout.table = table;
  return vur::recman::LayoutBytes(layout);
}

// The records in the shuffled order they are inserted in.
std::vector<std::string> ShuffledRecords() {
  std::vector<int> order(kRecords);
  for (int i = 0; i < kRecords; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  std::vector<std::string> records;
  records.reserve(kRecords);
  for (int i : order) {
    std::string record(kRecordLength, ' ');
    record.replace(0, 4, KeyOf(i));
    record.replace(8, 30, NameOf(i));
    // Every field keeps its width: the record stays 400 bytes.
    std::string address = "CARRER MAJOR " + std::to_string(i);
    address.resize(20, ' ');
    record.replace(100, 20, address);
    records.push_back(record);
  }
  return records;
}

// One data file open on an engine.
struct EngineFile {
  std::unique_ptr<vur::RecordManager> rm;
  std::array<char, 128> block{};
  std::array<char, 1536> data{};
  std::array<char, 256> key{};

  EngineFile(const std::string& path, const vur::RecordManagerOptions& options = {})
      : rm(vur::NewRecordManager(options)) {
    if (Call(vur::op::kOpen, "", 0, path, 0) != 0) std::abort();
  }
  ~EngineFile() {
    uint16_t none = 0;
    rm->Call(vur::op::kReset, nullptr, nullptr, &none, nullptr, 0, 0);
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

void EngineWalk(benchmark::State& state, EngineFile& f, int8_t key) {
  for (auto _ : state) {
    int n = 0;
    uint16_t length = 1536;
    int16_t st = f.rm->Call(vur::op::kGetFirst, f.block.data(), f.data.data(), &length,
                            f.key.data(), 255, key);
    while (st == 0) {
      ++n;
      length = 1536;
      st = f.rm->Call(vur::op::kGetNext, f.block.data(), f.data.data(), &length, f.key.data(), 255,
                      key);
    }
    if (n != kRecords) state.SkipWithError("the walk did not see every record");
    benchmark::DoNotOptimize(f.data);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

std::vector<std::string> RandomKeys() {
  std::vector<std::string> keys;
  keys.reserve(4096);
  std::mt19937 random(11);
  std::uniform_int_distribution<int> pick(0, kRecords - 1);
  for (int i = 0; i < 4096; ++i) keys.push_back(KeyOf(pick(random)));
  return keys;
}

void EngineGetEqual(benchmark::State& state, EngineFile& f) {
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

// Prints, after the figures, each one as a ratio to its baseline of the same
// run. With repetitions (the machine is shared) the fastest repetition of
// each counts: the one least disturbed. Figures measured in real time (writes
// that wait for the disk, a server's work) are compared in real time, the
// others in processor time.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Ratio {
    const char* measured;
    const char* baseline;
    const char* note;
  };
  explicit RatioReporter(std::vector<Ratio> ratios) : ratios_(std::move(ratios)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      const std::string name = r.run_name.function_name;
      const double t =
          r.run_name.time_type.empty() ? r.GetAdjustedCPUTime() : r.GetAdjustedRealTime();
      if (!times_.count(name) || t < times_[name]) times_[name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const Ratio& r : ratios_)
      if (times_.count(r.measured) && times_.count(r.baseline))
        std::cout << r.measured << " / " << r.baseline << " = "
                  << times_[r.measured] / times_[r.baseline] << r.note << "\n";
  }

 private:
  std::vector<Ratio> ratios_;
  std::map<std::string, double> times_;
};

}  // namespace vur::bench
