#include "apps/vurdata/vurdata.h"

#include <charconv>
#include <deque>
#include <filesystem>
#include <ostream>

#include "apps/vurdata/data_file.h"
#include "apps/vurdata/dictionaries.h"
#include "apps/vurdata/export.h"
#include "apps/vurdata/fields.h"
#include "apps/vurdata/import.h"
#include "apps/vurdata/installation.h"
#include "apps/vurdata/module_files.h"

namespace vur::vurdata {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kErrorsShown = 50;

constexpr std::string_view kUsage =
    "usage:\n"
    "  vurdata init ROOT [--force]\n"
    "  vurdata import ROOT FinquesH|PropietH FILE.csv [--replace]\n"
    "  vurdata export ROOT FinquesH|PropietH FILE.csv|-\n"
    "  vurdata stat ROOT FinquesH|PropietH\n"
    "  vurdata sample ROOT [--properties N] [--units M] [--seed S]\n";

int Fail(ToolContext& context, const std::string& message) {
  context.err << "vurdata: " << message << "\n";
  return kExitUserError;
}

int FailAll(ToolContext& context, const std::vector<std::string>& errors) {
  for (std::size_t i = 0; i < errors.size() && i < kErrorsShown; ++i)
    context.err << "vurdata: " << errors[i] << "\n";
  if (errors.size() > kErrorsShown)
    context.err << "vurdata: ... and " << errors.size() - kErrorsShown << " more\n";
  return kExitUserError;
}

int UsageError(ToolContext& context, const std::string& message) {
  context.err << "vurdata: " << message << "\n" << kUsage;
  return kExitUserError;
}

// The host path of a suite file of the installation, or a message.
bool InstallationPath(const std::string& root, std::string_view suitePath, std::string& path,
                      std::string& error) {
  std::optional<std::string> found = InstallationFile(root, suitePath);
  if (!found) {
    error = root +
            ": the suite cannot name this folder (a character outside code page 850, or "
            "a backslash)";
    return false;
  }
  path = *found;
  return true;
}

// The data file of an existing installation.
bool DataFilePath(const std::string& root, const DataFileDictionary& dictionary, std::string& path,
                  std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    error = root + ": no installation here (vurdata init ROOT creates one)";
    return false;
  }
  return InstallationPath(root, "DADES\\" + std::string(dictionary.name) + ".dat", path, error);
}

bool KnownDictionary(ToolContext& context, const std::string& name, DataFileDictionary& out) {
  std::optional<DataFileDictionary> d = DictionaryByName(name);
  if (!d) {
    UsageError(context, "unknown data file \"" + name + "\": FinquesH or PropietH");
    return false;
  }
  out = *d;
  return true;
}

// A whole number in [low, high] from an option's value.
bool ParseCount(const std::string& text, int64_t low, int64_t high, int64_t& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value >= low && value <= high;
}

// The host path of the terminal folder in the suite's own notation.
std::string SuiteFolderText(const std::string& hostFolder) {
  std::string text = hostFolder;
  for (char& c : text)
    if (c == '/') c = '\\';
  if (text.empty() || text.back() != '\\') text += '\\';
  return text;
}

}  // namespace

