/*
 * Journals each data-file change before making it, so a run can be undone. Insert, Update and
 * Delete append an entry to an anonymous temporary file, then call the engine, and cut the entry
 * away with Forget if the engine refuses. Each entry holds kind, target index, length, record and
 * the length again, so TakeBack can walk the journal from its end. Begin must come first, or every
 * change is refused. Commit, or a full TakeBack, closes the journal.
 */
#include "apps/vurdata/write_run.h"

#include <unistd.h>

#include "recman/little_endian.h"

namespace vur::vurdata {

WriteRun::~WriteRun() {
  if (journal_) std::fclose(journal_);
}

bool WriteRun::Begin() {
  // tmpfile: created 0600 and unlinked at once, so a killed run leaves
  // nothing of the records it held.
  journal_ = std::tmpfile();
  return journal_ != nullptr;
}

bool WriteRun::Journal(Kind kind, OpenedFile& file, const DataFileDictionary& dictionary,
                       const std::string& record) {
  if (!journal_) return false;
  std::size_t target = 0;
  while (target < targets_.size() && targets_[target].file != &file) ++target;
  // Each distinct OpenedFile gets the next index on first use. It is kept with its dictionary so
  // that TakeBack can rebuild the record's key, and the entry stores only the index.
  if (target == targets_.size()) targets_.push_back({&file, dictionary});
  // Entry: kind, target, length, record, length again (read back to front).
  const uint16_t length = static_cast<uint16_t>(record.size());
  unsigned char head[4] = {kind, static_cast<unsigned char>(target), 0, 0};
  WriteLe16(head + 2, length);
  // Flushing puts the entry in the journal before the engine changes the file. A 120-byte record
  // takes 4 + 120 + 2 = 126 bytes.
  return std::fwrite(head, 1, 4, journal_) == 4 &&
         std::fwrite(record.data(), 1, record.size(), journal_) == record.size() &&
         std::fwrite(head + 2, 1, 2, journal_) == 2 && std::fflush(journal_) == 0;
}

int16_t WriteRun::Insert(OpenedFile& file, const DataFileDictionary& dictionary,
                         const std::string& record) {
  // The journal's end before this entry, so a refused change can be cut back to it.
  const long mark = journal_ ? std::ftell(journal_) : -1;
  if (!Journal(kInserted, file, dictionary, record)) return status::kIoError;
  const int16_t s = file.Insert(record);
  if (s != status::kSuccess) Forget(mark);
  return s;
}

int16_t WriteRun::Update(OpenedFile& file, const DataFileDictionary& dictionary,
                         const std::string& before, const std::string& after) {
  const long mark = journal_ ? std::ftell(journal_) : -1;
  if (!Journal(kUpdated, file, dictionary, before)) return status::kIoError;
  const int16_t s = file.Update(after);
  if (s != status::kSuccess) Forget(mark);
  return s;
}

int16_t WriteRun::Delete(OpenedFile& file, const DataFileDictionary& dictionary,
                         const std::string& before) {
  const long mark = journal_ ? std::ftell(journal_) : -1;
  if (!Journal(kDeleted, file, dictionary, before)) return status::kIoError;
  const int16_t s = file.Delete();
  if (s != status::kSuccess) Forget(mark);
  return s;
}

void WriteRun::Forget(long mark) {
  // A change the engine refused leaves nothing to take back.
  if (mark < 0 || std::fflush(journal_) != 0) return;
  // Cutting the file at the mark and seeking there makes the next entry start where the refused
  // one did.
  if (::ftruncate(::fileno(journal_), mark) == 0) std::fseek(journal_, mark, SEEK_SET);
}

void WriteRun::Commit() {
  if (journal_) std::fclose(journal_);
  journal_ = nullptr;
  targets_.clear();
}

bool WriteRun::TakeBack() {
  if (!journal_) return true;
  bool clean = true;
  if (std::fseek(journal_, 0, SEEK_END) != 0) return false;
  long end = std::ftell(journal_);
  std::string record;
  while (end > 0) {
    unsigned char tail[2], head[4];
    if (std::fseek(journal_, end - 2, SEEK_SET) != 0 || std::fread(tail, 1, 2, journal_) != 2)
      return false;
    const long length = ReadLe16(tail);
    // Example: with end at 126 and a stored length of 120, start is 126 - 2 - 120 - 4 = 0, the
    // first entry.
    const long start = end - 2 - length - 4;
    record.resize(static_cast<std::size_t>(length));
    // An entry that cannot be read or names an unknown target stops the walk, and the journal
    // stays open.
    if (start < 0 || std::fseek(journal_, start, SEEK_SET) != 0 ||
        std::fread(head, 1, 4, journal_) != 4 ||
        std::fread(record.data(), 1, record.size(), journal_) != record.size() ||
        head[1] >= targets_.size())
      return false;
    Target& target = targets_[head[1]];
    // A record already as it was is no failure (a change journaled when
    // the process could not learn whether the engine made it).
    std::string key = KeyValue(target.dictionary, 0, record), current;
    // Looking the record up by its first key also positions the file, so the Delete or Update
    // below acts on the record found.
    const int16_t found = target.file->Read(op::kGetEqual, key, current);
    int16_t s = status::kSuccess;
    // Inserted: delete the record if it is still present. Updated: write the before-image back, or
    // fail with the read status if the record is gone. Deleted: reinsert the record unless its key
    // is found.
    switch (head[0]) {
      case kInserted:
        if (found == status::kSuccess) s = target.file->Delete();
        break;
      case kUpdated:
        s = found == status::kSuccess ? target.file->Update(record) : found;
        break;
      case kDeleted:
        if (found != status::kSuccess) s = target.file->Insert(record);
        break;
      default:
        return false;
    }
    // A failed entry does not stop the walk; the earlier entries are still undone, and only the
    // result reports the failure.
    clean = clean && s == status::kSuccess;
    end = start;
  }
  // After a full walk the journal is closed, so a second TakeBack returns true at once.
  Commit();
  return clean;
}

}  // namespace vur::vurdata
