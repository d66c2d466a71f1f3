/*
 * Imports CSV files into data files in one run that either writes all of them or takes back what
 * it wrote. Prepare checks every CSV header, opens each data file and notes the keys already
 * stored and the properties known. CheckRows then reads every row and collects every problem in
 * all files. Only when none were found does WriteRows read each CSV a second time and insert or
 * update inside one WriteRun; with sync, RemoveLeftOut also deletes owner records the CSV leaves
 * out. A dry run lists the changes and writes nothing.
 */
#include "apps/vurdata/import.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <utility>

#include "apps/vurdata/data_file.h"
#include "apps/vurdata/fields.h"
#include "apps/vurdata/installation.h"
#include "apps/vurdata/write_run.h"

namespace vur::vurdata {
namespace {

// Codes index these tables directly, so 1000 slots hold codes 0 to 999.
constexpr int32_t kCodes = kHighestCode + 1;

// A set of record keys by their codes: a property (unit 0) or a unit of a
// property. Fixed in size, whatever the number of rows.
class KeySet {
 public:
  // A million bits for every property and unit pair. Index gives property 12, unit 3 → 12003, and
  // a property's own key (unit -1) → its slot 0.
  KeySet() : bits_(static_cast<std::size_t>(kCodes) * kCodes) {}
  // Codes outside 1 to 999 are never added and always read as absent.
  static bool InRange(const KeyCodes& k) {
    return k.property >= kLowestCode && k.property <= kHighestCode &&
           (k.unit < 0 || (k.unit >= kLowestCode && k.unit <= kHighestCode));
  }
  bool Has(const KeyCodes& k) const { return InRange(k) && bits_[Index(k)]; }
  void Add(const KeyCodes& k) {
    if (InRange(k)) bits_[Index(k)] = true;
  }

 private:
  static std::size_t Index(const KeyCodes& k) {
    return static_cast<std::size_t>(k.property) * kCodes +
           static_cast<std::size_t>(std::max(0, k.unit));
  }
  std::vector<bool> bits_;
};

// The owner file is recognised by its dictionary's name alone.
bool IsOwnerFile(const DataFileDictionary& d) {
  return d.name == OwnerDictionary().name;
}

std::string EncodingWords(const Tool& tool, const CsvInput& input) {
  if (input.encoding == TextEncoding::kWindows1252) return tool.Text(Say(Msg::kReadAsWindows1252));
  if (input.byteOrderMark) return tool.Text(Say(Msg::kReadAsUtf8WithMark));
  return tool.Text(Say(Msg::kReadAsUtf8));
}

// One data file of the run, with what the passes learn about it.
struct Job {
  DataFileDictionary dictionary;
  CsvInput input;
  std::string dataPath;
  OpenedFile file;
  KeySet stored;                   // keys in the file before the run
  KeySet inCsv;                    // keys the CSV holds
  // Sized in Prepare: property × 1000 + unit slots for the owner file, one per property for other
  // files.
  std::vector<int32_t> lineOfKey;  // the line of each key in the CSV, for repeats
  // Filled by CheckRows; with sync, RemoveLeftOut looks only at these properties.
  std::vector<bool> named = std::vector<bool>(kCodes);  // properties the CSV names
  std::size_t added = 0, replaced = 0, unchanged = 0, removed = 0, rounded = 0;

  Job(RecordManager& engine, DataFileDictionary d, CsvInput in)
      : dictionary(std::move(d)), input(std::move(in)), file(engine) {}
};

// Reads the data rows of a job's CSV (the header is checked already).
class RowStream {
 public:
  // When the open fails, `problem` is set and reader_ stays empty, so Next returns false at once.
  RowStream(const CsvInput& input, std::optional<Message>& problem)
      : source_(OpenInput(input, problem)), encoding_(input.encoding) {
    if (source_) {
      reader_.emplace(*source_, input.separator);
      CsvRow header;
      // The header was already checked by InspectInput, so here it is read and dropped.
      reader_->Next(header);
    }
  }
  bool Next(CsvRow& row) {
    if (!reader_ || !reader_->Next(row)) return false;
    for (std::string& f : row.fields) f = DecodeField(f, encoding_);
    return true;
  }
  const std::optional<Message>& problem() const {
    // A static empty value, because a reference is returned even when there is no reader.
    static const std::optional<Message> none;
    return reader_ ? reader_->problem() : none;
  }

