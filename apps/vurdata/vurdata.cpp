/*
 * Parses a vurdata command line and hands it to the command's runner. RunVurdata sorts the
 * arguments into positional ones, flags and valued options by the table from Commands. It then
 * picks the message language from the named installation or VURROOT, checks argument counts and
 * data file names, clears stale temporaries and dispatches. Export, Sample and InitInstallation
 * are runners kept here. Parse errors are held until the language is known, so they are reported
 * in it.
 */
#include "apps/vurdata/vurdata.h"

#include <charconv>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <sstream>

#include "apps/vurdata/check.h"
#include "apps/vurdata/data_file.h"
#include "apps/vurdata/data_store.h"
#include "apps/vurdata/dictionaries.h"
#include "apps/vurdata/export.h"
#include "apps/vurdata/fields.h"
#include "apps/vurdata/import.h"
#include "apps/vurdata/installation.h"
#include "apps/vurdata/migrate.h"
#include "apps/vurdata/module_files.h"
#include "apps/vurdata/removal.h"
#include "apps/vurdata/sample.h"
#include "apps/vurdata/settings.h"
#include "apps/vurdata/terminal.h"
#include "platform/cp850.h"
#include "platform/private_file.h"
#include "platform/temporary_files.h"

namespace vur::vurdata {
namespace {

namespace fs = std::filesystem;

// One entry of the command table. least and most bound the positional arguments, ROOT included.
// flags lists options taken alone, and valued lists those that consume the next argument. Any
// other "--" word is an unknown option for this command.
struct Command {
  std::string_view name;
  std::size_t least, most;  // positional arguments
  std::string_view syntax;
  Msg description;
  std::set<std::string_view> flags;
  std::set<std::string_view> valued;
};

// Built once on first call, in the order ShowUsage lists the commands. firm takes 1 to 9
// positionals: ROOT plus up to eight record lines.
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"init",
       1,
       1,
       "vurdata init ROOT [--force] [--server CONNECTION [--schema NAME]]",
       Msg::kHelpInit,
       {"--force"},
       {"--server", "--schema"}},
      {"import",
       3,
       5,
       "vurdata import ROOT FinquesH|PropietH FILE.csv [FinquesH|PropietH FILE.csv] "
       "[--replace|--sync] [--dry-run] [--round]",
       Msg::kHelpImport,
       {"--replace", "--sync", "--dry-run", "--round"},
       {}},
      {"export",
       3,
       3,
       "vurdata export ROOT FinquesH|PropietH FILE.csv|- [--separator ,|;|tab] "
       "[--decimal-comma|--decimal-point]\n"
       "      [--encoding utf-8-bom|utf-8|windows-1252]",
       Msg::kHelpExport,
       {"--decimal-comma", "--decimal-point"},
       {"--separator", "--encoding"}},
      {"stat", 2, 2, "vurdata stat ROOT FinquesH|PropietH", Msg::kHelpStat, {}, {}},
      {"check", 1, 1, "vurdata check ROOT [--tolerance T]", Msg::kHelpCheck, {}, {"--tolerance"}},
      {"delete",
       2,
       2,
       "vurdata delete ROOT PropietH --property P [--unit U] [--dry-run]\n"
       "  vurdata delete ROOT FinquesH --property P [--with-units] [--dry-run]",
       Msg::kHelpDelete,
       {"--with-units", "--dry-run"},
       {"--property", "--unit"}},
      {"sample",
       1,
       1,
       "vurdata sample ROOT [--properties N] [--units M] [--seed S]",
       Msg::kHelpSample,
       {},
       {"--properties", "--units", "--seed"}},
      {"firm", 1, 9, "vurdata firm ROOT [\"LINE 1\" [\"LINE 2\" ...]]", Msg::kHelpFirm, {}, {}},
      {"settings",
       1,
       1,
       "vurdata settings ROOT [--language CAT|SPA|GLG|OCI] [--decimal C] [--thousands C]\n"
       "      [--date-separator C] [--date-order DMA|MDA|AMD] [--output DEVICE]",
       Msg::kHelpSettings,
       {},
       {"--language", "--decimal", "--thousands", "--date-separator", "--date-order", "--output"}},
      {"migrate",
       1,
       1,
       "vurdata migrate ROOT --to-server CONNECTION [--schema NAME] [--force]\n"
       "  vurdata migrate ROOT --to-local [--force]",
       Msg::kHelpMigrate,
       {"--to-local", "--force"},
       {"--to-server", "--schema"}},
      {"terminal",
       2,
       2,
       "vurdata terminal ROOT DIR [--language CAT|SPA|GLG|OCI]",
       Msg::kHelpTerminal,
       {},
       {"--language"}},
  };
  return commands;
}