int InitInstallation(ToolContext& context, const std::string& root, bool force) {
  std::string error;
  std::error_code ec;
  if (!InstallationFile(root, "")) {
    std::string ignored;
    InstallationPath(root, "", ignored, error);
    return Fail(context, error);
  }
  const DataFileDictionary dictionaries[] = {PropertyDictionary(), OwnerDictionary()};
  auto path = [&](std::string_view suitePath) { return *InstallationFile(root, suitePath); };

  bool dataComplete = true;
  for (const auto& d : dictionaries)
    dataComplete = dataComplete && fs::exists(path("DADES\\" + std::string(d.name) + ".dat"), ec);
  if (dataComplete && !force)
    return Fail(context, root +
                             ": already an installation with its data files; nothing changed "
                             "(--force rewrites the settings templates and dictionaries, never "
                             "the data)");

  for (std::string_view folder : {"", "ddf", "DADES", "TMP"}) {
    const std::string p = path(folder);
    fs::create_directories(p, ec);
    if (ec || !fs::is_directory(p, ec))
      return Fail(context, p + ": the folder cannot be created (" +
                               (ec ? ec.message() : "a file is in the way") + ")");
  }

  std::string terminalFolder = fs::absolute(fs::path(path("TMP")), ec).lexically_normal().string();
  struct Template {
    std::string_view suitePath;
    std::string bytes;
  };
  std::vector<Template> templates = {
      {"Orvo.ini", SuiteSettingsText()},
      {"INSTAL.TXT", InstallationRecordText()},
      {"TMP\\Sessio.ini", SessionSettingsText(SuiteFolderText(terminalFolder))},
      {"TMP\\OrvoTerm.ini", TerminalSettingsText(context.today)},
      {"ddf\\FinquesH.xdf", DictionaryFileBytes(dictionaries[0])},
      {"ddf\\PropietH.xdf", DictionaryFileBytes(dictionaries[1])},
  };
  for (const Template& t : templates) {
    const std::string p = path(t.suitePath);
    if (fs::exists(p, ec) && !force) {
      context.out << "kept    " << p << "\n";
      continue;
    }
    if (!WriteFileBytes(p, t.bytes, error)) return Fail(context, error);
    context.out << "written " << p << "\n";
  }

  for (const auto& d : dictionaries) {
    const std::string p = path("DADES\\" + std::string(d.name) + ".dat");
    if (fs::exists(p, ec)) {
      context.out << "kept    " << p << "\n";
      continue;
    }
    int16_t s = CreateDataFile(context.engine, p, CreationSpecification(d));
    if (s != status::kSuccess)
      return Fail(context,
                  p + ": the data file cannot be created (status " + std::to_string(s) + ")");
    context.out << "created " << p << "\n";
  }

  error = InstallModuleFiles(root, force);
  if (!error.empty()) return Fail(context, error);
  return kExitSuccess;
}

int ImportCsv(ToolContext& context, const std::string& root, const std::string& fileName,
              const std::string& csvPath, bool replace) {
  DataFileDictionary dictionary;
  if (!KnownDictionary(context, fileName, dictionary)) return kExitUserError;
  std::string dataPath, error, csv;
  if (!DataFilePath(root, dictionary, dataPath, error)) return Fail(context, error);
  if (!ReadFileBytes(csvPath, csv, error)) return Fail(context, error);

  StagedRows staged = StageCsvRows(dictionary, csv);
  if (!staged.errors.empty()) {
    staged.errors.push_back(csvPath + ": nothing was written");
    return FailAll(context, staged.errors);
  }
  StagedImport import(context.engine, dictionary);
  std::vector<std::string> errors;
  if (!import.Prepare(dataPath, ReadDataOwnerName(root), std::move(staged.rows), replace, errors)) {
    errors.push_back(csvPath + ": nothing was written");
    return FailAll(context, errors);
  }
  if (!import.Commit(errors)) return FailAll(context, errors);
  context.out << dictionary.name << ": " << import.Inserted() << " added, " << import.Replaced()
              << " replaced\n";
  return kExitSuccess;
}

int ExportCsv(ToolContext& context, const std::string& root, const std::string& fileName,
              const std::string& csvPath) {
  DataFileDictionary dictionary;
  if (!KnownDictionary(context, fileName, dictionary)) return kExitUserError;
  std::string dataPath, error, csv;
  if (!DataFilePath(root, dictionary, dataPath, error)) return Fail(context, error);
  if (!ExportRows(context.engine, dataPath, ReadDataOwnerName(root), dictionary, csv, error))
    return Fail(context, error);
  if (csvPath == "-") {
    context.out << csv;
    return kExitSuccess;
  }
  if (!WriteFileBytes(csvPath, csv, error)) return Fail(context, error);
  return kExitSuccess;
}

