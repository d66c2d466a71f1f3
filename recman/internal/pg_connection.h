// The one connection to the database server that an engine's stores share
// (libpq), so one server transaction covers every file the engine writes and
// one read snapshot every file it reads.
//
// Every statement but a stream's goes out in pipeline mode, in batches
// that end with a sync: a batch costs one round trip however many
// statements it holds, and a batch sent ahead (a walk's next page) is read
// only when it is needed, while the program works on what it has. Outside a
// transaction the statements of one batch are one implicit transaction.
// Statements are prepared once per connection, in the batch that first runs
// them, and run with generic plans, so no page is planned again (a stream's
// query, a COPY, is planned once for the walk it serves).
//
// A read snapshot (HoldSnapshot) is one REPEATABLE READ READ ONLY
// transaction, begun in the batch of the first read that follows and ended
// at ReleaseSnapshot, at a write outside a transaction (which then opens
// the next one at the next read), or at the start of a transaction. Inside
// it, one query at a time may stream its rows (OpenStream), outside the
// pipeline; any other statement stops it first.
#pragma once

#ifndef VUR_RECMAN_INTERNAL
#error "recman/internal/ is the record manager's own: include recman/record_manager.h"
#endif

#include <libpq-fe.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "recman/record_manager.h"

namespace vur::recman::pg {

// A statement's answer from the server.
using Reply = std::unique_ptr<PGresult, decltype(&PQclear)>;
inline Reply NoReply() {
  return Reply(nullptr, &PQclear);
}

// Type ids of the parameters the statements take.
inline constexpr Oid kBytea = 17, kInt8 = 20, kInt4 = 23, kText = 25, kInt8Array = 1016;

// Parameters of one statement, binary unless given as text.
class Params {
 public:
  // Values point into the parameters' own bytes: moved, never copied.
  Params() = default;
  Params(Params&&) = default;
  Params& operator=(Params&&) = default;
  Params(const Params&) = delete;
  Params& operator=(const Params&) = delete;

  Params& Bytes(std::string_view bytes) {
    values_.push_back(bytes.data() ? bytes.data() : "");
    lengths_.push_back(static_cast<int>(bytes.size()));
    formats_.push_back(1);
    return *this;
  }
  Params& Null() {
    values_.push_back(nullptr);
    lengths_.push_back(0);
    formats_.push_back(1);
    return *this;
  }
  Params& Int8(int64_t v);
  Params& Int4(int32_t v);
  // Bytes kept by the parameters themselves (a text's binary form is its bytes).
  Params& Text(std::string text) { return Bytes(owned_.emplace_back(std::move(text))); }
  // A value in the server's text form ("{1,-2,0}" for an array).
  Params& TextForm(std::string text) {
    Bytes(owned_.emplace_back(std::move(text)));
    formats_.back() = 0;
    return *this;
  }

  int Count() const { return static_cast<int>(values_.size()); }
  const char* const* Values() const { return values_.data(); }
  const int* Lengths() const { return lengths_.data(); }
  const int* Formats() const { return formats_.data(); }

 private:
  std::vector<const char*> values_;
  std::vector<int> lengths_, formats_;
  std::deque<std::string> owned_;  // a deque keeps their places
};

int64_t Int8At(const PGresult* r, int row, int column);
int64_t Int8Of(std::string_view bytes);

// Rows copied into one block as they come, so that a stream's rows lie
// together and what libpq gave for each is given back at once.
class RowSet {
 public:
  // A row in COPY's binary form (its field count, then each field's length
  // and bytes); false when it is not one of `columns` fields.
  bool AddCopyRow(std::string_view row, int columns);
  // Emptied, its room kept for the next rows.
  void Clear() {
    bytes_.clear();
    fields_.clear();
    columns_ = 0;
  }
  int Rows() const { return columns_ == 0 ? 0 : static_cast<int>(fields_.size()) / columns_; }
  std::string_view At(int row, int column) const {
    const auto [at, length] =
        fields_[std::size_t(row) * std::size_t(columns_) + std::size_t(column)];
    return std::string_view(bytes_).substr(at, length);
  }