const Command* FindCommand(std::string_view name) {
  for (const Command& c : Commands())
    if (c.name == name) return &c;
  return nullptr;
}

// With only set, shows just that command's syntax and description and leaves out the closing
// pointer to more help.
void ShowUsage(const Tool& tool, std::ostream& out, const Command* only) {
  out << tool.Text(Say(Msg::kUsage)) << "\n";
  for (const Command& c : Commands()) {
    if (only && only != &c) continue;
    out << "  " << c.syntax << "\n      " << tool.Text(Say(c.description)) << "\n";
  }
  if (!only) out << tool.Text(Say(Msg::kHelpMore)) << "\n";
}

// Writes the reason first, then the usage of the command at fault, or of every command when it is
// null.
int UsageError(const Tool& tool, const Message& message, const Command* command) {
  tool.context.err << "vurdata: " << tool.Text(message) << "\n";
  ShowUsage(tool, tool.context.err, command);
  return kExitUserError;
}

// A whole number in [low, high].
bool ParseCount(const std::string& text, int64_t low, int64_t high, int64_t& value) {
  // from_chars must consume the whole text, so "12x", " 12", "+5" and "" all fail. With bounds 1
  // to 999, "999" passes and "1000" fails.
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value >= low && value <= high;
}

// The parse of one command line. When help is set, only usage is shown and every other check is
// skipped.
struct Parsed {
  const Command* command = nullptr;
  std::vector<std::string> positional;
  std::set<std::string> flags;
  std::map<std::string, std::string> values;
  bool help = false;
};

int Export(const Tool& tool, const Parsed& p, const DataFileDictionary& dictionary) {
  const std::string& root = p.positional[0];
  ExportFormat format;
  // The decimal mark starts as the installation's; any value other than '.' means a comma. The
  // flags then override it, and --decimal-point wins if both are given. The separator follows the
  // mark: a comma gives ';' and a point gives ','. --separator can still override it.
  format.decimalMark = InstallationDecimalMark(root) == '.' ? '.' : ',';
  if (p.flags.count("--decimal-comma")) format.decimalMark = ',';
  if (p.flags.count("--decimal-point")) format.decimalMark = '.';
  format.separator = format.decimalMark == ',' ? ';' : ',';
  if (auto it = p.values.find("--separator"); it != p.values.end()) {
    const std::string& s = it->second;
    if (s == "," || s == ";")
      format.separator = s[0];
    else if (s == "tab" || s == "\t" || s == "\\t")
      format.separator = '\t';
    else
      return UsageError(tool, Say(Msg::kBadSeparator, {s}), p.command);
  }
  if (auto it = p.values.find("--encoding"); it != p.values.end()) {
    // Encoding names compare in lowercase, so "UTF-8-BOM" is accepted. The error message quotes
    // the name as it was given.
    std::string e = it->second;
    for (char& c : e)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (e == "utf-8-bom") {
      format.encoding = TextEncoding::kUtf8;
      format.byteOrderMark = true;
    } else if (e == "utf-8") {
      format.encoding = TextEncoding::kUtf8;
      format.byteOrderMark = false;
    } else if (e == "windows-1252") {
      format.encoding = TextEncoding::kWindows1252;
    } else {
      return UsageError(tool, Say(Msg::kBadEncoding, {it->second}), p.command);
    }
  }
  std::error_code ec;
  // Options are checked before the installation, so a bad --separator is reported even when the
  // root is missing.
  if (!fs::is_directory(root, ec)) return tool.Fail(Say(Msg::kNoInstallation, {root}));
  const std::optional<std::string> dataPath =
      InstallationFile(root, "DADES\\" + std::string(dictionary.name) + ".dat");
  if (!dataPath) return tool.Fail(Say(Msg::kUnnameableRoot, {root}));
  const std::string owner = ReadDataOwnerName(root);
  if (std::optional<Message> bad = CheckOwnerName(owner)) return tool.Fail(*bad);

  const std::string& target = p.positional[2];
  // "-" writes rows straight to the output stream; the callback returns false once the stream
  // fails.
  if (target == "-") {
    std::optional<Message> bad = ExportRows(
        tool.context.engine, *dataPath, owner, dictionary, format, [&](std::string_view piece) {
          return bool(tool.context.out.write(piece.data(), std::streamsize(piece.size())));
        });
    return bad ? tool.Fail(*bad) : kExitSuccess;
  }
  // Exports hold names and tax ids: readable by their user only, never
  // written through a link planted in their place, and only put in place
  // when complete. One a killed run left half written goes first.
  const fs::path targetPath = fs::absolute(target, ec);
  RemoveStaleTemporaries(targetPath.parent_path().string(), targetPath.filename().string());
  ReplacingFile file(target);
  std::optional<Message> bad =
      ExportRows(tool.context.engine, *dataPath, owner, dictionary, format,
                 [&](std::string_view piece) { return file.Write(piece); });
  // Commit is tried only when both the file and ExportRows succeeded. If ExportRows failed while
  // the file stayed fine, nothing is committed, so the old target stays; its error is printed,
  // then kExportKeptOld.
  if (!file.ok() || (!bad && !file.Commit()))
    return tool.Fail(Say(Msg::kCannotWriteFile, {target}, {SystemError(file.error())}));
  if (bad) {
    tool.context.err << "vurdata: " << tool.Text(*bad) << "\n";
    return tool.Fail(Say(Msg::kExportKeptOld, {target}));
  }
  return kExitSuccess;
}