 private:
  std::unique_ptr<ByteSource> source_;
  TextEncoding encoding_;
  std::optional<CsvReader> reader_;
};

class Importer {
 public:
  Importer(const Tool& tool, std::string root, ImportRequest& request)
      : tool_(tool), root_(std::move(root)), request_(request) {}

  int Run();

 private:
  bool Prepare();
  void CheckRows(Job& job);
  bool WriteRows(Job& job, WriteRun& run);
  bool RemoveLeftOut(Job& job, WriteRun& run);
  int Refuse();
  void Problem(const Job& job, const RowProblem& p) {
    problems_.Add(job.input.name + ": " + RowProblemText(tool_.messages, job.dictionary, p));
  }
  void Problem(const Message& m) { problems_.Add(tool_.Text(m)); }
  // A change, listed when nothing is to be written.
  void List(Msg what, const Job& job, const std::string& record) {
    tool_.context.out << tool_.Text(Say(what, {std::string(job.dictionary.name)},
                                        {RecordName(job.dictionary, record)}))
                      << "\n";
  }

  const Tool& tool_;
  std::string root_;
  ImportRequest& request_;
  // A deque keeps existing jobs in place on emplace_back, whereas a vector could move them.
  std::deque<Job> jobs_;                  // they hold open files: never moved
  std::optional<OpenedFile> properties_;  // the property file, when only owners are loaded
  // Marks a property code as present: from stored records of files other than the owner file, from
  // the property file when only owners are loaded, and from property rows as they are checked.
  std::vector<bool> propertyThere_ = std::vector<bool>(kCodes);
  ProblemList problems_;
};

bool Importer::Prepare() {
  std::error_code ec;
  if (!std::filesystem::is_directory(root_, ec)) {
    Problem(Say(Msg::kNoInstallation, {root_}));
    return false;
  }
  const std::string owner = ReadDataOwnerName(root_);
  if (std::optional<Message> bad = CheckOwnerName(owner)) {
    Problem(*bad);
    return false;
  }
  // Properties first: owners may name properties loaded in the same run.
  std::stable_sort(request_.files.begin(), request_.files.end(), [](const auto& a, const auto& b) {
    // True only when `a` is not the owner file and `b` is, so every other file comes first. A
    // stable sort keeps the given order within each group.
    return !IsOwnerFile(a.dictionary) && IsOwnerFile(b.dictionary);
  });
  for (auto& f : request_.files) {
    // InspectInput writes the encoding and separator into f.input before the job copies it. A bad
    // file is reported and the loop goes on, so every file's problem is said before the return
    // below.
    if (std::optional<Message> bad = InspectInput(f.input, CsvHeader(f.dictionary))) {
      Problem(Say(Msg::kNamed, {f.input.name}, {*bad}));
      continue;
    }
    Job& job = jobs_.emplace_back(tool_.context.engine, f.dictionary, f.input);
    if (IsOwnerFile(job.dictionary))
      job.lineOfKey.assign(static_cast<std::size_t>(kCodes) * kCodes, 0);
    else
      job.lineOfKey.assign(kCodes, 0);
    if (!request_.quiet && !f.input.path.empty())
      tool_.context.out << tool_.Text(
                               Say(Msg::kReadAs, {f.input.name, EncodingWords(tool_, f.input),
                                                  SeparatorName(f.input.separator)}))
                        << "\n";
  }
  if (!problems_.Empty()) return false;

  for (Job& job : jobs_) {
    // The data file is named after the dictionary, in the installation's DADES folder.
    const std::optional<std::string> path =
        InstallationFile(root_, "DADES\\" + std::string(job.dictionary.name) + ".dat");
    if (!path) {
      Problem(Say(Msg::kUnnameableRoot, {root_}));
      return false;
    }
    job.dataPath = *path;
    recman::FileLayout stat;
    if (std::optional<Message> bad =
            OpenAndCheck(job.file, job.dataPath, owner, kOpenNormal, job.dictionary, stat)) {
      Problem(*bad);
      return false;
    }
    std::string last;
    // Every stored record must be walked to its end; any other status stops the run and reports
    // the last record read.
    const int16_t s = WalkFile(
        job.file,
        [&](const std::string& record) {
          const KeyCodes codes = CodesOf(job.dictionary, record);
          job.stored.Add(codes);
          if (!IsOwnerFile(job.dictionary) && codes.property >= 0 && codes.property < kCodes)
            propertyThere_[static_cast<std::size_t>(codes.property)] = true;
          return true;
        },
        &last);
    if (s != status::kEndOfFile) {
      Problem(ReadStopped(job.dataPath, job.dictionary, s, last));
      return false;
    }
  }
  // Owners alone: the properties they name must be stored.
  const bool ownersOnly = std::none_of(jobs_.begin(), jobs_.end(),
                                       [](const Job& j) { return !IsOwnerFile(j.dictionary); });
  if (ownersOnly && !jobs_.empty()) {
    const DataFileDictionary properties = PropertyDictionary();
    const std::optional<std::string> path = InstallationFile(root_, "DADES\\FinquesH.dat");
    // Opened read-only and kept in properties_, only to learn which property codes are stored.
    properties_.emplace(tool_.context.engine);
    recman::FileLayout stat;
    if (std::optional<Message> bad =
            OpenAndCheck(*properties_, *path, owner, kOpenReadOnly, properties, stat)) {
      Problem(*bad);
      return false;
    }
    std::string last;
    const int16_t s = WalkFile(
        *properties_,
        [&](const std::string& record) {
          const KeyCodes codes = CodesOf(properties, record);
          if (codes.property >= 0 && codes.property < kCodes)
            propertyThere_[static_cast<std::size_t>(codes.property)] = true;
          return true;
        },
        &last);
    if (s != status::kEndOfFile) {
      Problem(ReadStopped(*path, properties, s, last));
      return false;
    }
  }
  return true;
}

void Importer::CheckRows(Job& job) {
  std::optional<Message> openProblem;
  RowStream rows(job.input, openProblem);
  if (openProblem) {
    Problem(Say(Msg::kNamed, {job.input.name}, {*openProblem}));
    return;
  }
  const bool owners = IsOwnerFile(job.dictionary);
  RowReading reading;
  reading.round = request_.round;
  CsvRow row;
  std::string record;
  std::vector<RowProblem> found;
  // Every row is read even after a problem, so that a single run reports the whole file.
  while (rows.Next(row)) {
    found.clear();
    const bool good = RecordFromRow(job.dictionary, row.line, row.fields, record, found, &reading);
    // A row with a bad value still has its key checked when the key's own
    // columns were read: every problem of the file is said in one run.
    const bool keyRead = good || std::none_of(found.begin(), found.end(), [&](const RowProblem& p) {
                           // A problem on the whole line (0), on the key's columns (-1) or on a
                           // key column means the key read from the record cannot be trusted.
                           return p.column <= 0 || IsKeyColumn(job.dictionary, p.column);
                         });
    if (keyRead) {
      const KeyCodes codes = CodesOf(job.dictionary, record);
      // Owner keys use property × 1000 + unit: property 12, unit 3 → 12003. Other files use the
      // property code.
      const std::size_t index = owners ? static_cast<std::size_t>(codes.property) * kCodes +
                                             static_cast<std::size_t>(codes.unit)
                                       : static_cast<std::size_t>(codes.property);
      // A repeat names the line that first held the key. Only the first row with a key is added
      // and marks its property as named.
      if (job.inCsv.Has(codes)) {
        found.push_back(
            {row.line, -1, Say(Msg::kSameKeyAs, {std::to_string(job.lineOfKey[index])})});
      } else {
        job.inCsv.Add(codes);
        job.lineOfKey[index] = row.line;
        job.named[static_cast<std::size_t>(codes.property)] = true;
        // A key already stored is refused unless the request replaces or syncs.
        if (job.stored.Has(codes) && !request_.replace && !request_.sync)
          found.push_back({row.line, -1,
                           Say(Msg::kAlreadyExists, {std::string(job.dictionary.name)},
                               {RecordName(job.dictionary, record)})});
        // Owner rows need their property, stored or in a property CSV checked earlier. The sort in
        // Prepare makes sure property CSVs come first.
        if (owners && !propertyThere_[static_cast<std::size_t>(codes.property)])
          found.push_back(
              {row.line, 1, Say(Msg::kNoSuchProperty, {std::to_string(codes.property)})});
      }
      // Property rows make their property known to the owner files checked after them.
      if (!owners) propertyThere_[static_cast<std::size_t>(codes.property)] = true;
    }
    for (const RowProblem& p : found) Problem(job, p);
  }
  // A reading problem ends the row loop; it is reported once the rows are done.
  if (rows.problem()) Problem(Say(Msg::kNamed, {job.input.name}, {*rows.problem()}));
  // Ambiguous marks like "1.000" can only be judged once every value of the file has been seen.
  for (const RowProblem& p : GroupingProblems(reading.marks)) Problem(job, p);
  job.rounded = reading.rounded;
}

bool Importer::WriteRows(Job& job, WriteRun& run) {
  std::optional<Message> openProblem;
  RowStream rows(job.input, openProblem);
  if (openProblem) {
    Problem(Say(Msg::kNamed, {job.input.name}, {*openProblem}));
    return false;
  }
  CsvRow row;
  std::string record, current;
  std::vector<RowProblem> found;
  RowReading reading;
  reading.round = request_.round;
  while (rows.Next(row)) {
    found.clear();
    // Every row passed CheckRows, so a failure here means the file changed between the two passes.
    if (!RecordFromRow(job.dictionary, row.line, row.fields, record, found, &reading)) {
      Problem(Say(Msg::kChangedWhileRead, {job.input.name}));
      return false;
    }
    const KeyCodes codes = CodesOf(job.dictionary, record);
    // Starts as not found, so keys that were not stored go straight to insert.
    int16_t s = status::kKeyNotFound;
    if (job.stored.Has(codes)) {
      std::string key = KeyValue(job.dictionary, 0, record);
      // Locks the record without waiting, except in a dry run. A not-found result here also leads
      // to insert below.
      s = job.file.Read(op::kGetEqual + (request_.dryRun ? 0 : op::kLockNoWait), key, current);
      if (s == status::kSuccess) {
        // The stored record keeps the bytes other modules own and takes only the listed fields. A
        // shorter stored record is padded with zeros first.
        std::string merged = current;
        merged.resize(std::max(merged.size(), record.size()), '\0');
        CopyListedFields(job.dictionary, record, merged);
        // A record that would not change is counted and not written.
        if (merged == current) {
          ++job.unchanged;
          continue;
        }
        // In a dry run `s` stays the successful read, so the record counts as replaced.
        if (request_.dryRun) {
          List(Msg::kWouldReplace, job, record);
        } else {
          s = run.Update(job.file, merged);
        }
        if (s == status::kSuccess) {
          ++job.replaced;
          continue;
        }
      }
    }
    if (s == status::kKeyNotFound) {
      if (request_.dryRun) {
        List(Msg::kWouldAdd, job, record);
        s = status::kSuccess;
      } else {
        s = run.Insert(job.file, record);
      }
      if (s == status::kSuccess) {
        ++job.added;
        continue;
      }
    }
    const Message what = RecordName(job.dictionary, record);
    // Lock conflicts, a key added meanwhile and any other engine status each get their own
    // message. Returning false stops the whole run.
    if (s == status::kRecordInUse || s == status::kFileInUse)
      Problem(Say(Msg::kAtLineOf, {job.input.name, std::to_string(row.line)},
                  {HeldByAnother(what, s)}));
    else if (s == status::kDuplicateKey)
      Problem(Say(Msg::kAtLineOf, {job.input.name, std::to_string(row.line)},
                  {Say(Msg::kAddedMeanwhile, {}, {what})}));
    else
      Problem(Say(Msg::kAtLineOf, {job.input.name, std::to_string(row.line)},
                  {Say(Msg::kEngineRefused, {std::to_string(s)}, {what})}));
    return false;
  }
  if (rows.problem()) {
    Problem(Say(Msg::kNamed, {job.input.name}, {*rows.problem()}));
    return false;
  }
  return true;
}

// Units of the properties the CSV names that it leaves out.
bool Importer::RemoveLeftOut(Job& job, WriteRun& run) {
  // Field 0 is the property code at the head of key 0.
  const RecordField& propertyField = job.dictionary.fields[0];
  std::vector<std::string> leftOut;
  std::string current;
  for (int32_t p = kLowestCode; p <= kHighestCode; ++p) {
    if (!job.named[static_cast<std::size_t>(p)]) continue;
    const std::string code = PackCode(p, propertyField.length);
    // The packed code padded with zeros to the key's length, so that GetGreaterOrEqual lands on
    // the property's first record: property 12 with 2 bytes → 128, 140, 0…
    std::string key = code + std::string(KeyLength(job.dictionary, 0) - code.size(), '\0');
    leftOut.clear();
    int16_t s = job.file.Read(op::kGetGreaterOrEqual, key, current);
    // The scan stops at the first key whose leading bytes no longer hold this property's code.
    while (s == status::kSuccess && key.compare(0, code.size(), code) == 0) {
      // Records are only gathered here, so the scan finishes before anything is deleted.
      if (!job.inCsv.Has(CodesOf(job.dictionary, current))) leftOut.push_back(current);
      s = job.file.Read(op::kGetNext, key, current);
    }
    // End of file is the normal end of the scan.
    if (s != status::kSuccess && s != status::kEndOfFile) {
      Problem(ReadStopped(job.dataPath, job.dictionary, s, current));
      return false;
    }
    for (const std::string& gone : leftOut) {
      if (request_.dryRun) {
        List(Msg::kWouldRemove, job, gone);
        ++job.removed;
        continue;
      }
      std::string k = KeyValue(job.dictionary, 0, gone);
      // Delete takes no record, so the record is first made current by a locking read by its key.
      s = job.file.Read(op::kGetEqual + op::kLockNoWait, k, current);
      if (s == status::kSuccess) s = run.Delete(job.file);
      if (s != status::kSuccess) {
        const Message what = RecordName(job.dictionary, gone);
        Problem(s == status::kRecordInUse || s == status::kFileInUse
                    ? HeldByAnother(what, s)
                    : Say(Msg::kEngineRefused, {std::to_string(s)}, {what}));
        return false;
      }
      ++job.removed;
    }
  }
  return true;
}

int Importer::Refuse() {
  // The count of the problems left out comes before the last word.
  tool_.FailAll(problems_.Lines(), problems_.Total());
  // The last line says nothing was written; it returns the failure code.
  return tool_.Fail(Say(Msg::kNothingWritten));
}

int Importer::Run() {
  if (!Prepare()) return Refuse();
  // Every file is checked before anything is written, and any problem stops the run here.
  for (Job& job : jobs_) CheckRows(job);
  if (!problems_.Empty()) return Refuse();

  WriteRun run(tool_.context.engine);
  if (!request_.dryRun) {
    // A dry run writes nothing, so it begins no write run.
    if (const int16_t s = run.Begin(); s != status::kSuccess) {
      Problem(Say(Msg::kCannotBegin, {std::to_string(s)}));
      return Refuse();
    }
  }
  bool written = true;
  for (Job& job : jobs_) {
    // Left-out records are removed only with sync, only from the owner file, and only after its
    // rows were written.
    written = WriteRows(job, run) &&
              (!request_.sync || !IsOwnerFile(job.dictionary) || RemoveLeftOut(job, run));
    if (!written) break;
  }
  if (!written) {
    // A dry run has nothing to take back.
    if (request_.dryRun) return Refuse();
    // When taking back fails, "nothing written" would not hold, so only the problems are reported.
    if (const int16_t s = run.TakeBack(); s != status::kSuccess) {
      problems_.Add(tool_.Text(Say(Msg::kNotAllTakenBack, {std::to_string(s)})));
      return tool_.FailAll(problems_.Lines(), problems_.Total());
    }
    return Refuse();
  }
  if (!request_.dryRun) {
    if (const int16_t s = run.Commit(); s != status::kSuccess) {
      problems_.Add(tool_.Text(Say(Msg::kCommitFailed, {std::to_string(s)})));
      return tool_.FailAll(problems_.Lines(), problems_.Total());
    }
  }
  // One summary per file: added, replaced, removed and unchanged, then the count of rounded values
  // if any.
  for (const Job& job : jobs_) {
    tool_.Tell(Say(Msg::kImported, {std::string(job.dictionary.name), std::to_string(job.added),
                                    std::to_string(job.replaced), std::to_string(job.removed),
                                    std::to_string(job.unchanged)}));
    if (job.rounded)
      tool_.Tell(Say(Msg::kRoundedValues,
                     {std::string(job.dictionary.name), std::to_string(job.rounded)}));
  }
  if (request_.dryRun) tool_.Tell(Say(Msg::kDryRunNothingWritten));
  return kExitSuccess;
}

}  // namespace

std::unique_ptr<ByteSource> OpenInput(const CsvInput& input, std::optional<Message>& problem) {
  // An input without a path reads its text from memory.
  if (input.path.empty()) return std::make_unique<StringSource>(input.text);
  const int fd = ::open(input.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    problem = Say(Msg::kCannotOpenFile, {}, {SystemError(errno)});
    return nullptr;
  }
  struct stat info {};
  // Only regular files are read. `info` starts zeroed, so a failed fstat reports "not a plain
  // file" rather than "folder".
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const bool folder = S_ISDIR(info.st_mode);
    ::close(fd);
    problem = Say(folder ? Msg::kIsAFolder : Msg::kNotAPlainFile);
    return nullptr;
  }
  return std::make_unique<FileSource>(fd);
}

