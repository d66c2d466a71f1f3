/*
 * Opens data files on the record manager, checks their layout, decodes and prints the engine's
 * file description, imports rows in two phases and exports rows as CSV, reporting errors as plain
 * strings. ParseFileStat reads the Stat buffer into a FileStat: a 16-byte header, then 16-byte
 * segment entries for each key, then an optional collating table. StagedImport opens its file in
 * Prepare and keeps it open through Commit and Undo. Prepare looks up every row by key 0 and
 * queues it in pending_. Commit writes the queued rows in order, recording in inserted_ and
 * replaced_ the indexes of the rows it wrote, and Undo uses those indexes to reverse the writes.
 * ExportRows walks key 0 and writes one CSV line per record.
 */
#include "apps/vurdata/data_files.h"

#include <algorithm>
#include <cstdio>

#include "apps/vurdata/csv.h"

namespace vur::vurdata {
namespace {

constexpr std::size_t kBufferSize = 1536;  // the largest record the suite's layer moves

// Little-endian with no bounds check, so callers check the buffer size first: the bytes 0x34 0x12
// give 0x1234.
uint16_t U16(const std::string& b, std::size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) |
                               (static_cast<uint8_t>(b[at + 1]) << 8));
}

// The low half comes first: the bytes 01 00 02 00 give 0x00020001.
uint32_t U32(const std::string& b, std::size_t at) {
  return static_cast<uint32_t>(U16(b, at)) | (static_cast<uint32_t>(U16(b, at + 2)) << 16);
}

std::string Status(int16_t status) {
  return "status " + std::to_string(status);
}

// "0x" plus four hex digits plus NUL is 7 bytes, which fits in 8; for example, 5 gives "0x0005".
std::string Hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// The file's layout must hold every field this tool reads or writes, with
// key 0 as the dictionary has it.
bool CheckLayout(const FileStat& stat, const DataFileDictionary& dictionary,
                 const std::string& hostPath, std::string& error) {
  for (const RecordField& f : dictionary.fields) {
    if (f.offset + f.length > stat.recordLength) {
      error = hostPath + ": records are " + std::to_string(stat.recordLength) +
              " bytes, too short for the field " + std::string(f.name);
      return false;
    }
  }
  // Key 0's length is the sum of its segments: segments of 4 and 6 bytes make a 10-byte key.
  uint16_t key0 = 0;
  for (const SegmentStat& s : stat.segments)
    if (s.keyNumber == 0) key0 += s.length;
  if (stat.keys == 0 || key0 != KeyLength(dictionary, 0)) {
    error = hostPath + ": key 0 is not the " + std::to_string(KeyLength(dictionary, 0)) +
            "-byte code of " + std::string(dictionary.name);
    return false;
  }
  return true;
}

bool OpenAndCheck(OpenedFile& file, const std::string& hostPath, const std::string& ownerName,
                  int8_t mode, const DataFileDictionary& dictionary, FileStat& stat,
                  std::string& error) {
  // A nonzero status is a failure; the error text comes from OpenFailure.
  if (int16_t s = file.Open(hostPath, ownerName, mode)) {
    error = OpenFailure(hostPath, s);
    return false;
  }
  std::string buffer;
  if (int16_t s = file.Stat(buffer)) {
    error = hostPath + ": the record manager cannot describe the file (" + Status(s) + ")";
    return false;
  }
  // On this path the file is still open, and `file`'s destructor closes it.
  if (!ParseFileStat(buffer, stat)) {
    error = hostPath + ": the record manager gave a description cut short";
    return false;
  }
  return CheckLayout(stat, dictionary, hostPath, error);
}

}  // namespace

OpenedFile::~OpenedFile() {
  if (!open_) return;
  uint16_t length = 0;
  engine_.Call(op::kClose, block_.data(), nullptr, &length, nullptr, 0, 0);
}

// Same contract as in data_file.cpp: paths longer than 255 characters are reported as not found,
// and open_ gates the close.
int16_t OpenedFile::Open(const std::string& hostPath, const std::string& ownerName, int8_t mode) {
  std::string owner = ownerName + '\0';
  std::string path = hostPath + '\0';
  if (path.size() > 256) return status::kFileNotFound;
  uint16_t length = static_cast<uint16_t>(owner.size());
  int16_t s = engine_.Call(op::kOpen, block_.data(), owner.data(), &length, path.data(),
                           static_cast<uint8_t>(path.size() - 1), mode);
  open_ = s == status::kSuccess;
  return s;
}