int Sample(const Tool& tool, const Parsed& p) {
  SampleOptions options;
  // Each option is parsed into n before its field is set, and an absent option leaves the
  // SampleOptions default. --seed accepts 0 up to INT64_MAX.
  int64_t n = 0;
  if (auto it = p.values.find("--properties"); it != p.values.end()) {
    if (!ParseCount(it->second, kLowestCode, kHighestCode, n))
      return UsageError(tool, Say(Msg::kOptionRange, {"--properties", "1", "999"}), p.command);
    options.properties = static_cast<int32_t>(n);
  }
  if (auto it = p.values.find("--units"); it != p.values.end()) {
    if (!ParseCount(it->second, kLowestCode, kHighestCode, n))
      return UsageError(tool, Say(Msg::kOptionRange, {"--units", "1", "999"}), p.command);
    options.units = static_cast<int32_t>(n);
  }
  if (auto it = p.values.find("--seed"); it != p.values.end()) {
    if (!ParseCount(it->second, 0, INT64_MAX, n))
      return UsageError(tool, Say(Msg::kOptionWholeNumber, {"--seed"}), p.command);
    options.seed = static_cast<uint64_t>(n);
  }
  const SampleData data = GenerateSample(options);
  ImportRequest request;
  request.quiet = true;
  request.files.push_back({PropertyDictionary(), {"FinquesH", "", data.propertiesCsv}});
  request.files.push_back({OwnerDictionary(), {"PropietH", "", data.ownersCsv}});
  std::ostringstream said;
  // The import runs on a copy of the context whose output goes into a string that is never shown.
  // Its errors still reach the real error stream.
  ToolContext quiet{tool.context.engine, said, tool.context.err, tool.context.today,
                    tool.context.env};  // what each file got is said once, below
  const Tool inner{quiet, tool.messages};
  // Any failed import is reported as a lack of free codes. On success, 20 properties with 5 units
  // each report 20 and 100.
  if (RunImport(inner, p.positional[0], std::move(request)) != kExitSuccess)
    return tool.Fail(Say(Msg::kSampleNeedsFreeCodes, {std::to_string(options.properties)}));
  tool.Tell(Say(Msg::kSampleMade, {std::to_string(options.properties),
                                   std::to_string(options.properties * options.units)}));
  return kExitSuccess;
}

// Whether a data file is at path on the engine's store: anything there but
// "no such file" counts, so that init never makes a file over it.
bool DataFileThere(RecordManager& engine, const std::string& path) {
  // The probe opens read-only and is closed when OpenedFile goes out of scope.
  OpenedFile file(engine);
  return file.Open(path, "", kOpenReadOnly) != status::kFileNotFound;
}

