#include "recman/internal/table_store.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "recman/internal/record_check.h"
#include "recman/record_manager.h"

namespace vur::recman {
namespace {

// Rows a cursor reads at a time: one for a first read (most positioning
// reads want one record), then more as a walk goes on. A walk whose
// statement stays open (in a snapshot or the write transaction) goes on from
// it at no cost, so it reads a few rows at a time: every row read is checked,
// and a walk that ends early (a report's range of one property's units, say)
// would check rows it never uses.
constexpr std::size_t kFirstBatch = 1, kBatchGrowth = 4, kLargestBatch = 256, kOpenBatch = 16;

std::string KeyColumn(std::size_t key) {
  return "k" + std::to_string(key);
}

// The keys a read checks: the one a walk follows, or every key.
constexpr int kEveryKey = -1;

class RecordTable;

class Cursor : public StoreCursor {
 public:
  Cursor(RecordTable& store, int key);
  ~Cursor() override;
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
  int16_t Seek(recman::Seek how, std::string_view collated, uint32_t position) override;
  int16_t Step() override;
  bool Live() const override;
  uint32_t Position() const override { return rows_[at_].position; }
  std::string_view Data() const override {
    const Row& r = rows_[at_];
    return std::string_view(bytes_).substr(r.dataAt, r.dataSize);
  }
  std::string_view Collated() const override {
    const Row& r = rows_[at_];
    return std::string_view(bytes_).substr(r.collatedAt, r.collatedSize);
  }
  // The store now reads another table: statements made for the old one go.
  void Forget() {
    Park();
    for (Statement& s : statements_) s.Clear();
    onRow_ = false;
  }
  // Lets go of a statement left on its row for the walk to go on.
  void Park() {
    if (open_) sqlite3_reset(open_);
    open_ = nullptr;
  }

 private:
  struct Row {
    uint32_t position;
    std::size_t dataAt, dataSize, collatedAt, collatedSize;
  };
  int16_t Read(recman::Seek how, std::string_view collated, uint32_t position);
  // Takes the next batch of rows from the statement; the first must follow
  // (after, afterPosition) in the walk's direction, or equal it when orEqual.
  // `goesOn`: the statement's rows are the rest of the walk (not those of
  // one value alone), so it may be left open for the next batch.
  int16_t Fill(sqlite3_stmt* stmt, bool bounded, std::string_view after, uint32_t afterPosition,
               bool orEqual, bool goesOn);
  // Whether (form, position) may follow (after, afterPosition) in the walk's
  // direction; strictly, or also equal for the first row of a seek that
  // takes its bound.
  bool Follows(std::string_view after, uint32_t afterPosition, std::string_view form,
               uint32_t position, bool orEqual) const;

  RecordTable& store_;
  int key_;
  bool unique_;
  std::array<Statement, 9> statements_;
  bool forward_ = true;
  std::size_t batch_ = kFirstBatch;
  std::vector<Row> rows_;
  std::string bytes_, from_;
  std::size_t at_ = 0;
  bool onRow_ = false;
  // What stops the walk after the rows held: a damaged row or a failed read.
  int16_t stop_ = status::kSuccess;
  // The statement left on the last row read, while a snapshot or the write
  // transaction holds the file still: the walk goes on from it without
  // seeking again. Every statement is reset when the snapshot is given back.
  sqlite3_stmt* open_ = nullptr;
  uint64_t generation_ = 0, epoch_ = 0;
  int64_t readAt_ = 0;
};

class RecordTable : public TableStore {
 public:
  RecordTable(TableBinding binding, FileLayout layout, std::optional<OwnerSeal> owner,
              TableConverter converter)
      : binding_(std::move(binding)),
        layout_(std::move(layout)),
        owner_(std::move(owner)),
        converter_(std::move(converter)) {}

