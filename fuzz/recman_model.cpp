// The record manager against its model, the fuzz input choosing the layout
// and every operation: any disagreement in a status, a record, a key value
// or a buffer stops the run with the calls that led to it.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "fuzz/model_choices.h"
#include "recman/record_manager.h"
#include "tests/recman/engine_model.h"

namespace {

using vur::fuzzing::InputChoices;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  InputChoices choices(input);
  const vur::model::Layout layout =
      choices.OneIn(4) ? vur::model::ShowcaseLayout() : vur::model::RandomLayout(choices);
  // A folder of the process's own: the files of a folder share one database.
  static const std::string path = [] {
    const auto folder =
        vur::model::ScratchRoot() / ("vur-fuzz-model-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(
          vur::model::ScratchRoot() / ("vur-fuzz-model-" + std::to_string(::getpid())), ignored);
    });
    return (folder / "Model.dat").string();
  }();
  std::optional<std::string> failure;
  {
    vur::model::ModelRun run(
        path, layout, [] { return vur::NewRecordManager(); },
        {.secondHandle = true, .onDeletedRecords = true, .transactions = true});
    failure = run.Run(choices, 150);
  }  // the file removed
  if (failure) {
    std::fprintf(stderr, "%s\n", failure->c_str());
    std::abort();
  }
  return 0;
}