// A new installation's Orvo.ini, naming its server when it has one.
std::string SuiteSettingsFor(const InstallationStore& store) {
  // Without a server the template is returned as it is. With one, Servidor and then Esquema are
  // set under Dades.
  std::string text = SuiteSettingsText();
  if (!store.OnServer()) return text;
  text = WithSetting(text, "Dades", "Servidor", Utf8ToCp850Lossy(store.server.connection));
  return WithSetting(text, "Dades", "Esquema", store.server.schema);
}

}  // namespace

// With 130 problems of which 100 are kept, prints the 100 lines and then one line saying 30 more.
int Tool::FailAll(const std::vector<std::string>& lines, std::size_t total) const {
  for (const std::string& line : lines) context.err << "vurdata: " << line << "\n";
  if (total > lines.size())
    context.err << "vurdata: " << Text(Say(Msg::kAndMore, {std::to_string(total - lines.size())}))
                << "\n";
  return kExitUserError;
}

// The order matters. The store is chosen and put in use before data files are probed. Folders and
// settings files come before the data files, and module files come last. A root that cannot be
// named as a suite path is refused before anything is touched.
int InitInstallation(const Tool& tool, const std::string& root, bool force,
                     const std::optional<ServerRequest>& server) {
  std::error_code ec;
  if (!InstallationFile(root, "")) return tool.Fail(Say(Msg::kUnnameableRoot, {root}));
  const DataFileDictionary dictionaries[] = {PropertyDictionary(), OwnerDictionary()};
  auto path = [&](std::string_view suitePath) { return *InstallationFile(root, suitePath); };

  // Where the data go: the store the installation's settings already name,
  // or the server asked for, never both.
  InstallationStore store;
  if (std::optional<Message> bad = ReadInstallationStore(root, store)) return tool.Fail(*bad);
  if (server) {
    InstallationStore asked;
    if (std::optional<Message> bad =
            ServerStoreFor(root, server->connection, server->schema, asked))
      return tool.Fail(*bad);
    // A server asked for must match the one already named, in connection and schema both. A local
    // installation may move to a server only while none of its data files exists; any probe status
    // except not-found counts as present.
    if (store.OnServer() && (store.server.connection != asked.server.connection ||
                             store.server.schema != asked.server.schema))
      return tool.Fail(Say(Msg::kAlreadyOnServer, {root, store.host}));
    // Data files of its own, whatever the record manager keeps them in.
    if (!store.OnServer())
      for (const std::string& file : InstallationDataFiles(root)) {
        OpenedFile probe(tool.context.engine);
        if (probe.Open(file, "", kOpenReadOnly) != status::kFileNotFound)
          return tool.Fail(Say(Msg::kLocalDataPresent, {root}));
      }
    store = asked;
  }
  if (std::optional<Message> bad = UseStore(tool.context.engine, store)) return tool.Fail(*bad);

  // Init refuses only when both data files exist. If one is missing, init goes on without --force
  // to complete it.
  bool dataComplete = true;
  for (const auto& d : dictionaries)
    dataComplete = dataComplete && DataFileThere(tool.context.engine,
                                                 path("DADES\\" + std::string(d.name) + ".dat"));
  if (dataComplete && !force) return tool.Fail(Say(Msg::kAlreadyInstallation, {root}));

  // The empty suite path is the root itself, so it is made first.
  for (std::string_view folder : {"", "ddf", "DADES", "TMP"}) {
    // An installation on a server keeps nothing under DADES.
    if (store.OnServer() && folder == "DADES") continue;
    const std::string p = path(folder);
    fs::create_directories(p, ec);
    if (ec || !fs::is_directory(p, ec))
      return tool.Fail(Say(Msg::kFolderNotCreated, {p},
                           {ec ? SystemError(ec.value()) : Say(Msg::kFileInTheWay)}));
  }

  // Sessio.ini in TMP names TMP's absolute, normalized path.
  const std::string terminalFolder =
      fs::absolute(fs::path(path("TMP")), ec).lexically_normal().string();
  struct Template {
    std::string_view suitePath;
    std::string bytes;
    bool shipped;  // rewritten by --force; settings never are
    bool work;     // the terminal's own: readable by its user alone
  };
  const std::vector<Template> templates = {
      {"Orvo.ini", SuiteSettingsFor(store), false, false},
      {"INSTAL.TXT", InstallationRecordText(), false, false},
      {"TMP\\Sessio.ini", SessionSettingsText(SuiteFolderText(terminalFolder)), false, true},
      {"TMP\\OrvoTerm.ini", TerminalSettingsText(tool.context.today), false, true},
      {"ddf\\FinquesH.xdf", DictionaryFileBytes(dictionaries[0]), true, false},
      {"ddf\\PropietH.xdf", DictionaryFileBytes(dictionaries[1]), true, false},
  };
  for (const Template& t : templates) {
    const std::string p = path(t.suitePath);
    // Existing files are kept, except the shipped dictionaries under --force. Settings, the record
    // and the work files are never overwritten. The one exception is Orvo.ini: when --server is
    // given and the file names another store, only its store setting is rewritten.
    if (fs::exists(p, ec) && !(force && t.shipped)) {
      // An installation that had none gets its server's setting.
      if (server && t.suitePath == "Orvo.ini") {
        InstallationStore named;
        if (std::optional<Message> bad = ReadInstallationStore(root, named)) return tool.Fail(*bad);
        if (named.server.connection != store.server.connection ||
            named.server.schema != store.server.schema) {
          if (std::optional<Message> bad = WriteStoreSetting(root, store)) return tool.Fail(*bad);
          tool.Tell(Say(Msg::kWritten, {p}));
          continue;
        }
      }
      tool.Tell(Say(Msg::kKept, {p}));
      continue;
    }
    // Work files get user-only access; the others take the installation's mode and group.
    if (int e = t.work ? ReplaceWorkFile(p, t.bytes) : ReplaceInstallationFile(p, t.bytes))
      return tool.Fail(Say(Msg::kCannotWriteFile, {p}, {SystemError(e)}));
    tool.Tell(Say(Msg::kWritten, {p}));
  }

  for (const auto& d : dictionaries) {
    const std::string p = path("DADES\\" + std::string(d.name) + ".dat");
    const int16_t s = CreateDataFile(tool.context.engine, p, CreationLayoutOf(d));
    // An existing data file is kept, with or without --force. Any other failure is first checked
    // for a lost server, then reported with its status number.
    if (s == status::kFileExists) {
      tool.Tell(Say(Msg::kKept, {p}));
      continue;
    }
    if (std::optional<Message> gone =
            ServerFailure(store, s, tool.context.engine.DataServerTrouble()))
      return tool.Fail(*gone);
    if (s != status::kSuccess)
      return tool.Fail(Say(Msg::kDataFileNotCreated, {p, std::to_string(s)}));
    tool.Tell(Say(Msg::kCreated, {p}));
  }

  if (std::optional<Message> bad = InstallModuleFiles(root, force)) return tool.Fail(*bad);
  return kExitSuccess;
}

