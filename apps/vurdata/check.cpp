/*
 * Checks an installation's two data files against what the module can show. RunCheck builds a
 * Checker, which opens the property and owner files read-only. It walks the properties once to
 * keep each code's group bases, then walks the owners, summing the seven group coefficients over
 * each run of consecutive records that share one property code. Each run's sums are compared with
 * the bases when the code changes, and once more at the end. Every finding is told through the
 * tool and counted for the exit code. RunStat describes one file's creation layout and lists the
 * records the module cannot show; for the owner file, it first walks the properties to learn which
 * codes exist.
 */
#include "apps/vurdata/check.h"

#include <array>
#include <filesystem>
#include <map>

#include "apps/vurdata/data_file.h"
#include "apps/vurdata/fields.h"
#include "apps/vurdata/installation.h"
#include "core/settings.h"

namespace vur::vurdata {
namespace {

// Group A's base, fixed at 100 in the ten-thousandths the tolerance is given in. Groups B to G
// read their bases from the property record.
constexpr int64_t kHundred = 1'000'000;
constexpr int kGroups = 7;
constexpr char kGroupLetters[] = "ABCDEFG";

// What the property file says of one code: the bases of groups A to G. hasUnits records whether a
// run of units for the code was met in the owner file, which decides the property-without-units
// finding.
struct PropertyFacts {
  std::array<int64_t, kGroups> bases{};
  bool hasUnits = false;
};

// Opens one data file of the installation read-only.
std::optional<Message> OpenDataFile(const std::string& root, const DataFileDictionary& dictionary,
                                    OpenedFile& file, std::string& path) {
  // Each step returns the first message that stops the open: no root folder, a bad owner name, a
  // root the data file cannot be named under, or what OpenAndCheck finds. A nullopt result means
  // the file is open and path holds its name.
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) return Say(Msg::kNoInstallation, {root});
  const std::string owner = ReadDataOwnerName(root);
  if (std::optional<Message> bad = CheckOwnerName(owner)) return bad;
  const std::optional<std::string> found =
      InstallationFile(root, "DADES\\" + std::string(dictionary.name) + ".dat");
  if (!found) return Say(Msg::kUnnameableRoot, {root});
  path = *found;
  recman::FileLayout stat;
  return OpenAndCheck(file, path, owner, kOpenReadOnly, dictionary, stat);
}

// One check run. Its counters and per-property sums live across both walks, so a Checker serves a
// single Run.
class Checker {
 public:
  Checker(const Tool& tool, const std::string& root, const CheckOptions& options)
      : tool_(tool), root_(root), options_(options), mark_(InstallationDecimalMark(root)) {}