  const FileLayout& Layout() const override { return layout_; }
  StoredLayout Kind() const override { return binding_.kind; }
  std::unique_ptr<StoreCursor> NewCursor(int key) override {
    return std::make_unique<Cursor>(*this, key);
  }
  int16_t Fetch(uint32_t position, std::string* data) override;
  int16_t Insert(std::string_view data, const std::vector<std::string>& collated,
                 uint32_t* position) override;
  int16_t InsertAt(uint32_t position, std::string_view data,
                   const std::vector<std::string>& collated) override;
  int16_t Update(uint32_t position, std::string_view data,
                 const std::vector<std::string>& collated) override;
  int16_t Delete(uint32_t position) override;
  int16_t Count(uint32_t* records, std::vector<uint32_t>* distinctPerKey) override;
  std::optional<OwnerSeal> Owner() const override { return owner_; }
  int16_t SetOwner(const std::optional<OwnerSeal>& seal) override;
  int16_t BeginWrite() override {
    if (Damaged()) return status::kIoError;
    return Db().BeginWrite();
  }
  int16_t Commit() override {
    ++generation_;
    return Db().Commit();
  }
  int16_t Rollback() override {
    ++generation_;
    return Db().Rollback();
  }
  int16_t ConvertLayout() override {
    if (binding_.kind == StoredLayout::kClustered) return status::kSuccess;
    if (!converter_) return status::kInvalidOperation;
    // Held here while it runs: the rebinding it ends with drops the store's own.
    const TableConverter convert = converter_;
    return convert(*this);
  }

  const TableBinding& Binding() const override { return binding_; }
  void Rebind(TableBinding binding) override;
  int16_t HighestGiven(uint32_t* position) override;

  SqliteDatabase& Db() const { return *binding_.database; }
  // The record table, quoted for statements.
  const std::string& Table() const { return table_; }
  // Counts the writes through this store: rows read before the last one
  // may be out of date.
  uint64_t Generation() const { return generation_; }
  int16_t Prepare(Statement& s, const std::string& sql) {
    return s ? status::kSuccess : Db().Status(s.Prepare(Db().Handle(), sql));
  }
  // Whether SQLite's check found the file's table damaged.
  bool Damaged() {
    if (checkedAt_ != Db().Verifications()) {
      checkedAt_ = Db().Verifications();
      damaged_ = Db().Damaged(binding_.table);
    }
    return damaged_;
  }
  // Whether the row's columns are the record's: its length, its check and
  // the forms of `key` (or of every key), read from the columns from
  // `first` on.
  bool Whole(sqlite3_stmt* s, uint32_t position, std::string_view data, int first, int key) const;
  // The columns a read takes after the position and the record: the forms
  // of `key` (or of every key), then the check.
  std::string RowColumns(int key) const {
    std::string columns;
    for (std::size_t k = 0; k < layout_.keys.size(); ++k)
      if (key == kEveryKey || k == static_cast<std::size_t>(key)) columns += ", " + KeyColumn(k);
    if (binding_.checked) columns += ", sum";
    return columns;
  }
  void Register(Cursor* c) { cursors_.push_back(c); }
  void Unregister(Cursor* c) { std::erase(cursors_, c); }

 private:
  int16_t Step(Statement& s);
  // The record written at position: its row's columns bound after `at`.
  void BindRow(sqlite3_stmt* s, int at, uint32_t position, std::string_view data,
               const std::vector<std::string>& collated) const;
  int16_t RememberGiven(uint32_t position);
  void Forget();