int ShowStat(ToolContext& context, const std::string& root, const std::string& fileName) {
  DataFileDictionary dictionary;
  if (!KnownDictionary(context, fileName, dictionary)) return kExitUserError;
  std::string dataPath, error, buffer;
  if (!DataFilePath(root, dictionary, dataPath, error)) return Fail(context, error);
  OpenedFile file(context.engine);
  if (int16_t s = file.Open(dataPath, ReadDataOwnerName(root), kOpenReadOnly))
    return Fail(context, OpenFailure(dataPath, s));
  FileStat stat;
  if (int16_t s = file.Stat(buffer))
    return Fail(context, dataPath + ": the record manager cannot describe the file (status " +
                             std::to_string(s) + ")");
  if (!ParseFileStat(buffer, stat))
    return Fail(context, dataPath + ": the record manager gave a description cut short");
  context.out << dataPath << "\n" << DescribeFileStat(stat);
  return kExitSuccess;
}

int FillSample(ToolContext& context, const std::string& root, const SampleOptions& options) {
  SampleData data = GenerateSample(options);
  const DataFileDictionary dictionaries[] = {PropertyDictionary(), OwnerDictionary()};
  const std::string* texts[] = {&data.propertiesCsv, &data.ownersCsv};
  std::deque<StagedImport> imports;  // they hold open files: never moved
  std::vector<std::string> errors;
  const std::string owner = ReadDataOwnerName(root);
  for (int i = 0; i < 2; ++i) {
    std::string dataPath, error;
    if (!DataFilePath(root, dictionaries[i], dataPath, error)) return Fail(context, error);
    StagedRows staged = StageCsvRows(dictionaries[i], *texts[i]);
    if (!staged.errors.empty()) return FailAll(context, staged.errors);
    imports.emplace_back(context.engine, dictionaries[i]);
    if (!imports.back().Prepare(dataPath, owner, std::move(staged.rows), false, errors)) {
      errors.push_back("the sample needs property codes 1 to " +
                       std::to_string(options.properties) + " free; nothing was written");
      return FailAll(context, errors);
    }
  }
  if (!imports[0].Commit(errors)) return FailAll(context, errors);
  if (!imports[1].Commit(errors)) {
    imports[0].Undo(errors);
    return FailAll(context, errors);
  }
  context.out << "sample: " << imports[0].Inserted() << " properties, " << imports[1].Inserted()
              << " units\n";
  return kExitSuccess;
}

int RunVurdata(ToolContext& context, const std::vector<std::string>& args) {
  if (args.empty()) return UsageError(context, "a command is needed");
  const std::string& command = args[0];
  std::vector<std::string> positional;
  bool force = false, replace = false;
  SampleOptions sample;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](int64_t low, int64_t high, int64_t& out) {
      if (i + 1 >= args.size() || !ParseCount(args[i + 1], low, high, out)) return false;
      ++i;
      return true;
    };
    int64_t n = 0;
    if (a == "--force" && command == "init") {
      force = true;
    } else if (a == "--replace" && command == "import") {
      replace = true;
    } else if (a == "--properties" && command == "sample") {
      if (!value(1, 9999, n)) return UsageError(context, "--properties takes 1 to 9999");
      sample.properties = static_cast<int32_t>(n);
    } else if (a == "--units" && command == "sample") {
      if (!value(1, 9999, n)) return UsageError(context, "--units takes 1 to 9999");
      sample.units = static_cast<int32_t>(n);
    } else if (a == "--seed" && command == "sample") {
      if (!value(0, INT64_MAX, n)) return UsageError(context, "--seed takes a whole number");
      sample.seed = static_cast<uint64_t>(n);
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return UsageError(context, "unknown option " + a + " for " + command);
    } else {
      positional.push_back(a);
    }
  }

  auto expect = [&](std::size_t count) { return positional.size() == count; };
  if (command == "init" && expect(1)) return InitInstallation(context, positional[0], force);
  if (command == "import" && expect(3))
    return ImportCsv(context, positional[0], positional[1], positional[2], replace);
  if (command == "export" && expect(3))
    return ExportCsv(context, positional[0], positional[1], positional[2]);
  if (command == "stat" && expect(2)) return ShowStat(context, positional[0], positional[1]);
  if (command == "sample" && expect(1)) return FillSample(context, positional[0], sample);
  if (command == "init" || command == "import" || command == "export" || command == "stat" ||
      command == "sample")
    return UsageError(context, "wrong arguments for " + command);
  return UsageError(context, "unknown command " + command);
}

}  // namespace vur::vurdata