int InitInstallation(const Tool& tool, const std::string& root, bool force) {
  return InitInstallation(tool, root, force, std::nullopt);
}

// Runs through the full command line, so the language, stale temporaries and store are handled as
// for a typed init.
int InitInstallation(ToolContext& context, const std::string& root, bool force) {
  std::vector<std::string> args = {"init", root};
  if (force) args.emplace_back("--force");
  return RunVurdata(context, args);
}

int ImportCsv(ToolContext& context, const std::string& root, const std::string& fileName,
              const std::string& csvPath, bool replace) {
  std::vector<std::string> args = {"import", root, fileName, csvPath};
  if (replace) args.emplace_back("--replace");
  return RunVurdata(context, args);
}

int RunVurdata(ToolContext& context, const std::vector<std::string>& args) {
  Parsed p;
  // "help", "--help" or "-h" as the first word asks for usage of the command named next, or of all
  // commands. So "vurdata help import" shows only import, and any further words are ignored.
  std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
  if (!args.empty()) p.command = FindCommand(args[0]);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
    p.help = true;
    if (!rest.empty()) p.command = FindCommand(rest[0]);
    rest.clear();
  }
  std::optional<Message> bad;
  // Parsing goes on after an error, but only the first error is kept. A valued option takes the
  // next word even if that starts with "--". Any "--" word is unknown when the command itself is
  // unknown.
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string& a = rest[i];
    if (a == "--help" || a == "-h") {
      p.help = true;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      if (p.command && p.command->flags.count(a)) {
        p.flags.insert(a);
      } else if (p.command && p.command->valued.count(a)) {
        if (i + 1 >= rest.size()) {
          if (!bad) bad = Say(Msg::kOptionNeedsValue, {a});
        } else {
          p.values[a] = rest[++i];
        }
      } else if (!bad) {
        bad = Say(Msg::kUnknownOption, {a, p.command ? std::string(p.command->name) : args[0]});
      }
    } else {
      p.positional.push_back(a);
    }
  }

  // The language: the installation the command names, or VURROOT's.
  const MemoryEnvironment none;
  const Environment& env = context.env ? *context.env : none;
  // The language comes from ROOT when a known command names one, otherwise from VURROOT.
  std::string root = p.positional.empty() ? std::string() : p.positional[0];
  if (root.empty() || !p.command) root = Cp850ToUtf8(env.Get("VURROOT"));
  const Tool tool{context, Messages::For(root, env)};

  if (p.help) {
    ShowUsage(tool, context.out, p.command);
    return kExitSuccess;
  }
  if (args.empty()) return UsageError(tool, Say(Msg::kCommandNeeded), nullptr);
  if (!p.command) return UsageError(tool, Say(Msg::kUnknownCommand, {args[0]}), nullptr);
  if (bad) return UsageError(tool, *bad, p.command);
  const Command& c = *p.command;
  // import needs ROOT plus pairs of name and CSV, so only 3 or 5 positionals pass. An even count
  // means a name without its file.
  if (p.positional.size() < c.least || p.positional.size() > c.most ||
      (c.name == "import" && p.positional.size() % 2 == 0))
    return UsageError(tool, Say(Msg::kWrongArguments, {std::string(c.name)}), p.command);

  // Data files named by the command, in any letter case.
  std::vector<DataFileDictionary> named;
  // In "import R FinquesH a.csv PropietH b.csv" the names sit at 1 and 3. export, stat and delete
  // name their file at 1.
  for (std::size_t i = 1; i < p.positional.size(); ++i) {
    const bool isName = (c.name == "import" && i % 2 == 1) ||
                        ((c.name == "export" || c.name == "stat" || c.name == "delete") && i == 1);
    if (!isName) continue;
    std::optional<DataFileDictionary> d = DictionaryByName(p.positional[i]);
    if (!d) return UsageError(tool, Say(Msg::kUnknownDataFile, {p.positional[i]}), p.command);
    named.push_back(*d);
  }
  const std::string& target = p.positional[0];
  // Settings that are there but cannot be read are never taken as empty.
  if (const std::optional<std::string>& unreadable = tool.messages.UnreadableSettings())
    return tool.Fail(Say(Msg::kCannotReadFile, {*unreadable}));
  // What runs of vurdata or the module that died left beside the
  // installation's files (and the terminal folder's) goes first.
  RemoveStaleInstallationTemporaries(target);
  if (c.name == "terminal") {
    TerminalRequest request{p.positional[1], std::nullopt};
    if (auto it = p.values.find("--language"); it != p.values.end()) request.language = it->second;
    // The terminal's own folder is cleared of leftovers too, and the store is never read for it.
    RemoveStaleTemporaries(request.folder);
    return RunTerminal(tool, target, request);
  }

  if (c.name == "init") {
    std::optional<ServerRequest> server;
    if (auto it = p.values.find("--server"); it != p.values.end()) server = {it->second, ""};
    if (auto it = p.values.find("--schema"); it != p.values.end()) {
      if (!server) return UsageError(tool, Say(Msg::kSchemaNeedsServer), p.command);
      server->schema = it->second;
    }
    return InitInstallation(tool, target, p.flags.count("--force") > 0, server);
  }
  if (c.name == "migrate") {
    MigrateRequest request;
    auto to = p.values.find("--to-server");
    request.toServer = to != p.values.end();
    // Exactly one of --to-server and --to-local must be given. Equal truth values mean both or
    // neither.
    if (request.toServer == (p.flags.count("--to-local") > 0))
      return UsageError(tool, Say(Msg::kToServerOrLocal), p.command);
    if (request.toServer) request.connection = to->second;
    if (auto it = p.values.find("--schema"); it != p.values.end()) {
      if (!request.toServer) return UsageError(tool, Say(Msg::kSchemaNeedsServer), p.command);
      request.schema = it->second;
    }
    request.force = p.flags.count("--force") > 0;
    return RunMigrate(tool, target, request);
  }
  // The data commands work on the store the installation's settings name,
  // as the module does.
  if (c.name != "firm" && c.name != "settings") {
    // firm and settings touch only settings files, so they skip the store.
    InstallationStore store;
    if (std::optional<Message> bad = ReadInstallationStore(target, store)) return tool.Fail(*bad);
    if (std::optional<Message> bad = UseStore(context.engine, store)) return tool.Fail(*bad);
  }
  if (c.name == "import") {
    if (p.flags.count("--replace") && p.flags.count("--sync"))
      return UsageError(tool, Say(Msg::kReplaceOrSync), p.command);
    ImportRequest request;
    request.replace = p.flags.count("--replace") > 0;
    request.sync = p.flags.count("--sync") > 0;
    request.dryRun = p.flags.count("--dry-run") > 0;
    request.round = p.flags.count("--round") > 0;
    // A data file named twice is refused. The CSV for the i-th name sits at positional 2 + 2i.
    for (std::size_t i = 0; i < named.size(); ++i) {
      for (const auto& f : request.files)
        if (f.dictionary.name == named[i].name)
          return UsageError(tool, Say(Msg::kFileTwice, {std::string(named[i].name)}), p.command);
      const std::string& csv = p.positional[2 + 2 * i];
      request.files.push_back({named[i], {csv, csv, {}}});
    }
    return RunImport(tool, target, std::move(request));
  }
  if (c.name == "export") return Export(tool, p, named[0]);
  if (c.name == "stat") return RunStat(tool, target, named[0]);
  if (c.name == "check") {
    CheckOptions options;
    if (auto it = p.values.find("--tolerance"); it != p.values.end()) {
      // A tolerance that ParseFixed4 rejects, or a negative one, is refused.
      std::optional<int32_t> t = ParseFixed4(it->second);
      if (!t || *t < 0) return UsageError(tool, Say(Msg::kBadTolerance, {it->second}), p.command);
      options.tolerance = *t;
    }
    return RunCheck(tool, target, options);
  }
  if (c.name == "delete") {
    DeleteRequest request;
    request.dictionary = named[0];
    request.withUnits = p.flags.count("--with-units") > 0;
    request.dryRun = p.flags.count("--dry-run") > 0;
    // --property is required for both files. --unit is allowed only with PropietH and --with-units
    // only with FinquesH; both rules are checked here before RunDelete.
    const bool owners = named[0].name == OwnerDictionary().name;
    int64_t n = 0;
    auto property = p.values.find("--property");
    if (property == p.values.end()) return UsageError(tool, Say(Msg::kPropertyNeeded), p.command);
    if (!ParseCount(property->second, 0, 9999, n))
      return UsageError(tool, Say(Msg::kOptionRange, {"--property", "0", "9999"}), p.command);
    request.property = static_cast<int32_t>(n);
    if (auto unit = p.values.find("--unit"); unit != p.values.end()) {
      if (!owners) return UsageError(tool, Say(Msg::kUnitOnlyForOwners), p.command);
      if (!ParseCount(unit->second, 0, 9999, n))
        return UsageError(tool, Say(Msg::kOptionRange, {"--unit", "0", "9999"}), p.command);
      request.unit = static_cast<int32_t>(n);
    }
    if (owners && request.withUnits)
      return UsageError(tool, Say(Msg::kWithUnitsOnlyForProperties), p.command);
    return RunDelete(tool, target, request);
  }
  if (c.name == "sample") return Sample(tool, p);
  // Every positional after ROOT becomes a record line; the table's bound keeps them to eight.
  if (c.name == "firm")
    return RunFirm(tool, target,
                   std::vector<std::string>(p.positional.begin() + 1, p.positional.end()));
  // Reached only by settings, the last command left. Each option given is copied into the change,
  // and absent ones stay empty, so with none RunSettings only shows.
  SettingsChange change;
  auto take = [&](const char* option, std::optional<std::string>& into) {
    if (auto it = p.values.find(option); it != p.values.end()) into = it->second;
  };
  take("--language", change.language);
  take("--decimal", change.decimalMark);
  take("--thousands", change.thousandsMark);
  take("--date-separator", change.dateSeparator);
  take("--date-order", change.dateOrder);
  take("--output", change.output);
  return RunSettings(tool, target, change);
}

}  // namespace vur::vurdata
