// The record manager against the best SQLite can do with the same records,
// measured in one run. An owner-like file: 100,000 records of 400 bytes
// inserted in shuffled order; key 0 the 4-byte unit code at 0, key 1 the
// 30-byte name at 8 through the alternate collating table (duplicates
// allowed), as the browse walks names.
//
// Baselines, in a database of their own holding the same records:
// - the key-0 walk: a table clustered on key 0's collating form (WITHOUT
//   ROWID), scanned in key order, each record copied out; and beside it the
//   floor, the same bytes copied from memory in key order;
// - the point read: a point SELECT on that clustered table;
// - the key-1 walk: the same table's index on key 1 leading to the records
//   (what the engine does), and a second table clustered on key 1 (what a
//   copy of every record in name order would buy, at twice the storage).
// The engine's walk over a file of the earlier layout is measured too. The
// engine's figures include what it checks on every read (each record's
// length, keys and stored check) and its read snapshot.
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

#include "bench/recman/bench_common.h"
#include "recman/file_layout.h"
#include "recman/record_manager.h"
#include "tests/recman/earlier_files.h"

namespace {

using vur::bench::EngineFile;
using vur::bench::EngineGetEqual;
using vur::bench::EngineWalk;
using vur::bench::kRecordLength;
using vur::bench::kRecords;
using vur::bench::LayoutBytes;
using vur::bench::RandomKeys;
using vur::bench::RatioReporter;
using vur::bench::ShuffledRecords;

sqlite3* OpenReadOnly(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  // The engine's page cache (4 MiB, far less than the file), so the two
  // differ by their layouts only.
  sqlite3_exec(db, "PRAGMA cache_size=-4096", nullptr, nullptr, nullptr);
  return db;
}

// The files, built once for the whole run.
struct Files {
  std::string folder, clustered, earlier, baseline;
  std::vector<std::string> records;  // in key 0 order
  std::vector<std::string> names;    // key 1 collating forms, for the baselines
  std::unique_ptr<EngineFile> engine, engineEarlier;
  sqlite3* db = nullptr;