  TableBinding binding_;
  std::string table_ = QuoteName(binding_.table);
  FileLayout layout_;
  std::optional<OwnerSeal> owner_;
  TableConverter converter_;
  std::vector<Cursor*> cursors_;
  Statement fetch_, highest_, remember_, insert_, update_, delete_, setOwner_, dataVersion_,
      countRecords_;
  std::vector<Statement> countDistinct_;
  uint64_t generation_ = 0;
  uint32_t given_ = 0;  // the highest position this connection gave
  uint64_t checkedAt_ = ~uint64_t{0};
  bool damaged_ = false;
  // Counts are kept until this or another connection changes the file.
  bool countsValid_ = false;
  int64_t countedVersion_ = 0;
  uint64_t countedGeneration_ = 0;
  uint32_t records_ = 0;
  std::vector<uint32_t> distinct_;
};

Cursor::Cursor(RecordTable& store, int key)
    : store_(store), key_(key), unique_(!store.Layout().keys[std::size_t(key)].duplicates) {
  store_.Register(this);
}

Cursor::~Cursor() {
  Park();
  store_.Unregister(this);
}

bool Cursor::Live() const {
  if (!onRow_ || generation_ != store_.Generation() || epoch_ != store_.Db().Epoch()) return false;
  // Within one snapshot (or the write transaction) the rows are the file's
  // as long as it lasts; outside, for a fraction of a second.
  return store_.Db().InSnapshot() || store_.Db().Writing() ||
         NowMilliseconds() - readAt_ <= kFreshMilliseconds;
}

int16_t Cursor::Seek(recman::Seek how, std::string_view collated, uint32_t position) {
  forward_ = SeeksForward(how);
  batch_ = kFirstBatch;
  return Read(how, collated, position);
}

int16_t Cursor::Step() {
  if (!onRow_) return status::kEndOfFile;
  if (at_ + 1 < rows_.size()) {
    ++at_;
    return status::kSuccess;
  }
  if (stop_ != status::kSuccess) {
    onRow_ = false;
    return stop_;
  }
  // Past what was read: read on from the last row, more of them this time.
  // A unique key holds each value once, so past a row read means past its
  // value.
  from_.assign(Collated());
  const uint32_t position = Position();
  batch_ = std::min(batch_ * kBatchGrowth, kLargestBatch);
  if (open_ && epoch_ == store_.Db().Epoch() && generation_ == store_.Generation()) {
    batch_ = std::min(batch_, kOpenBatch);
    sqlite3_stmt* stmt = open_;
    open_ = nullptr;
    rows_.clear();
    bytes_.clear();
    at_ = 0;
    return Fill(stmt, true, from_, unique_ ? 0 : position, false, true);
  }
  Park();
  if (unique_) return Read(forward_ ? recman::Seek::kGreater : recman::Seek::kLess, from_, 0);
  return Read(forward_ ? recman::Seek::kAfter : recman::Seek::kBefore, from_, position);
}

int16_t Cursor::Read(recman::Seek how, std::string_view collated, uint32_t position) {
  onRow_ = false;
  Park();
  if (store_.Damaged()) return status::kIoError;
  Statement& s = statements_[static_cast<std::size_t>(how)];
  if (!s) {
    // A unique key orders by its value alone; a key with duplicates orders
    // equal values by position.
    const std::string k = KeyColumn(std::size_t(key_));
    const std::string asc = unique_ ? " ORDER BY " + k : " ORDER BY " + k + ", pos";
    const std::string desc =
        unique_ ? " ORDER BY " + k + " DESC" : " ORDER BY " + k + " DESC, pos DESC";
    // The walked key's column comes along, to be checked against the
    // record: it is what places the row in the walk. The other keys' are
    // checked by the reads that walk them.
    std::string sql = "SELECT pos, data" + store_.RowColumns(key_) + " FROM " + store_.Table();
    switch (how) {
      case Seek::kFirst:
        sql += asc;
        break;
      case Seek::kLast:
        sql += desc;
        break;
      case Seek::kEqual:
        sql += " WHERE " + k + " = ?1" + asc;
        break;
      case Seek::kGreaterOrEqual:
        sql += " WHERE " + k + " >= ?1" + asc;
        break;
      case Seek::kGreater:
        sql += " WHERE " + k + " > ?1" + asc;
        break;
      case Seek::kLessOrEqual:
        sql += " WHERE " + k + " <= ?1" + desc;
        break;
      case Seek::kLess:
        sql += " WHERE " + k + " < ?1" + desc;
        break;
      // Past a place, by value and position on a unique key too: the place
      // may be a record's gone since (deleted, or its insert aborted), and
      // another record may hold its value now, ordered by its position.
      case Seek::kAfter:
        sql += (unique_ ? " WHERE " + k + " >= ?1 AND (" + k + " > ?1 OR pos > ?2)"
                        : " WHERE (" + k + ", pos) > (?1, ?2)") +
               asc;
        break;
      case Seek::kBefore:
        sql += (unique_ ? " WHERE " + k + " <= ?1 AND (" + k + " < ?1 OR pos < ?2)"
                        : " WHERE (" + k + ", pos) < (?1, ?2)") +
               desc;
        break;
    }
    if (int16_t st = store_.Prepare(s, sql)) return st;
  }
  sqlite3_stmt* stmt = s.Get();
  // Copied: a statement a walk goes on with outlives the caller's value.
  if (how != Seek::kFirst && how != Seek::kLast) {
    if (collated.empty()) {
      sqlite3_bind_zeroblob(stmt, 1, 0);
    } else {
      sqlite3_bind_blob(stmt, 1, collated.data(), static_cast<int>(collated.size()),
                        SQLITE_TRANSIENT);
    }
  }
  if (how == Seek::kAfter || how == Seek::kBefore)
    sqlite3_bind_int64(stmt, 2, static_cast<sqlite3_int64>(position));

  rows_.clear();
  bytes_.clear();
  at_ = 0;
  const bool bounded = how != Seek::kFirst && how != Seek::kLast;
  const bool takesBound =
      how == Seek::kEqual || how == Seek::kGreaterOrEqual || how == Seek::kLessOrEqual;
  return Fill(stmt, bounded, collated, position, takesBound, how != Seek::kEqual);
}

int16_t Cursor::Fill(sqlite3_stmt* stmt, bool bounded, std::string_view collated, uint32_t position,
                     bool takesBound, bool goesOn) {
  stop_ = status::kSuccess;
  int rc = SQLITE_DONE;
  while (rows_.size() < batch_ && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    // A missing column reads as no bytes (a record and every key have some)
    // and a missing position as 0 (positions start at 1).
    const std::string_view data = ColumnBlob(stmt, 1);
    const std::string_view form = ColumnBlob(stmt, 2);
    const uint32_t rowPosition = static_cast<uint32_t>(sqlite3_column_int64(stmt, 0));
    bool whole = store_.Whole(stmt, rowPosition, data, 2, key_);
    if (whole && !rows_.empty()) {
      const Row& last = rows_.back();
      // Rows of a unique key never share a value: only a gone record's place does.
      whole = Follows(std::string_view(bytes_).substr(last.collatedAt, last.collatedSize),
                      unique_ ? 0 : last.position, form, rowPosition, false);
    } else if (whole && bounded) {
      whole = Follows(collated, position, form, rowPosition, takesBound);
    }
    if (!whole) {
      rc = SQLITE_CORRUPT;
      break;
    }
    Row row{};
    row.position = rowPosition;
    row.dataAt = bytes_.size();
    row.dataSize = data.size();
    bytes_.append(data);
    row.collatedAt = bytes_.size();
    row.collatedSize = form.size();
    bytes_.append(form);
    rows_.push_back(row);
  }
  // A full batch inside a snapshot (or the write transaction) leaves the
  // statement where it is for the walk to go on; otherwise it is done with
  // until the next read, and outside a snapshot no old version stays pinned.
  if (goesOn && rc == SQLITE_ROW && (store_.Db().InSnapshot() || store_.Db().Writing())) {
    open_ = stmt;
  } else {
    sqlite3_reset(stmt);
  }
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) stop_ = store_.Db().Status(rc);
  if (rows_.empty()) return stop_ != status::kSuccess ? stop_ : status::kEndOfFile;
  onRow_ = true;
  generation_ = store_.Generation();
  epoch_ = store_.Db().Epoch();
  readAt_ = NowMilliseconds();
  return status::kSuccess;
}

bool Cursor::Follows(std::string_view after, uint32_t afterPosition, std::string_view form,
                     uint32_t position, bool orEqual) const {
  const int order = form.compare(after);
  // Positions break ties between equal values (on a unique key, a record's
  // and a gone one's place); a seek by value alone (no position) takes every
  // row of that value.
  const bool positioned = afterPosition != 0;
  const int tie = !positioned                ? 0
                  : position < afterPosition ? -1
                  : position > afterPosition ? 1
                                             : 0;
  const int step = order != 0 ? order : tie;
  if (forward_) return step > 0 || (step == 0 && orEqual);
  return step < 0 || (step == 0 && orEqual);
}

bool RecordTable::Whole(sqlite3_stmt* s, uint32_t position, std::string_view data, int first,
                        int key) const {
  if (position == 0 || data.size() != layout_.recordLength) return false;
  int column = first;
  for (std::size_t k = 0; k < layout_.keys.size(); ++k) {
    if (key != kEveryKey && k != static_cast<std::size_t>(key)) continue;
    if (!IsCollatingFormOf(layout_, layout_.keys[k], data, ColumnBlob(s, column++))) return false;
  }
  // The check comes after the forms.
  if (binding_.checked) {
    if (sqlite3_column_type(s, column) != SQLITE_INTEGER ||
        static_cast<uint64_t>(sqlite3_column_int64(s, column)) != RecordCheck(position, data))
      return false;
  }
  return true;
}

void RecordTable::Rebind(TableBinding binding) {
  Forget();
  binding_ = std::move(binding);
  table_ = QuoteName(binding_.table);
  converter_ = {};
  checkedAt_ = ~uint64_t{0};
  ++generation_;
}

void RecordTable::Forget() {
  for (Statement* s : {&fetch_, &highest_, &remember_, &insert_, &update_, &delete_, &setOwner_,
                       &dataVersion_, &countRecords_})
    s->Clear();
  countDistinct_.clear();
  countsValid_ = false;
  for (Cursor* c : cursors_) c->Forget();
}

int16_t RecordTable::Step(Statement& s) {
  // No walk's statement stays open over a write to its table.
  for (Cursor* c : cursors_) c->Park();
  const int rc = sqlite3_step(s.Get());
  sqlite3_reset(s.Get());
  sqlite3_clear_bindings(s.Get());
  ++generation_;
  return Db().Status(rc);
}

void RecordTable::BindRow(sqlite3_stmt* s, int at, uint32_t position, std::string_view data,
                          const std::vector<std::string>& collated) const {
  BindBlob(s, at, data);
  for (std::size_t k = 0; k < collated.size(); ++k)
    BindBlob(s, at + 1 + static_cast<int>(k), collated[k]);
  if (binding_.checked)
    sqlite3_bind_int64(s, at + 1 + static_cast<int>(collated.size()),
                       static_cast<sqlite3_int64>(RecordCheck(position, data)));
}

int16_t RecordTable::Fetch(uint32_t position, std::string* data) {
  if (Damaged()) return status::kIoError;
  if (int16_t st = Prepare(
          fetch_, "SELECT data" + RowColumns(kEveryKey) + " FROM " + table_ + " WHERE pos = ?1"))
    return st;
  sqlite3_stmt* s = fetch_.Get();
  sqlite3_bind_int64(s, 1, position);
  const int rc = sqlite3_step(s);
  int16_t st = status::kSuccess;
  if (rc == SQLITE_ROW) {
    // The same checks as a walk's.
    const std::string_view record = ColumnBlob(s, 0);
    if (Whole(s, position, record, 1, kEveryKey)) {
      data->assign(record);
    } else {
      st = status::kIoError;
    }
  } else {
    st = rc == SQLITE_DONE ? status::kInvalidRecordAddress : Db().Status(rc);
  }
  sqlite3_reset(s);
  return st;
}

int16_t RecordTable::HighestGiven(uint32_t* position) {
  // Positions are never given twice, not even the one of the last record
  // after it was deleted, or one given in a transaction that was then
  // aborted: a handle still placed there must find nothing, not a newer
  // record. The highest position committed is kept beside the file (in the
  // folder's vur_file; a file of its own in its header's user version), the
  // highest this connection gave in memory.
  const std::string sql =
      binding_.fileId != 0
          ? "SELECT max(coalesce((SELECT max(pos) FROM " + table_ +
                "), 0), (SELECT given FROM vur_file WHERE id = ?1))"
          : "SELECT max(coalesce((SELECT max(pos) FROM " + table_ +
                "), 0), (SELECT user_version & 4294967295 FROM pragma_user_version))";
  if (int16_t st = Prepare(highest_, sql)) return st;
  if (binding_.fileId != 0) sqlite3_bind_int64(highest_.Get(), 1, binding_.fileId);
  const int rc = sqlite3_step(highest_.Get());
  if (rc == SQLITE_ROW) *position = static_cast<uint32_t>(sqlite3_column_int64(highest_.Get(), 0));
  sqlite3_reset(highest_.Get());
  return rc == SQLITE_ROW ? status::kSuccess : Db().Status(rc);
}

int16_t RecordTable::RememberGiven(uint32_t position) {
  given_ = std::max(given_, position);
  if (binding_.fileId == 0)
    return Db().Status(Exec(
        Db().Handle(), "PRAGMA user_version = " + std::to_string(static_cast<int32_t>(position))));
  if (int16_t st =
          Prepare(remember_, "UPDATE vur_file SET given = ?2 WHERE id = ?1 AND given < ?2"))
    return st;
  sqlite3_bind_int64(remember_.Get(), 1, binding_.fileId);
  sqlite3_bind_int64(remember_.Get(), 2, position);
  return Step(remember_);
}

int16_t RecordTable::Insert(std::string_view data, const std::vector<std::string>& collated,
                            uint32_t* position) {
  if (Damaged()) return status::kIoError;
  // The record and the highest position given are written as one.
  return Db().Write([&]() -> int16_t {
    uint32_t highest = 0;
    if (int16_t st = HighestGiven(&highest)) return st;
    const uint32_t next = std::max(highest, given_) + 1;
    if (next == 0) return status::kDiskFull;  // every position was given
    if (int16_t st = InsertAt(next, data, collated)) return st;
    *position = next;
    return status::kSuccess;
  });
}

int16_t RecordTable::InsertAt(uint32_t position, std::string_view data,
                              const std::vector<std::string>& collated) {
  if (Damaged()) return status::kIoError;
  if (!insert_) {
    std::string columns = "pos, data", values = "?1, ?2";
    for (std::size_t k = 0; k < layout_.keys.size(); ++k) {
      columns += ", " + KeyColumn(k);
      values += ", ?" + std::to_string(k + 3);
    }
    if (binding_.checked) {
      columns += ", sum";
      values += ", ?" + std::to_string(layout_.keys.size() + 3);
    }
    if (int16_t st =
            Prepare(insert_, "INSERT INTO " + table_ + "(" + columns + ") VALUES(" + values + ")"))
      return st;
  }
  return Db().Write([&]() -> int16_t {
    sqlite3_bind_int64(insert_.Get(), 1, position);
    BindRow(insert_.Get(), 2, position, data, collated);
    if (int16_t st = Step(insert_)) return st;
    return RememberGiven(position);
  });
}

int16_t RecordTable::Update(uint32_t position, std::string_view data,
                            const std::vector<std::string>& collated) {
  if (Damaged()) return status::kIoError;
  if (!update_) {
    std::string sql = "UPDATE " + table_ + " SET data = ?2";
    for (std::size_t k = 0; k < layout_.keys.size(); ++k)
      sql += ", " + KeyColumn(k) + " = ?" + std::to_string(k + 3);
    if (binding_.checked) sql += ", sum = ?" + std::to_string(layout_.keys.size() + 3);
    if (int16_t st = Prepare(update_, sql + " WHERE pos = ?1")) return st;
  }
  sqlite3_bind_int64(update_.Get(), 1, position);
  BindRow(update_.Get(), 2, position, data, collated);
  const int16_t st = Db().Write([&] { return Step(update_); });
  if (st == status::kSuccess && sqlite3_changes(Db().Handle()) == 0)
    return status::kInvalidRecordAddress;
  return st;
}

int16_t RecordTable::Delete(uint32_t position) {
  if (Damaged()) return status::kIoError;
  if (int16_t st = Prepare(delete_, "DELETE FROM " + table_ + " WHERE pos = ?1")) return st;
  sqlite3_bind_int64(delete_.Get(), 1, position);
  const int16_t st = Db().Write([&] { return Step(delete_); });
  if (st == status::kSuccess && sqlite3_changes(Db().Handle()) == 0)
    return status::kInvalidRecordAddress;
  return st;
}

int16_t RecordTable::Count(uint32_t* records, std::vector<uint32_t>* distinctPerKey) {
  if (Damaged()) return status::kIoError;
  if (int16_t st = Prepare(dataVersion_, "PRAGMA data_version")) return st;
  int64_t version = 0;
  if (sqlite3_step(dataVersion_.Get()) == SQLITE_ROW)
    version = sqlite3_column_int64(dataVersion_.Get(), 0);
  sqlite3_reset(dataVersion_.Get());
  if (!countsValid_ || version != countedVersion_ || generation_ != countedGeneration_) {
    if (int16_t st = Prepare(countRecords_, "SELECT count(*) FROM " + table_)) return st;
    countDistinct_.resize(layout_.keys.size());
    auto countOf = [this](Statement& s, uint32_t* out) {
      const int rc = sqlite3_step(s.Get());
      if (rc == SQLITE_ROW) *out = static_cast<uint32_t>(sqlite3_column_int64(s.Get(), 0));
      sqlite3_reset(s.Get());
      return rc == SQLITE_ROW ? status::kSuccess : Db().Status(rc);
    };
    if (int16_t st = countOf(countRecords_, &records_)) return st;
    distinct_.assign(layout_.keys.size(), records_);
    for (std::size_t k = 0; k < layout_.keys.size(); ++k) {
      if (!layout_.keys[k].duplicates) continue;
      const std::string column = KeyColumn(k);
      const std::string sql =
          "SELECT count(*) FROM (SELECT 1 FROM " + table_ + " GROUP BY " + column + ")";
      if (int16_t st = Prepare(countDistinct_[k], sql)) return st;
      if (int16_t st = countOf(countDistinct_[k], &distinct_[k])) return st;
    }
    countsValid_ = true;
    countedVersion_ = version;
    countedGeneration_ = generation_;
  }
  *records = records_;
  *distinctPerKey = distinct_;
  return status::kSuccess;
}

int16_t RecordTable::SetOwner(const std::optional<OwnerSeal>& seal) {
  if (int16_t st =
          Prepare(setOwner_, "UPDATE vur_file SET owner_salt = ?1, owner_hash = ?2 WHERE id = ?3"))
    return st;
  if (seal) {
    if (!seal->salt.empty()) BindBlob(setOwner_.Get(), 1, seal->salt);
    BindBlob(setOwner_.Get(), 2, seal->hash);
  }  // unbound parameters are NULL: no owner
  // A file of its own has its one row.
  sqlite3_bind_int64(setOwner_.Get(), 3, binding_.fileId != 0 ? binding_.fileId : 1);
  const int16_t st = Db().Write([&] { return Step(setOwner_); });
  if (st == status::kSuccess) owner_ = seal;
  return st;
}

}  // namespace