  int Run() {
    const DataFileDictionary properties = PropertyDictionary(), owners = OwnerDictionary();
    OpenedFile propertyFile(tool_.context.engine), ownerFile(tool_.context.engine);
    std::string propertyPath, ownerPath, last;
    if (std::optional<Message> bad = OpenDataFile(root_, properties, propertyFile, propertyPath))
      return tool_.Fail(*bad);
    if (std::optional<Message> bad = OpenDataFile(root_, owners, ownerFile, ownerPath))
      return tool_.Fail(*bad);

    // Each property record is counted and checked for stored values the module cannot show before
    // its bases are kept. A code seen twice keeps the bases of its last record.
    int16_t s = WalkFile(
        propertyFile,
        [&](const std::string& record) {
          ++propertiesRead_;
          Unshowable(properties, record);
          PropertyFacts& facts = facts_[CodesOf(properties, record).property];
          facts.bases[0] = kHundred;
          for (int g = 1; g < kGroups; ++g)
            facts.bases[static_cast<std::size_t>(g)] =
                ReadAmount(properties.fields[kPropertyBaseFields + g - 1], record);
          return true;
        },
        &last);
    // A walk ends normally only at end of file. Any other status fails the check, naming the last
    // record read.
    if (s != status::kEndOfFile) return tool_.Fail(ReadStopped(propertyPath, properties, s, last));

    s = WalkFile(
        ownerFile,
        [&](const std::string& record) {
          ++unitsRead_;
          Unshowable(owners, record);
          const int32_t property = CodesOf(owners, record).property;
          // A new property code closes the previous run of units, so sums are compared per run of
          // consecutive records with the same code. On the first record units_ is zero, so this
          // Close returns at once.
          if (property != current_) Close();
          current_ = property;
          ++units_;
          for (int g = 0; g < kGroups; ++g)
            sums_[static_cast<std::size_t>(g)] +=
                ReadAmount(owners.fields[kOwnerCoefficientFields + g], record);
          return true;
        },
        &last);
    if (s != status::kEndOfFile) return tool_.Fail(ReadStopped(ownerPath, owners, s, last));
    // The last run has no following code to close it.
    Close();
    for (const auto& [code, facts] : facts_)
      if (!facts.hasUnits) Finding(Say(Msg::kPropertyWithoutUnits, {std::to_string(code)}));
    // Said also when all is well: silence would not tell a clean check from
    // one that never ran.
    tool_.Tell(Say(Msg::kCheckSummary, {std::to_string(propertiesRead_), std::to_string(unitsRead_),
                                        std::to_string(findings_)}));
    // Any finding gives the user-error exit, so a script can tell a clean check from one with
    // findings.
    return findings_ ? kExitUserError : kExitSuccess;
  }

 private:
  void Finding(const Message& m) {
    tool_.Tell(m);
    ++findings_;
  }
  void Unshowable(const DataFileDictionary& d, const std::string& record) {
    for (const Message& problem : CheckStoredRecord(d, record))
      Finding(Say(Msg::kNamed, {}, {RecordName(d, record), problem}));
  }
  // Amounts are shown with four decimals. English messages use a point whatever mark the
  // installation uses.
  std::string Amount(int64_t v) const {
    return FormatFixed4(static_cast<int32_t>(v), tool_.messages.English() ? '.' : mark_);
  }
  // The units of one property are read: their sums against its bases.
  void Close() {
    if (units_ == 0) return;
    auto it = facts_.find(current_);
    if (it == facts_.end()) {
      Finding(Say(Msg::kUnitsWithoutProperty, {std::to_string(current_), std::to_string(units_)}));
    } else {
      it->second.hasUnits = true;
      // With no tolerance given, a property of 12 units may differ by up to 12 ten-thousandths per
      // group. A sum of 999,990 against the base of 1,000,000 gives -10 and no finding; a sum of
      // 999,985 gives -15 and one finding.
      const int64_t tolerance = options_.tolerance.value_or(static_cast<int64_t>(units_));
      for (int g = 0; g < kGroups; ++g) {
        const int64_t base = it->second.bases[static_cast<std::size_t>(g)];
        const int64_t sum = sums_[static_cast<std::size_t>(g)];
        if (base == 0 && sum == 0) continue;  // a group this community does not use
        const int64_t difference = sum - base;
        // Differences beyond the tolerance in either direction are reported. A plus is put before
        // the difference when the sum exceeds the base.
        if (difference > tolerance || -difference > tolerance)
          Finding(Say(Msg::kGroupDoesNotAddUp,
                      {std::to_string(current_), std::string(1, kGroupLetters[g]), Amount(sum),
                       Amount(base), (difference > 0 ? "+" : "") + Amount(difference)}));
      }
    }
    // Cleared for the next run of units.
    sums_.fill(0);
    units_ = 0;
  }

  const Tool& tool_;
  std::string root_;
  CheckOptions options_;
  char mark_;
  std::map<int32_t, PropertyFacts> facts_;  // at most one per property code
  // -1 stands for no property code yet. The first record always differs from it, and the Close
  // this triggers finds no units.
  int32_t current_ = -1;
  std::size_t units_ = 0, findings_ = 0;
  std::size_t propertiesRead_ = 0, unitsRead_ = 0;
  std::array<int64_t, kGroups> sums_{};
};

}  // namespace