  Files() {
    folder =
        (std::filesystem::temp_directory_path() / ("recman-bench-" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(folder);
    clustered = folder + "/PropietH.dat";
    earlier = folder + "/Earlier.dat";
    baseline = folder + "/baseline.db";
    const std::string layoutBytes = LayoutBytes();
    const auto layout = vur::recman::ParseCreationLayout(layoutBytes).layout;
    const std::vector<std::string> shuffled = ShuffledRecords();
    {
      EngineFile setup(CreateFile(layoutBytes));
      if (setup.rm->BeginTransaction() != 0) std::abort();
      for (const std::string& r : shuffled) setup.Call(vur::op::kInsert, r, kRecordLength, "", 0);
      if (setup.rm->EndTransaction() != 0) std::abort();
    }
    if (!vur::testing::WriteEarlierFile(earlier, layoutBytes, shuffled)) std::abort();
    BuildBaseline(layout, shuffled);
    records = shuffled;
    std::sort(records.begin(), records.end(), [](const std::string& a, const std::string& b) {
      return a.compare(0, 4, b, 0, 4) < 0;
    });
    engine = std::make_unique<EngineFile>(clustered);
    vur::RecordManagerOptions inPlace;
    inPlace.convertEarlierFiles = false;
    engineEarlier = std::make_unique<EngineFile>(earlier, inPlace);
    db = OpenReadOnly(baseline);
  }
  ~Files() {
    sqlite3_close(db);
    engine.reset();
    engineEarlier.reset();
    std::filesystem::remove_all(folder);
  }

  std::string CreateFile(const std::string& layoutBytes) {
    std::array<char, 128> block{};
    std::string data = layoutBytes;
    std::string path = clustered;
    uint16_t length = static_cast<uint16_t>(data.size());
    auto rm = vur::NewRecordManager();
    if (rm->Call(vur::op::kCreate, block.data(), data.data(), &length, path.data(),
                 static_cast<uint8_t>(path.size()), 0) != 0)
      std::abort();
    return clustered;
  }

  void BuildBaseline(const vur::recman::FileLayout& layout,
                     const std::vector<std::string>& shuffled) {
    sqlite3* b = nullptr;
    sqlite3_open(baseline.c_str(), &b);
    sqlite3_exec(
        b,
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE by_code(k0 BLOB PRIMARY KEY, pos INTEGER NOT NULL, data BLOB NOT NULL,"
        " k1 BLOB NOT NULL) WITHOUT ROWID;"
        "CREATE INDEX by_code_name ON by_code(k1, pos);"
        "CREATE TABLE by_name(k1 BLOB NOT NULL, pos INTEGER NOT NULL, data BLOB NOT NULL,"
        " PRIMARY KEY(k1, pos)) WITHOUT ROWID;"
        "BEGIN;",
        nullptr, nullptr, nullptr);
    sqlite3_stmt* code = nullptr;
    sqlite3_stmt* name = nullptr;
    sqlite3_prepare_v2(b, "INSERT INTO by_code VALUES(?1, ?2, ?3, ?4)", -1, &code, nullptr);
    sqlite3_prepare_v2(b, "INSERT INTO by_name VALUES(?1, ?2, ?3)", -1, &name, nullptr);
    int pos = 0;
    std::string k0, k1;
    for (const std::string& r : shuffled) {
      ++pos;
      vur::recman::CollatingFormOfRecord(layout, layout.keys[0], r, k0);
      vur::recman::CollatingFormOfRecord(layout, layout.keys[1], r, k1);
      sqlite3_bind_blob(code, 1, k0.data(), 4, SQLITE_TRANSIENT);
      sqlite3_bind_int(code, 2, pos);
      sqlite3_bind_blob(code, 3, r.data(), kRecordLength, SQLITE_TRANSIENT);
      sqlite3_bind_blob(code, 4, k1.data(), 30, SQLITE_TRANSIENT);
      sqlite3_step(code);
      sqlite3_reset(code);
      sqlite3_bind_blob(name, 1, k1.data(), 30, SQLITE_TRANSIENT);
      sqlite3_bind_int(name, 2, pos);
      sqlite3_bind_blob(name, 3, r.data(), kRecordLength, SQLITE_TRANSIENT);
      sqlite3_step(name);
      sqlite3_reset(name);
    }
    sqlite3_finalize(code);
    sqlite3_finalize(name);
    sqlite3_exec(b, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
    sqlite3_close(b);
  }
};

Files& TheFiles() {
  static Files files;  // built once: building is not what is measured
  return files;
}

void BM_EngineWalkKey0(benchmark::State& state) {
  EngineWalk(state, *TheFiles().engine, 0);
}

void BM_EngineWalkKey0EarlierLayout(benchmark::State& state) {
  EngineWalk(state, *TheFiles().engineEarlier, 0);
}

void BM_EngineWalkKey1(benchmark::State& state) {
  EngineWalk(state, *TheFiles().engine, 1);
}

void SqliteWalk(benchmark::State& state, const char* sql) {
  Files& f = TheFiles();
  std::array<char, 1536> data{};
  std::array<char, 256> key{};
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(f.db, sql, -1, &s, nullptr);
  for (auto _ : state) {
    int n = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      ++n;
      const auto pos = sqlite3_column_int64(s, 0);
      std::memcpy(data.data(), sqlite3_column_blob(s, 1), sqlite3_column_bytes(s, 1));
      std::memcpy(key.data(), sqlite3_column_blob(s, 2), sqlite3_column_bytes(s, 2));
      benchmark::DoNotOptimize(pos);
    }
    sqlite3_reset(s);
    if (n != kRecords) state.SkipWithError("the walk did not see every record");
    benchmark::DoNotOptimize(data);
  }
  sqlite3_finalize(s);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_SqliteClusteredWalkKey0(benchmark::State& state) {
  SqliteWalk(state, "SELECT pos, data, k0 FROM by_code ORDER BY k0");
}

void BM_SqliteIndexWalkKey1(benchmark::State& state) {
  SqliteWalk(state, "SELECT pos, data, k1 FROM by_code ORDER BY k1, pos");
}

void BM_SqliteClusteredWalkKey1(benchmark::State& state) {
  SqliteWalk(state, "SELECT pos, data, k1 FROM by_name ORDER BY k1, pos");
}

// The floor: the same records copied out of memory in key order.
void BM_MemoryCopyWalk(benchmark::State& state) {
  Files& f = TheFiles();
  std::array<char, 1536> data{};
  std::array<char, 256> key{};
  for (auto _ : state) {
    for (const std::string& r : f.records) {
      std::memcpy(data.data(), r.data(), r.size());
      std::memcpy(key.data(), r.data(), 4);
      benchmark::DoNotOptimize(data);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_EngineGetEqual(benchmark::State& state) {
  EngineGetEqual(state, *TheFiles().engine);
}

void BM_SqliteClusteredPointSelect(benchmark::State& state) {
  Files& f = TheFiles();
  const auto keys = RandomKeys();
  std::array<char, 1536> data{};
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(f.db, "SELECT pos, data FROM by_code WHERE k0 = ?1", -1, &s, nullptr);
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& k = keys[i++ & 4095];
    sqlite3_bind_blob(s, 1, k.data(), 4, SQLITE_STATIC);
    if (sqlite3_step(s) != SQLITE_ROW) state.SkipWithError("key not found");
    std::memcpy(data.data(), sqlite3_column_blob(s, 1), sqlite3_column_bytes(s, 1));
    sqlite3_reset(s);
    benchmark::DoNotOptimize(data);
  }
  sqlite3_finalize(s);
  state.SetItemsProcessed(state.iterations());
}

// Durability: what waiting for the disk at each commit costs. Writes made
// one at a time (each its own commit) and an import of 10,000 records in one
// transaction, through the engine (which commits with SQLite's synchronous
// FULL) and through SQLite alone with synchronous NORMAL (a power cut may
// lose the last commits) and FULL, into a new file in the temporary folder
// (on a disk, not in memory, or the waits would be nothing).
constexpr int kEachWrites = 200, kImportRecords = 10000;

struct ScratchFolder {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("recman-bench-writes-" + std::to_string(::getpid())))
                         .string();
  ScratchFolder() { std::filesystem::create_directories(path); }
  ~ScratchFolder() { std::filesystem::remove_all(path); }
};

void EngineWrites(benchmark::State& state, int records, bool oneTransaction) {
  const std::vector<std::string> shuffled = ShuffledRecords();
  const std::string layoutBytes = LayoutBytes();
  // Each run writes a new file, made (and the last one removed) untimed.
  std::unique_ptr<EngineFile> f;
  std::unique_ptr<ScratchFolder> folder;
  for (auto _ : state) {
    state.PauseTiming();
    f.reset();
    folder.reset();
    folder = std::make_unique<ScratchFolder>();
    const std::string path = folder->path + "/Writes.dat";
    {
      std::array<char, 128> block{};
      std::string data = layoutBytes, key = path;
      uint16_t length = static_cast<uint16_t>(data.size());
      if (vur::NewRecordManager()->Call(vur::op::kCreate, block.data(), data.data(), &length,
                                        key.data(), static_cast<uint8_t>(key.size()), 0) != 0)
        std::abort();
    }
    f = std::make_unique<EngineFile>(path);
    state.ResumeTiming();
    if (oneTransaction && f->rm->BeginTransaction() != 0) std::abort();
    for (int i = 0; i < records; ++i) f->Call(vur::op::kInsert, shuffled[i], kRecordLength, "", 0);
    if (oneTransaction && f->rm->EndTransaction() != 0) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * records);
}

void SqliteWrites(benchmark::State& state, int records, bool oneTransaction, const char* sync) {
  const std::vector<std::string> shuffled = ShuffledRecords();
  std::unique_ptr<ScratchFolder> folder;
  sqlite3* db = nullptr;
  sqlite3_stmt* s = nullptr;
  auto close = [&] {
    sqlite3_finalize(s);
    sqlite3_close(db);
    s = nullptr;
    db = nullptr;
  };
  for (auto _ : state) {
    state.PauseTiming();
    close();
    folder.reset();
    folder = std::make_unique<ScratchFolder>();
    sqlite3_open((folder->path + "/writes.db").c_str(), &db);
    sqlite3_exec(db,
                 (std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=") + sync +
                  ";CREATE TABLE r(k0 BLOB PRIMARY KEY, pos INTEGER NOT NULL, data BLOB NOT NULL,"
                  " k1 BLOB NOT NULL) WITHOUT ROWID; CREATE UNIQUE INDEX r_pos ON r(pos);"
                  "CREATE INDEX r_k1 ON r(k1, pos);")
                     .c_str(),
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO r VALUES(?1, ?2, ?3, ?4)", -1, &s, nullptr);
    state.ResumeTiming();
    if (oneTransaction) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < records; ++i) {
      const std::string& r = shuffled[i];
      sqlite3_bind_blob(s, 1, r.data(), 4, SQLITE_STATIC);
      sqlite3_bind_int(s, 2, i + 1);
      sqlite3_bind_blob(s, 3, r.data(), kRecordLength, SQLITE_STATIC);
      sqlite3_bind_blob(s, 4, r.data() + 8, 30, SQLITE_STATIC);
      if (sqlite3_step(s) != SQLITE_DONE) std::abort();
      sqlite3_reset(s);
    }
    if (oneTransaction) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  close();
  state.SetItemsProcessed(state.iterations() * records);
}

void BM_EngineWriteEach(benchmark::State& state) {
  EngineWrites(state, kEachWrites, false);
}
void BM_SqliteWriteEachNormal(benchmark::State& state) {
  SqliteWrites(state, kEachWrites, false, "NORMAL");
}
void BM_SqliteWriteEachFull(benchmark::State& state) {
  SqliteWrites(state, kEachWrites, false, "FULL");
}
void BM_EngineImport(benchmark::State& state) {
  EngineWrites(state, kImportRecords, true);
}
void BM_SqliteImportNormal(benchmark::State& state) {
  SqliteWrites(state, kImportRecords, true, "NORMAL");
}
void BM_SqliteImportFull(benchmark::State& state) {
  SqliteWrites(state, kImportRecords, true, "FULL");
}

BENCHMARK(BM_MemoryCopyWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteClusteredWalkKey0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineWalkKey0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineWalkKey0EarlierLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteIndexWalkKey1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteClusteredWalkKey1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineWalkKey1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteClusteredPointSelect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineGetEqual)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteWriteEachNormal)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteWriteEachFull)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineWriteEach)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteImportNormal)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteImportFull)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineImport)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter({
      {"BM_EngineWalkKey0", "BM_SqliteClusteredWalkKey0", " (target at most 1.4)"},
      {"BM_MemoryCopyWalk", "BM_SqliteClusteredWalkKey0", " (the floor)"},
      {"BM_EngineWalkKey0EarlierLayout", "BM_SqliteClusteredWalkKey0", " (the earlier layout)"},
      {"BM_EngineWalkKey1", "BM_SqliteIndexWalkKey1", " (the same index walk)"},
      {"BM_EngineWalkKey1", "BM_SqliteClusteredWalkKey1",
       " (a copy of the records in name order: twice the storage)"},
      {"BM_EngineGetEqual", "BM_SqliteClusteredPointSelect", " (target at most 1.2)"},
      {"BM_SqliteWriteEachFull", "BM_SqliteWriteEachNormal",
       " (a write waiting for the disk, SQLite alone)"},
      {"BM_EngineWriteEach", "BM_SqliteWriteEachNormal",
       " (the engine's durable write against SQLite's default for its log)"},
      {"BM_SqliteImportFull", "BM_SqliteImportNormal", " (an import waiting once, SQLite alone)"},
      {"BM_EngineImport", "BM_SqliteImportNormal", " (the engine's durable import)"},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
