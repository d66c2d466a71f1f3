// The record manager on a database server against the best plain libpq does
// with the same table, measured in one run on the server VUR_PG_CONNINFO
// names (a local one over its Unix socket: scripts/pg_cluster.sh starts
// one). The file is the one the local benchmark uses: 100,000 records of
// 400 bytes inserted in shuffled order (the engine puts the table in key
// order after such a load); key 0 the 4-byte unit code at 0 (its first three
// bytes a property's code, the last its unit), key 1 the 30-byte name at 8
// (duplicates allowed).
//
// Baselines, on the very table the engine keeps the file in, each record
// copied out as the engine copies it:
// - the key-0 walk: every row in key 0's order, read the fastest way libpq
//   has, whichever that is in this run: COPY in binary, one query in
//   single-row mode, or a cursor fetched 1000 rows at a time;
// - the point read: a prepared point SELECT by key 0;
// - the report's pattern (for each of 999 properties, its 100 units: a seek
//   to the property, then the next record until the property ends): one
//   query for all those units.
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
#include <string>
#include <vector>

#include "bench/recman/bench_common.h"
#include "recman/record_manager.h"

namespace {

using vur::bench::EngineFile;
using vur::bench::EngineGetEqual;
using vur::bench::EngineWalk;
using vur::bench::KeyOf;
using vur::bench::kRecordLength;
using vur::bench::kRecords;
using vur::bench::LayoutBytes;
using vur::bench::RandomKeys;
using vur::bench::ShuffledRecords;

// The report's pattern: properties 1 to 999 of 100 units each.
constexpr int kProperties = 999, kUnits = 100;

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
    options.server = {Connection(), schema, folder + "/", true};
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
      // One load in shuffled order: the engine puts the table in key order
      // at its end, as after any bulk write.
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
    const Reply order = Exec(plain, "SELECT correlation FROM pg_stats WHERE schemaname = '" +
                                        schema + "' AND attname = 'k0'");
    std::cout << "heap order of key 0 after the load (pg_stats correlation): "
              << (PQntuples(order.get()) ? PQgetvalue(order.get(), 0, 0) : "none") << "\n";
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

// What every baseline does with a row: the record and its key copied out,
// as the engine hands them to its caller.
struct RowSink {
  std::array<char, 1536> data{};
  std::array<char, 256> key{};
  int rows = 0;
  void Take(const char* record, std::size_t recordLength, const char* k, std::size_t keyLength) {
    std::memcpy(data.data(), record, std::min(recordLength, data.size()));
    std::memcpy(key.data(), k, std::min(keyLength, key.size()));
    ++rows;
    benchmark::DoNotOptimize(data);
  }
};

void BM_EngineWalkKey0(benchmark::State& state) {
  EngineWalk(state, *TheFile().engine, 0);
}

// COPY in binary: the rows streamed as fast as the server sends them.
void BM_CopyBinaryWalkKey0(benchmark::State& state) {
  ServerFile& f = TheFile();
  const std::string copy =
      "COPY (SELECT pos, data, k0 FROM " + f.table + " ORDER BY k0) TO STDOUT (FORMAT binary)";
  for (auto _ : state) {
    RowSink sink;
    Reply r(PQexec(f.plain, copy.c_str()), &PQclear);
    if (PQresultStatus(r.get()) != PGRES_COPY_OUT) state.SkipWithError("COPY failed");
    char* buffer = nullptr;
    for (int n; (n = PQgetCopyData(f.plain, &buffer, 0)) > 0; PQfreemem(buffer)) {
      const char* p = buffer;
      const char* end = buffer + n;
      // The stream's header (signature, flags, extension) before its first row.
      static constexpr char kSignature[] = "PGCOPY\n\377\r\n";
      if (n >= 19 && std::memcmp(p, kSignature, 11) == 0) p += 19;
      auto int16 = [&p] {
        const int v = (uint8_t(p[0]) << 8) | uint8_t(p[1]);
        p += 2;
        return int16_t(v);
      };
      auto int32 = [&p] {
        const uint32_t v = (uint32_t(uint8_t(p[0])) << 24) | (uint32_t(uint8_t(p[1])) << 16) |
                           (uint32_t(uint8_t(p[2])) << 8) | uint8_t(p[3]);
        p += 4;
        return v;
      };
      if (end - p < 2 || int16() != 3) continue;  // nothing more, or the trailer
      const uint32_t positionLength = int32();
      p += positionLength;
      const uint32_t dataLength = int32();
      const char* data = p;
      p += dataLength;
      const uint32_t keyLength = int32();
      if (p + keyLength > end) {
        state.SkipWithError("a row cut short");
        break;
      }
      sink.Take(data, dataLength, p, keyLength);
    }
    while (PGresult* rest = PQgetResult(f.plain)) PQclear(rest);
    if (sink.rows != kRecords) state.SkipWithError("the copy did not see every record");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// One query whose rows come one at a time.
void BM_SingleRowWalkKey0(benchmark::State& state) {
  ServerFile& f = TheFile();
  const std::string query = "SELECT pos, data, k0 FROM " + f.table + " ORDER BY k0";
  for (auto _ : state) {
    RowSink sink;
    if (!PQsendQueryParams(f.plain, query.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1) ||
        !PQsetSingleRowMode(f.plain))
      state.SkipWithError("no single-row mode");
    while (PGresult* r = PQgetResult(f.plain)) {
      if (PQresultStatus(r) == PGRES_SINGLE_TUPLE)
        sink.Take(PQgetvalue(r, 0, 1), std::size_t(PQgetlength(r, 0, 1)), PQgetvalue(r, 0, 2),
                  std::size_t(PQgetlength(r, 0, 2)));
      PQclear(r);
    }
    if (sink.rows != kRecords) state.SkipWithError("the query did not see every record");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// A cursor, fetched 1000 rows at a time.
void BM_CursorWalkKey0(benchmark::State& state) {
  ServerFile& f = TheFile();
  for (auto _ : state) {
    RowSink sink;
    Exec(f.plain, "BEGIN");
    Exec(f.plain,
         "DECLARE walk BINARY CURSOR FOR SELECT pos, data, k0 FROM " + f.table + " ORDER BY k0");
    for (;;) {
      const Reply r = Exec(f.plain, "FETCH 1000 FROM walk");
      const int rows = PQntuples(r.get());
      for (int i = 0; i < rows; ++i)
        sink.Take(PQgetvalue(r.get(), i, 1), std::size_t(PQgetlength(r.get(), i, 1)),
                  PQgetvalue(r.get(), i, 2), std::size_t(PQgetlength(r.get(), i, 2)));
      if (rows < 1000) break;
    }
    Exec(f.plain, "COMMIT");
    if (sink.rows != kRecords) state.SkipWithError("the cursor did not see every record");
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

// The report's reading: for each property a seek to its first unit (Get
// Greater or Equal on the property's code), then Get Next until the next
// property's units begin.
void BM_EngineReportPattern(benchmark::State& state) {
  EngineFile& f = *TheFile().engine;
  for (auto _ : state) {
    int n = 0;
    for (int property = 1; property <= kProperties; ++property) {
      const std::string first = KeyOf(property * kUnits);
      std::memcpy(f.key.data(), first.data(), 4);
      uint16_t length = 1536;
      int16_t st = f.rm->Call(vur::op::kGetGreaterOrEqual, f.block.data(), f.data.data(), &length,
                              f.key.data(), 4, 0);
      while (st == 0 && std::memcmp(f.key.data(), first.data(), 3) == 0) {
        ++n;
        length = 1536;
        st = f.rm->Call(vur::op::kGetNext, f.block.data(), f.data.data(), &length, f.key.data(), 4,
                        0);
      }
    }
    if (n != kProperties * kUnits) state.SkipWithError("the pattern did not see every unit");
    benchmark::DoNotOptimize(f.data);
  }
  state.SetItemsProcessed(state.iterations() * kProperties * kUnits);
}

// The same units by one query, its rows in one answer.
void BM_OneQueryForAllUnits(benchmark::State& state) {
  ServerFile& f = TheFile();
  const std::string first = KeyOf(kUnits);
  const std::string query = "SELECT pos, data, k0 FROM " + f.table + " WHERE k0 >= $1 ORDER BY k0";
  for (auto _ : state) {
    RowSink sink;
    const char* values[] = {first.data()};
    const int lengths[] = {4};
    const int formats[] = {1};
    const Reply r(PQexecParams(f.plain, query.c_str(), 1, nullptr, values, lengths, formats, 1),
                  &PQclear);
    const int rows = PQntuples(r.get());
    for (int i = 0; i < rows; ++i)
      sink.Take(PQgetvalue(r.get(), i, 1), std::size_t(PQgetlength(r.get(), i, 1)),
                PQgetvalue(r.get(), i, 2), std::size_t(PQgetlength(r.get(), i, 2)));
    if (sink.rows != kProperties * kUnits) state.SkipWithError("the query missed units");
  }
  state.SetItemsProcessed(state.iterations() * kProperties * kUnits);
}

BENCHMARK(BM_CopyBinaryWalkKey0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SingleRowWalkKey0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CursorWalkKey0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineWalkKey0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibpqPointSelect)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EngineGetEqual)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OneQueryForAllUnits)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineReportPattern)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints, after the figures, each measured one as a ratio to the fastest of
// its baselines in the same run (with repetitions, the fastest repetition
// of each: the one least disturbed on a shared machine).
class FastestBaselineReporter : public benchmark::ConsoleReporter {
 public:
  struct Ratio {
    std::string measured;
    std::vector<std::string> baselines;
    std::string target;
  };
  explicit FastestBaselineReporter(std::vector<Ratio> ratios) : ratios_(std::move(ratios)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      const std::string name = r.run_name.function_name;
      const double t = r.GetAdjustedRealTime();
      if (!times_.count(name) || t < times_[name]) times_[name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const Ratio& r : ratios_) {
      std::string fastest;
      for (const std::string& b : r.baselines)
        if (times_.count(b) && (fastest.empty() || times_[b] < times_[fastest])) fastest = b;
      if (times_.count(r.measured) && !fastest.empty())
        std::cout << r.measured << " / " << fastest << " = " << times_[r.measured] / times_[fastest]
                  << " (target at most " << r.target << ")\n";
    }
  }

 private:
  std::vector<Ratio> ratios_;
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (Connection().empty()) {
    std::cout << "server_bench: no server to measure: set VUR_PG_CONNINFO "
                 "(eval \"$(bash scripts/pg_cluster.sh start)\" starts a local one)\n";
    return 0;
  }
  FastestBaselineReporter reporter({
      {"BM_EngineWalkKey0",
       {"BM_CopyBinaryWalkKey0", "BM_SingleRowWalkKey0", "BM_CursorWalkKey0"},
       "1.3"},
      {"BM_EngineGetEqual", {"BM_LibpqPointSelect"}, "1.2"},
      {"BM_EngineReportPattern", {"BM_OneQueryForAllUnits"}, "1.5"},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
