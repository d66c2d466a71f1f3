// Loading CSV files into the data files, all or nothing. A first pass reads
// every row and checks it against the data files (nothing is written while a
// single row is wrong); a second pass reads the file again and writes, inside
// one write run that is taken back whole if the engine refuses anything.
// Both passes hold one row at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/vurdata/csv.h"
#include "apps/vurdata/dictionaries.h"
#include "apps/vurdata/tool.h"

namespace vur::vurdata {

// A CSV file to read, or a text held in memory (the sample's data).
struct CsvInput {
  std::string name;  // the path as given, for messages
  std::string path;  // empty for a text in memory
  std::string text;
  TextEncoding encoding = TextEncoding::kUtf8;
  bool byteOrderMark = false;
  char separator = ',';
};

// Opens the input from its start. A folder, a file that is not a plain one
// (a pipe cannot be read twice) or one that cannot be opened gives null and
// a problem.
std::unique_ptr<ByteSource> OpenInput(const CsvInput& input, std::optional<Message>& problem);
// Finds the input's encoding and, from its header, its separator.
std::optional<Message> InspectInput(CsvInput& input, const std::vector<std::string>& header);

struct ImportRequest {
  struct File {
    DataFileDictionary dictionary;
    CsvInput input;
  };
  std::vector<File> files;  // at most one of each data file
  bool replace = false;     // existing keys are updated
  bool sync = false;        // and units of the CSV's properties that it leaves out removed
  bool dryRun = false;      // every change listed, none made
  bool round = false;       // values past 4 decimals rounded half away from zero
  bool quiet = false;       // no line about how each file was read
};

// Runs the whole import; returns the exit code.
int RunImport(const Tool& tool, const std::string& root, ImportRequest request);

}  // namespace vur::vurdata