// Trimmed to the shorter of the buffer and the reported length; ParseFileStat then checks that
// what remains is long enough.
int16_t OpenedFile::Stat(std::string& buffer) {
  buffer.assign(kBufferSize, '\0');
  std::string key(256, ' ');
  uint16_t length = static_cast<uint16_t>(buffer.size());
  int16_t s = engine_.Call(op::kStat, block_.data(), buffer.data(), &length, key.data(), 255, 0);
  buffer.resize(std::min<std::size_t>(length, buffer.size()));
  return s;
}

// The caller's key size sets how many key bytes come back, and only on success.
int16_t OpenedFile::Read(uint16_t operation, std::string& key, std::string& record) {
  std::string keyBuffer = key;
  keyBuffer.resize(256, '\0');
  record.assign(kBufferSize, '\0');
  uint16_t length = static_cast<uint16_t>(record.size());
  int16_t s = engine_.Call(operation, block_.data(), record.data(), &length, keyBuffer.data(),
                           static_cast<uint8_t>(keyLength_), 0);
  record.resize(std::min<std::size_t>(length, record.size()));
  if (s == status::kSuccess) key = keyBuffer.substr(0, key.size());
  return s;
}

int16_t OpenedFile::Insert(const std::string& record) {
  std::string data = record;
  std::string key(256, '\0');
  uint16_t length = static_cast<uint16_t>(data.size());
  return engine_.Call(op::kInsert, block_.data(), data.data(), &length, key.data(),
                      static_cast<uint8_t>(keyLength_), 0);
}

int16_t OpenedFile::Update(const std::string& record) {
  std::string data = record;
  std::string key(256, '\0');
  uint16_t length = static_cast<uint16_t>(data.size());
  return engine_.Call(op::kUpdate, block_.data(), data.data(), &length, key.data(),
                      static_cast<uint8_t>(keyLength_), 0);
}

// Deletes whatever record the position block is on, which is why Undo reads each key before
// deleting.
int16_t OpenedFile::Delete() {
  uint16_t length = 0;
  std::string key(256, '\0');
  return engine_.Call(op::kDelete, block_.data(), nullptr, &length, key.data(),
                      static_cast<uint8_t>(keyLength_), 0);
}

// Always passes -1, so the create never replaces a file.
int16_t CreateDataFile(RecordManager& engine, const std::string& hostPath,
                       const std::string& layout) {
  std::array<char, kPositionBlockSize> block{};
  std::string data = layout;
  data.resize(kBufferSize, ' ');
  std::string path = hostPath + '\0';
  if (path.size() > 256) return status::kCreateIoError;
  uint16_t length = static_cast<uint16_t>(data.size());
  return engine.Call(op::kCreate, block.data(), data.data(), &length, path.data(),
                     static_cast<uint8_t>(path.size() - 1), -1);
}

// The header holds the record length at byte 0, the page size at byte 2, the key count at byte 4,
// the record count (32-bit) at byte 6 and the file flags at byte 10; bytes 12–15 are not read.
// Each key has one or more 16-byte segment entries, chained while kMoreSegments is set. Two keys,
// the first with two segments, need 16 + 3 × 16 = 64 bytes. A false result can leave `stat` partly
// filled.
bool ParseFileStat(const std::string& buffer, FileStat& stat) {
  if (buffer.size() < 16) return false;
  stat = FileStat{};
  stat.recordLength = U16(buffer, 0);
  stat.pageSize = U16(buffer, 2);
  stat.keys = U16(buffer, 4);
  stat.records = U32(buffer, 6);
  stat.fileFlags = U16(buffer, 10);
  std::size_t at = 16;
  bool anyAlternate = false;
  for (uint16_t key = 0; key < stat.keys; ++key) {
    for (;;) {
      // Checked before every entry, so a key count or segment chain larger than the buffer returns
      // false rather than reading past the end.
      if (at + 16 > buffer.size()) return false;
      SegmentStat s;
      s.position = U16(buffer, at);
      s.length = U16(buffer, at + 2);
      s.flags = U16(buffer, at + 4);
      s.distinct = U32(buffer, at + 6);
      s.extendedType = static_cast<uint8_t>(buffer[at + 10]);
      // The segment's key number is the loop index, not a byte of the entry.
      s.keyNumber = static_cast<uint8_t>(key);
      at += 16;
      anyAlternate = anyAlternate || (s.flags & segment::kAlternateCollating);
      stat.segments.push_back(s);
      if (!(s.flags & segment::kMoreSegments)) break;
    }
  }
  // A collating table follows only when some segment uses alternate collating. 265 bytes must be
  // present, though only the signature byte and the 8-byte name after it are read.
  if (anyAlternate) {
    if (at + 265 > buffer.size()) return false;
    stat.hasCollatingTable = true;
    stat.collatingSignature = static_cast<uint8_t>(buffer[at]);
    stat.collatingName = buffer.substr(at + 1, 8);
  }
  return true;
}

