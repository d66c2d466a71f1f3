// Opening the property lookup and paging down ten pages over property files
// of 1,000, 10,000 and 100,000 records. Lines are made only as the pages
// need them, so the engine calls per run, and the time, must not grow with
// the file: the counters give the calls that reach the record manager.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "tests/browse/browse_rig.h"

namespace {

using vur::browse_test::BrowseRig;

constexpr int kPagesDown = 10;

// One installation per size, built on first use and kept for the whole run.
BrowseRig& RigFor(int records) {
  static std::map<int, std::unique_ptr<BrowseRig>> rigs;
  auto& rig = rigs[records];
  if (!rig) {
    rig = std::make_unique<BrowseRig>("bench_" + std::to_string(records),
                                      /*duplicateCodes=*/true);
    rig->Define({vur::browse_test::PropertyLookup()});
    if (rig->OpenPropertyFile() != 0) throw std::runtime_error("property file did not open");
    rig->InsertNumbered(records);
  }
  return *rig;
}

void BM_OpenAndPageDown(benchmark::State& state) {
  BrowseRig& rig = RigFor(int(state.range(0)));
  rig.counter.Clear();
  int64_t runs = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPagesDown; ++i) rig.console.PushKey(vur::key::kPgDn);
    rig.console.PushKey(vur::key::kEsc);
    benchmark::DoNotOptimize(rig.Run());
    ++runs;
  }
  using benchmark::Counter;
  const auto perRun = [&](int64_t n) { return Counter(double(n) / double(runs)); };
  state.counters["engine_calls"] = perRun(rig.counter.total);
  state.counters["get_next"] = perRun(rig.counter.counts[vur::op::kGetNext]);
  state.counters["get_position"] = perRun(rig.counter.counts[vur::op::kGetPosition]);
  state.counters["stat"] = perRun(rig.counter.counts[vur::op::kStat]);
  state.counters["lines"] = Counter(double((kPagesDown + 1) * 14));
}
BENCHMARK(BM_OpenAndPageDown)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
