// The record manager on a database server against the best plain libpq does
// with the same table, measured in one run on the server VUR_PG_CONNINFO
// names (a local one over its Unix socket: scripts/pg_cluster.sh starts
// one). The file is the one the local benchmark uses: 100,000 records of
// 400 bytes inserted in shuffled order; key 0 the 4-byte unit code at 0, key
// 1 the 30-byte name at 8 (duplicates allowed).
//
// Baselines, on the very table the engine keeps the file in:
// - the key-0 walk: pages of rows past the last one read, in key 0's order,
//   as many rows a page as the engine's walk reads once under way, each
//   record copied out;
// - the point read: a prepared point SELECT by key 0.
// Both sides wait for the server, so the time that passed is what counts.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/recman/bench_common.h"
#include "recman/connection.h"
#include "recman/file_layout.h"
#include "recman/internal/pg_store.h"
#include "recman/record_manager.h"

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

std::string Connection() {
  const char* c = std::getenv("VUR_PG_CONNINFO");
  return c ? c : "";
}

using Reply = std::unique_ptr<PGresult, decltype(&PQclear)>;

// A statement on the benchmark's own connection; aborts when it fails.
Reply Exec(PGconn* c, const std::string& sql) {
  Reply r(PQexec(c, sql.c_str()), &PQclear);
  const ExecStatusType t = PQresultStatus(r.get());
  if (t != PGRES_COMMAND_OK && t != PGRES_TUPLES_OK) {
    std::cerr << sql << ": " << PQerrorMessage(c);
    std::abort();
  }
  return r;
}

// The file, made once for the whole run in a schema of its own, dropped at
// the end.
struct ServerFile {
  std::string folder, path, schema, table;
  vur::RecordManagerOptions options;
  std::unique_ptr<EngineFile> engine;
  PGconn* plain = nullptr;