std::unique_ptr<TableStore> NewTableStore(TableBinding binding, FileLayout layout,
                                          std::optional<OwnerSeal> owner,
                                          TableConverter converter) {
  return std::make_unique<RecordTable>(std::move(binding), std::move(layout), std::move(owner),
                                       std::move(converter));
}

std::string RecordTableSchema(const FileLayout& layout, const std::string& table, bool checked) {
  std::string sql = "CREATE TABLE " + QuoteName(table) +
                    "(k0 BLOB NOT NULL, pos INTEGER NOT NULL, data BLOB NOT NULL";
  for (std::size_t k = 1; k < layout.keys.size(); ++k)
    sql += ", " + KeyColumn(k) + " BLOB NOT NULL";
  if (checked) sql += ", sum INTEGER NOT NULL";
  // A unique key 0 is the row's whole key; with duplicates the position
  // orders equal values by insertion.
  sql += layout.keys[0].duplicates ? ", PRIMARY KEY(k0, pos)) WITHOUT ROWID;"
                                   : ", PRIMARY KEY(k0)) WITHOUT ROWID;";
  return sql;
}

std::string RecordTableIndexes(const FileLayout& layout, const std::string& table) {
  const std::string on = " ON " + QuoteName(table);
  std::string sql = "CREATE UNIQUE INDEX " + QuoteName(table + "/pos") + on + "(pos);";
  for (std::size_t k = 1; k < layout.keys.size(); ++k) {
    const std::string column = KeyColumn(k);
    const std::string name = QuoteName(table + "/key" + std::to_string(k));
    sql += layout.keys[k].duplicates ? "CREATE INDEX " + name + on + "(" + column + ", pos);"
                                     : "CREATE UNIQUE INDEX " + name + on + "(" + column + ");";
  }
  return sql;
}

}  // namespace vur::recman
