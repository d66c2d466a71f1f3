#include "apps/vurdata/import.h"

namespace vur::vurdata {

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
    row.record.resize(recordLength_, '\0');
    std::string key = KeyValue(dictionary_, 0, row.record);
    std::string record;
    int16_t s = file_.Read(op::kGetEqual, key, record);
    Pending p{std::move(row), false, {}};
    if (s == status::kSuccess) {
      if (!replace) {
        std::string names;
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
                       StatusText(s) + ")");
      continue;
    }
    pending_.push_back(std::move(p));
  }
  return errors.size() == errorsBefore;
}

bool StagedImport::Commit(std::vector<std::string>& errors) {
  inserted_.clear();
  replaced_.clear();
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    Pending& p = pending_[i];
    int16_t s;
    if (p.exists) {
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
                       StatusText(s) + ")");
      Undo(errors);
      return false;
    }
  }
  return true;
}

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

}  // namespace vur::vurdata