 private:
  std::string bytes_;
  std::vector<std::pair<uint32_t, uint32_t>> fields_;  // offset and length, row by row
  int columns_ = 0;
};
std::string_view BytesAt(const PGresult* r, int row, int column);
bool BoolAt(const PGresult* r, int row, int column);

// A statement and the types of its parameters; prepared once per connection.
struct Query {
  std::string sql;
  std::vector<Oid> types;
};

// One statement of a batch: a prepared one with its values, or a text sent
// as it is (one statement, without values).
struct Step {
  const Query* prepared = nullptr;
  Params values;
  std::string sql;
  // Whether it changes data: a read snapshot is ended before it.
  bool writes = false;
  static Step Of(const Query& q, Params values = {}, bool writes = false) {
    Step s;
    s.prepared = &q;
    s.values = std::move(values);
    s.writes = writes;
    return s;
  }
  static Step Text(std::string sql, bool writes = false) {
    Step s;
    s.sql = std::move(sql);
    s.writes = writes;
    return s;
  }
};

// A batch of steps (steps move, so a braced list cannot make one).
template <typename... S>
std::vector<Step> Steps(S&&... steps) {
  std::vector<Step> all;
  all.reserve(sizeof...(steps));
  (all.push_back(std::forward<S>(steps)), ...);
  return all;
}

// The record-manager status for an error the server reported.
int16_t StatusOfState(std::string_view state);

// What a transaction changed in one file, for the file's counts kept in
// vur_file: applied with the transaction's commit.
struct FileChanges {
  std::string table;     // the record table, schema-qualified and quoted
  std::string keyIndex;  // key 0's index, which the table is put in order by
  // Records, then the distinct values of every key.
  std::vector<int64_t> counts;
  // Rows written (inserted or updated), which may land out of key order.
  int64_t unordered = 0;
  // Rows inserted, updated or deleted.
  int64_t changed = 0;
};

class ServerConnection {
 public:
  using Ticket = uint64_t;

  explicit ServerConnection(DataServer server);
  ~ServerConnection();
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  // Connects when there is no connection yet, or when the one there was is
  // lost and nothing held on it is still counted on (the locks of open
  // files, a transaction). 0; 91 no server answers or it refuses (Problem()
  // says which); 95 lost with files open.
  int16_t Reach();
  bool Lost() const;
  // Counts up at every new connection: what was held on an earlier one is gone.
  uint64_t Epoch() const { return epoch_; }
  // The installation's schema, quoted for statements.
  const std::string& Schema() const { return schema_; }
  const DataServer& Server() const { return server_; }
  // The name of the data file at path on the server: its path under the
  // installation folder, in lower case. Empty when it lies outside.
  std::string NameOf(const std::string& path) const;

  // What the last failure was, for messages.
  const ServerTrouble& Trouble() const { return trouble_; }
  void NoteProblem(ServerProblem problem) { trouble_.problem = problem; }

  // Sends the statements as one batch; their replies come back in order
  // from Collect. Forget drops the replies of a batch nobody will collect.
  Ticket Send(std::vector<Step> steps);
  std::vector<Reply> Collect(Ticket ticket);
  void Forget(Ticket ticket);
  // Takes in what the server sent for batches not collected yet, or the
  // stream's rows, without waiting: the server goes on with them instead of
  // waiting for room on the way while the program works.
  void Drain();
  // A walk's rest in the read snapshot: `select` (its values spelled in
  // it, for a COPY takes none) copied out in binary form, its rows taken in
  // as the server sends them. However many rows, one statement; what it
  // holds here is bounded (the server waits for room on the way). It goes
  // alone, outside the pipeline, under a savepoint, so that stopping it part
  // way (the server told to cancel it) leaves the snapshot as it was. Any
  // other statement stops it first. `columns`: the fields of each row. The
  // id names it (0: none could start: no snapshot open, the connection lost).
  uint64_t OpenStream(const std::string& select, int columns, std::size_t ahead);
  // Stream id's next rows, `rows` of them unless it ends first (waiting for
  // them); *ended once its last row is taken. kEndOfFile when the stream was
  // stopped, another status when it failed. The rows come in `out`, whose
  // room (rows already used) the stream keeps for the rows after them.
  int16_t TakeStream(uint64_t id, std::size_t rows, RowSet* out, bool* ended);
  // The stream's rows are no longer wanted: it is stopped before the next
  // statement goes out.
  void LeaveStream(uint64_t id);
  // One batch, sent and collected.
  std::vector<Reply> RunAll(std::vector<Step> steps) { return Collect(Send(std::move(steps))); }
  Reply Run(const Query& q, Params p = {}, bool writes = false);
  // A statement without parameters, as text.
  Reply Exec(const std::string& sql, bool writes = false);

  // 0 when the statement did its work; otherwise its status. A failed
  // statement ends the server's transaction: what follows in it fails too.
  int16_t Status(const Reply& r);