std::optional<Message> InspectInput(CsvInput& input, const std::vector<std::string>& header) {
  std::optional<Message> problem;
  std::unique_ptr<ByteSource> source = OpenInput(input, problem);
  if (!source) return problem;
  // The scan uses up the source, so the input is opened again to read its first line.
  const EncodingScan scan = ScanEncoding(*source);
  if (scan.problem) return scan.problem;
  input.encoding = scan.encoding;
  input.byteOrderMark = scan.byteOrderMark;
  source = OpenInput(input, problem);
  if (!source) return problem;
  const std::string first = DecodeField(FirstLine(*source), input.encoding);
  // An empty first line is reported with the header the file should have.
  if (first.empty()) return Say(Msg::kAtLine, {"1"}, {Say(Msg::kFileEmpty, {JoinNames(header)})});
  // The separator is found by matching the first line against the expected header. Later reads use
  // the separator stored here.
  const std::optional<char> separator = DetectSeparator(first, header);
  if (!separator)
    return Say(Msg::kAtLine, {"1"}, {Say(Msg::kHeaderMismatch, {JoinNames(header), first})});
  input.separator = *separator;
  return std::nullopt;
}

// The request is taken by value: the Importer keeps a reference to it and sorts its files in
// place.
int RunImport(const Tool& tool, const std::string& root, ImportRequest request) {
  Importer importer(tool, root, request);
  return importer.Run();
}

}  // namespace vur::vurdata