  ServerFile() {
    folder =
        (std::filesystem::temp_directory_path() / ("server-bench-" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(folder);
    path = folder + "/PropietH.dat";
    schema = "vur_bench_" + std::to_string(::getpid());
    options.server = {Connection(), schema, folder + "/"};
    {
      std::array<char, 128> block{};
      std::string data = LayoutBytes(), key = path;
      uint16_t length = static_cast<uint16_t>(data.size());
      if (vur::NewRecordManager(options)->Call(vur::op::kCreate, block.data(), data.data(), &length,
                                               key.data(), static_cast<uint8_t>(key.size()),
                                               0) != 0)
        std::abort();
    }
    {
      EngineFile setup(path, options);
      if (setup.rm->BeginTransaction() != 0) std::abort();
      for (const std::string& r : ShuffledRecords())
        setup.Call(vur::op::kInsert, r, kRecordLength, "", 0);
      if (setup.rm->EndTransaction() != 0) std::abort();
    }
    plain = PQconnectdb(Connection().c_str());
    if (PQstatus(plain) != CONNECTION_OK) std::abort();
    const Reply id = Exec(plain, "SELECT id FROM " + schema + ".vur_file");
    table = schema + ".vur_record_" + std::string(PQgetvalue(id.get(), 0, 0));
    // The planner's figures for the table, as the server's own upkeep soon
    // gathers them: the same for both sides.
    Exec(plain, "ANALYZE " + table);
    engine = std::make_unique<EngineFile>(path, options);
  }
  ~ServerFile() {
    engine.reset();
    Exec(plain, "DROP SCHEMA " + schema + " CASCADE");
    PQfinish(plain);
    std::filesystem::remove_all(folder);
  }
};

ServerFile& TheFile() {
  static ServerFile file;  // made once: making it is not what is measured
  return file;
}

void BM_EngineWalkKey0(benchmark::State& state) {
  EngineWalk(state, *TheFile().engine, 0);
}

// Pages of rows past the last one read, by key 0 (unique: its value alone
// places a row), binary results, each record and key copied out.
void BM_LibpqWalkKey0(benchmark::State& state) {
  ServerFile& f = TheFile();
  const std::string page = std::to_string(vur::recman::kServerWalkPage);
  const Reply first(
      PQprepare(f.plain, "first",
                ("SELECT pos, data, k0 FROM " + f.table + " ORDER BY k0 LIMIT " + page).c_str(), 0,
                nullptr),
      &PQclear);
  const Reply next(PQprepare(f.plain, "next",
                             ("SELECT pos, data, k0 FROM " + f.table +
                              " WHERE k0 > $1 ORDER BY k0 LIMIT " + page)
                                 .c_str(),
                             0, nullptr),
                   &PQclear);
  std::array<char, 1536> data{};
  std::array<char, 256> key{};
  std::string last;
  for (auto _ : state) {
    int n = 0;
    Reply r(PQexecPrepared(f.plain, "first", 0, nullptr, nullptr, nullptr, 1), &PQclear);
    while (PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) > 0) {
      const int rows = PQntuples(r.get());
      for (int i = 0; i < rows; ++i, ++n) {
        uint64_t pos = 0;
        std::memcpy(&pos, PQgetvalue(r.get(), i, 0), sizeof pos);
        std::memcpy(data.data(), PQgetvalue(r.get(), i, 1),
                    std::min<std::size_t>(PQgetlength(r.get(), i, 1), data.size()));
        std::memcpy(key.data(), PQgetvalue(r.get(), i, 2),
                    std::min<std::size_t>(PQgetlength(r.get(), i, 2), key.size()));
        benchmark::DoNotOptimize(pos);
      }
      last.assign(PQgetvalue(r.get(), rows - 1, 2), PQgetlength(r.get(), rows - 1, 2));
      const char* values[] = {last.data()};
      const int lengths[] = {static_cast<int>(last.size())};
      const int formats[] = {1};
      r.reset(PQexecPrepared(f.plain, "next", 1, values, lengths, formats, 1));
    }
    if (n != kRecords) state.SkipWithError("the walk did not see every record");
    benchmark::DoNotOptimize(data);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_EngineGetEqual(benchmark::State& state) {
  EngineGetEqual(state, *TheFile().engine);
}

void BM_LibpqPointSelect(benchmark::State& state) {
  ServerFile& f = TheFile();
  const auto keys = RandomKeys();
  const Reply prepared(
      PQprepare(f.plain, "point", ("SELECT pos, data FROM " + f.table + " WHERE k0 = $1").c_str(),
                0, nullptr),
      &PQclear);
  std::array<char, 1536> data{};
  std::size_t i = 0;
  for (auto _ : state) {
    // The key's collating form is its bytes: key 0 has no collating table.
    const std::string& k = keys[i++ & 4095];
    const char* values[] = {k.data()};
    const int lengths[] = {4};
    const int formats[] = {1};
    const Reply r(PQexecPrepared(f.plain, "point", 1, values, lengths, formats, 1), &PQclear);
    if (PQntuples(r.get()) != 1) state.SkipWithError("key not found");
    std::memcpy(data.data(), PQgetvalue(r.get(), 0, 1),
                std::min<std::size_t>(PQgetlength(r.get(), 0, 1), data.size()));
    benchmark::DoNotOptimize(data);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_LibpqWalkKey0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineWalkKey0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibpqPointSelect)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EngineGetEqual)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (Connection().empty()) {
    std::cout << "server_bench: no server to measure: set VUR_PG_CONNINFO "
                 "(eval \"$(bash scripts/pg_cluster.sh start)\" starts a local one)\n";
    return 0;
  }
  RatioReporter reporter({
      {"BM_EngineWalkKey0", "BM_LibpqWalkKey0", " (target at most 1.5)"},
      {"BM_EngineGetEqual", "BM_LibpqPointSelect", " (target at most 1.3)"},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