  bool InTransaction() const { return inTransaction_; }
  int16_t Begin();
  // Applies the changes of every file to their counts, commits, and puts in
  // key order the tables that many rows were written to since they last were.
  int16_t Commit();
  int16_t Rollback();
  // Runs `work` so that its failure leaves the transaction as it was (a
  // savepoint), inside a transaction; outside, as it is.
  int16_t Guarded(const std::function<int16_t()>& work);
  // Stores whose files have joined the transaction.
  int& Joined() { return joined_; }
  // The changes of the active transaction to the file with this id.
  FileChanges& Changes(int64_t file, const std::string& table, const std::string& keyIndex,
                       std::size_t keys);
  const FileChanges* PendingChanges(int64_t file) const;

  // Reads between HoldSnapshot and ReleaseSnapshot see one state of every
  // file. SnapshotId() names the snapshot open now (0: none); it changes
  // whenever one ends, so rows read in it are known to be of its state.
  void HoldSnapshot() { snapshotWanted_ = true; }
  void ReleaseSnapshot();
  bool SnapshotWanted() const { return snapshotWanted_ && !inTransaction_; }
  uint64_t SnapshotId() const { return snapshotOpen_ ? snapshotId_ : 0; }
  // When the open snapshot was taken (a monotonic millisecond).
  int64_t SnapshotAt() const { return snapshotAt_; }

  // Lock holders that count on this session.
  int lockHolders = 0;

 private:
  // A batch sent: per statement that went out, the caller's step it answers
  // (-1 for those sent on the caller's behalf: a snapshot's BEGIN, a
  // statement's preparation, whose SQL is kept to forget it if it fails).
  struct Pending {
    Ticket id = 0;
    std::vector<int> slot;
    std::vector<std::string> preparing;
    std::size_t steps = 0;
    bool forgotten = false;
  };
  void Drop();
  // Reads the replies of every batch sent, keeping those still wanted.
  void Settle();
  // Takes the stream's next reply or row, waiting for it unless `wait` is
  // false (then false when none is there yet); false when the stream is
  // over or the connection failed.
  bool PullStream(bool wait = true);
  // Stops the stream (told to cancel unless its rows all came) and reads
  // what it sent up to its query's end.
  void StopStream();
  // What a statement that follows a stop puts first: back to the savepoint
  // when the stream was cancelled.
  void AfterStream(Pending& pending);
  // Reads the replies of the oldest batch sent.
  std::vector<Reply> ReadOldest();
  void Put(Step& step, int slot, Pending& pending);
  Ticket SendOwn(const std::string& sql);
  void Clustering(const std::vector<std::pair<int64_t, FileChanges>>& files,
                  const std::vector<Reply>& counted);

  DataServer server_;
  PGconn* conn_ = nullptr;
  bool broken_ = false;  // a statement failed without the server saying why
  std::string schema_;
  std::unordered_map<std::string, std::string> prepared_;  // statement -> name
  uint64_t prepareCount_ = 0;
  uint64_t epoch_ = 0;
  Ticket nextTicket_ = 1;
  std::deque<Pending> pending_;
  std::map<Ticket, std::vector<Reply>> arrived_;
  bool inTransaction_ = false;
  int16_t failed_ = 0;
  int joined_ = 0;
  std::map<int64_t, FileChanges> changes_;
  bool snapshotWanted_ = false, snapshotOpen_ = false;
  uint64_t snapshotId_ = 0;
  int64_t snapshotAt_ = 0;
  ServerTrouble trouble_;
  // The stream on its way, if any: its query's replies come in phases (the
  // savepoint's, then the copy's rows, then the copy's own end); rows taken
  // in and not yet handed out wait in `rows`.
  struct Stream {
    enum class Phase : uint8_t { kNone, kStart, kRows, kEnd };
    uint64_t id = 0;
    Phase phase = Phase::kNone;
    int columns = 0;
    bool left = false;  // nobody wants the rows
    bool cancelled = false;
    bool rowsStarted = false;  // the binary form's header was read
    bool endSnapshot = false;  // the snapshot is lost: ended once the query is
    int16_t failed = 0;        // how it failed, or was stopped (kEndOfFile)
    std::size_t ahead = 0;     // rows taken in without being asked for, at most
    RowSet rows;
  };
  Stream stream_;
  uint64_t streamCount_ = 0;
  // A stream was cancelled: its savepoint is rolled back to first.
  bool backToSavepoint_ = false;
};

}  // namespace vur::recman::pg