// Takes the first character of DecCaracter in the Usuari section of Orvo.ini at the installation's
// suite root. A root that cannot be named, an empty setting or a leading blank all fall back to a
// comma.
char InstallationDecimalMark(const std::string& root) {
  const std::optional<std::string> suiteRoot = InstallationSuitePath(root, "");
  if (!suiteRoot) return ',';
  const std::string mark = ReadSetting(*suiteRoot + "Orvo.ini", "Usuari", "DecCaracter");
  return mark.empty() || mark[0] == ' ' ? ',' : mark[0];
}

int RunCheck(const Tool& tool, const std::string& root, const CheckOptions& options) {
  Checker checker(tool, root, options);
  return checker.Run();
}

int RunStat(const Tool& tool, const std::string& root, const DataFileDictionary& dictionary) {
  OpenedFile file(tool.context.engine);
  std::string path;
  if (std::optional<Message> bad = OpenDataFile(root, dictionary, file, path))
    return tool.Fail(*bad);
  std::string buffer;
  // Stat fills buffer with the file's creation layout; a nonzero status means the file could not
  // be described.
  if (int16_t s = file.Stat(buffer))
    return tool.Fail(Say(Msg::kCannotDescribe, {path, std::to_string(s)}));
  const recman::ParsedLayout parsed = recman::ParseCreationLayout(buffer);
  if (parsed.status != status::kSuccess) return tool.Fail(Say(Msg::kDescriptionCutShort, {path}));
  tool.context.out << path << "\n" << DescribeLayout(parsed.layout, tool.messages);
  // Told only when the file reports how it is stored.
  if (const std::optional<StoredLayout> kept = file.Layout())
    tool.Tell(Say(*kept == StoredLayout::kClustered ? Msg::kStoredClustered : Msg::kStoredEarlier));

  // Owners need their property: the property codes come first.
  std::vector<bool> properties(10000);
  // The owner file is recognised by its dictionary's name, and only then are property codes
  // needed.
  const bool owners = dictionary.name == OwnerDictionary().name;
  std::string last;
  if (owners) {
    const DataFileDictionary propertyDictionary = PropertyDictionary();
    OpenedFile propertyFile(tool.context.engine);
    std::string propertyPath;
    if (std::optional<Message> bad =
            OpenDataFile(root, propertyDictionary, propertyFile, propertyPath))
      return tool.Fail(*bad);
    const int16_t s = WalkFile(
        propertyFile,
        [&](const std::string& record) {
          // Marks each code present, using the property code itself as the index into the vector.
          properties[static_cast<std::size_t>(CodesOf(propertyDictionary, record).property)] = true;
          return true;
        },
        &last);
    if (s != status::kEndOfFile)
      return tool.Fail(ReadStopped(propertyPath, propertyDictionary, s, last));
  }
  std::size_t problems = 0;
  const int16_t s = WalkFile(
      file,
      [&](const std::string& record) {
        std::vector<Message> found = CheckStoredRecord(dictionary, record);
        const int32_t property = CodesOf(dictionary, record).property;
        // An owner whose property code was not marked has no property to belong to; only the owner
        // file gets this check.
        if (owners && !properties[static_cast<std::size_t>(property)])
          found.push_back(Say(Msg::kNoSuchProperty, {std::to_string(property)}));
        for (const Message& problem : found) {
          tool.Tell(Say(Msg::kNamed, {}, {RecordName(dictionary, record), problem}));
          ++problems;
        }
        return true;
      },
      &last);
  if (s != status::kEndOfFile) return tool.Fail(ReadStopped(path, dictionary, s, last));
  // The per-record lines go to the output. Their count also goes to the error stream and sets the
  // exit code.
  if (problems) {
    tool.context.err << "vurdata: "
                     << tool.Text(Say(Msg::kRecordsModuleCannotShow, {std::to_string(problems)}))
                     << "\n";
    return kExitUserError;
  }
  return kExitSuccess;
}

}  // namespace vur::vurdata