std::string DescribeFileStat(const FileStat& stat) {
  std::string out = "record length " + std::to_string(stat.recordLength) + ", page size " +
                    std::to_string(stat.pageSize) + ", " + std::to_string(stat.keys) +
                    (stat.keys == 1 ? " key, " : " keys, ") + std::to_string(stat.records) +
                    (stat.records == 1 ? " record\n" : " records\n");
  // Segments are numbered from 1 within their key by comparing each key number with the previous
  // one: keys 0, 0, 1 print as key 0 segment 1, key 0 segment 2, key 1 segment 1.
  int segmentOfKey = 0;
  int lastKey = -1;
  for (const SegmentStat& s : stat.segments) {
    segmentOfKey = s.keyNumber == lastKey ? segmentOfKey + 1 : 1;
    lastKey = s.keyNumber;
    std::string flags;
    auto add = [&](const char* word) { flags += (flags.empty() ? "" : ", ") + std::string(word); };
    // Comes first in every list, so `flags` is never empty in the output.
    add(s.flags & segment::kDuplicates ? "duplicates" : "unique");
    if (s.flags & segment::kModifiable) add("modifiable");
    if (s.flags & segment::kBinary) add("binary");
    if (s.flags & segment::kAlternateCollating) add("alternate collating");
    if (s.flags & segment::kDescending) add("descending");
    if (s.flags & segment::kMoreSegments) add("more segments follow");
    out += "key " + std::to_string(s.keyNumber) + " segment " + std::to_string(segmentOfKey) +
           ": position " + std::to_string(s.position) + ", length " + std::to_string(s.length) +
           ", flags " + Hex4(s.flags) + " (" + flags + "), " + std::to_string(s.distinct) +
           " distinct values\n";
  }
  if (stat.hasCollatingTable) {
    char sig[8];
    std::snprintf(sig, sizeof sig, "0x%02X", stat.collatingSignature);
    std::string name = stat.collatingName;
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    out += "alternate collating table " + name + ", signature " + sig + "\n";
  }
  return out;
}

std::string OpenFailure(const std::string& hostPath, int16_t s) {
  switch (s) {
    case status::kFileNotFound:
      return hostPath + ": the data file is missing (vurdata init creates it)";
    case status::kFileInUse:
      return hostPath + ": another program holds the file; try again when it has finished";
    case status::kInvalidOwner:
      return hostPath +
             ": the owner name set in Orvo.ini (Propietari, section Dades) does not open the file";
    case status::kNotARecordManagerFile:
      return hostPath + ": not a data file of the record manager";
    case status::kAccessDenied:
      return hostPath + ": access denied";
    default:
      return hostPath + ": the file cannot be opened (" + Status(s) + ")";
  }
}

// Opens in normal mode, without exclusive access; `file_` stays open for Commit. Rows are moved
// in. Returns true only when this call added no errors. Rows that passed are still queued when
// others failed.
bool StagedImport::Prepare(const std::string& hostPath, const std::string& ownerName,
                           std::vector<StagedRow> rows, bool replace,
                           std::vector<std::string>& errors) {
  FileStat stat;
  std::string error;
  if (!OpenAndCheck(file_, hostPath, ownerName, kOpenNormal, dictionary_, stat, error)) {
    errors.push_back(error);
    return false;
  }
  recordLength_ = stat.recordLength;
  pending_.clear();
  const std::size_t errorsBefore = errors.size();
  for (StagedRow& row : rows) {
    // Pads a short row, or cuts a long one, to the file's record length, so key extraction and
    // Insert see a full record.
    row.record.resize(recordLength_, '\0');
    std::string key = KeyValue(dictionary_, 0, row.record);
    std::string record;
    int16_t s = file_.Read(op::kGetEqual, key, record);
    Pending p{std::move(row), false, {}};
    if (s == status::kSuccess) {
      if (!replace) {
        std::string names;
        // Names each dictionary field whose offset is below key 0's length, with its value.
        for (const RecordField& f : dictionary_.fields)
          if (f.offset < KeyLength(dictionary_, 0))
            names += (names.empty() ? "" : ", ") + std::string(f.name) + " " +
                     FieldValueText(f, p.row.record);
        errors.push_back("line " + std::to_string(p.row.line) + ", " + KeyColumns(dictionary_) +
                         ": " + names + " already exists in " + std::string(dictionary_.name) +
                         " (--replace updates it)");
        continue;
      }
      p.exists = true;
      p.original = record;
    } else if (s != status::kKeyNotFound && s != status::kEndOfFile) {
      errors.push_back("line " + std::to_string(p.row.line) + ": the key cannot be looked up (" +
                       Status(s) + ")");
      continue;
    }
    pending_.push_back(std::move(p));
  }
  return errors.size() == errorsBefore;
}

// Rows are written in the order they were queued, and the first refusal undoes everything written
// so far. Two rows of one run that share a key are both absent at Prepare, so both are queued as
// inserts; the duplicate-key wording covers a case like that.
bool StagedImport::Commit(std::vector<std::string>& errors) {
  inserted_.clear();
  replaced_.clear();
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    Pending& p = pending_[i];
    int16_t s;
    if (p.exists) {
      // The re-read positions the block for Update and confirms the record still exists. The merge
      // starts from the stored original and copies in only the dictionary's listed fields, so
      // other bytes keep their stored values.
      std::string key = KeyValue(dictionary_, 0, p.row.record), current;
      s = file_.Read(op::kGetEqual, key, current);
      if (s == status::kSuccess) {
        std::string merged = p.original;
        merged.resize(recordLength_, '\0');
        CopyListedFields(dictionary_, p.row.record, merged);
        s = file_.Update(merged);
      }
      if (s == status::kSuccess) replaced_.push_back(i);
    } else {
      s = file_.Insert(p.row.record);
      if (s == status::kSuccess) inserted_.push_back(i);
    }
    if (s != status::kSuccess) {
      errors.push_back("line " + std::to_string(p.row.line) + ": the record manager refused the " +
                       (s == status::kDuplicateKey ? "record: its key now exists (" : "record (") +
                       Status(s) + ")");
      Undo(errors);
      return false;
    }
  }
  return true;
}

// Undoes in reverse order: inserted records are deleted first, then replaced ones are given back
// their original bytes. Each needs a read by key to position the block first. A failure does not
// stop the rest; it only clears `clean`. The lists are emptied, so a second call undoes nothing
// more, and exactly one summary line is added.
bool StagedImport::Undo(std::vector<std::string>& errors) {
  bool clean = true;
  for (auto it = inserted_.rbegin(); it != inserted_.rend(); ++it) {
    std::string key = KeyValue(dictionary_, 0, pending_[*it].row.record), record;
    int16_t s = file_.Read(op::kGetEqual, key, record);
    if (s == status::kSuccess) s = file_.Delete();
    clean = clean && s == status::kSuccess;
  }
  for (auto it = replaced_.rbegin(); it != replaced_.rend(); ++it) {
    std::string key = KeyValue(dictionary_, 0, pending_[*it].original), record;
    int16_t s = file_.Read(op::kGetEqual, key, record);
    if (s == status::kSuccess) s = file_.Update(pending_[*it].original);
    clean = clean && s == status::kSuccess;
  }
  inserted_.clear();
  replaced_.clear();
  errors.push_back(clean ? "nothing was written"
                         : "some records written by this run could not be taken back: check the "
                           "file with vurdata export");
  return clean;
}

// Uses a file of its own opened read-only, separate from any StagedImport. The output starts with
// the header line, then has one line per record, in key 0 order, with fields in dictionary order.
// On a read error `csv` keeps the lines built so far.
bool ExportRows(RecordManager& engine, const std::string& hostPath, const std::string& ownerName,
                const DataFileDictionary& dictionary, std::string& csv, std::string& error) {
  OpenedFile file(engine);
  FileStat stat;
  if (!OpenAndCheck(file, hostPath, ownerName, kOpenReadOnly, dictionary, stat, error))
    return false;
  csv = CsvLine(CsvHeader(dictionary));
  // The key buffer is key 0's length, so each Read copies back exactly that many key bytes.
  std::string key(KeyLength(dictionary, 0), '\0'), record;
  int16_t s = file.Read(op::kGetFirst, key, record);
  while (s == status::kSuccess) {
    std::vector<std::string> values;
    for (const RecordField& f : dictionary.fields) values.push_back(FieldValueText(f, record));
    csv += CsvLine(values);
    s = file.Read(op::kGetNext, key, record);
  }
  // Reaching the end of the file is the normal way out of the loop; any other status is an error.
  if (s != status::kEndOfFile && s != status::kSuccess) {
    error = hostPath + ": reading stopped (" + Status(s) + ")";
    return false;
  }
  return true;
}

}  // namespace vur::vurdata
