#include "recman/internal/pg_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "recman/file_layout.h"
#include "recman/internal/owner_seal.h"

namespace vur::recman {
namespace {

// Marks a file of this record manager on the server, and how it is laid out.
constexpr const char* kFormat = "vur-server 1";

// Rows a cursor reads at a time: one for a read of a key's value, a few more
// from any other place (most such reads start a walk, and a round trip
// costs far more than a few rows), more as a walk goes on.
constexpr std::size_t kFirstBatch = 1, kFirstWalkBatch = 16, kBatchGrowth = 4,
                      kLargestBatch = kServerWalkPage;
// Counts are asked of the server again after kFreshMilliseconds too.
// How long a writer waits for another one to end; then 85.
constexpr const char* kWriteWait = "10s";
// The defaults a connection setting may override: a server that does not
// answer is given up within seconds, not minutes.
constexpr const char* kConnectTimeout = "10";
constexpr const char* kUserTimeoutMilliseconds = "30000";

// Type ids of the parameters the statements take.
constexpr Oid kBytea = 17, kInt8 = 20, kInt4 = 23, kText = 25;

// A statement's answer from the server.
using Reply = std::unique_ptr<PGresult, decltype(&PQclear)>;

Reply NoReply() {
  return Reply(nullptr, &PQclear);
}

// Binary parameters of one statement.
class Params {
 public:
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
  Params& Int8(int64_t v) {
    std::string& b = owned_.emplace_back(8, '\0');
    for (int i = 0; i < 8; ++i) b[std::size_t(i)] = char(uint64_t(v) >> (56 - 8 * i));
    return Bytes(b);
  }
  Params& Int4(int32_t v) {
    std::string& b = owned_.emplace_back(4, '\0');
    for (int i = 0; i < 4; ++i) b[std::size_t(i)] = char(uint32_t(v) >> (24 - 8 * i));
    return Bytes(b);
  }
  // Bytes kept by the parameters themselves (a text's binary form is its bytes).
  Params& Text(std::string text) { return Bytes(owned_.emplace_back(std::move(text))); }

  int Count() const { return static_cast<int>(values_.size()); }
  const char* const* Values() const { return values_.data(); }
  const int* Lengths() const { return lengths_.data(); }
  const int* Formats() const { return formats_.data(); }

 private:
  std::vector<const char*> values_;
  std::vector<int> lengths_, formats_;
  std::deque<std::string> owned_;  // a deque keeps their places
};

int64_t Int8At(const PGresult* r, int row, int column) {
  const auto* p = reinterpret_cast<const unsigned char*>(PQgetvalue(r, row, column));
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return static_cast<int64_t>(v);
}

std::string_view BytesAt(const PGresult* r, int row, int column) {
  return std::string_view(PQgetvalue(r, row, column),
                          static_cast<std::size_t>(PQgetlength(r, row, column)));
}

bool BoolAt(const PGresult* r, int row, int column) {
  return PQgetlength(r, row, column) > 0 && PQgetvalue(r, row, column)[0] != 0;
}

// A statement and the types of its parameters; prepared once per connection.
struct Query {
  std::string sql;
  std::vector<Oid> types;
};

// The record-manager status for an error the server reported.
int16_t StatusOfState(std::string_view state) {
  if (state == "23505") return status::kDuplicateKey;
  if (state == "55P03" || state == "40P01" || state == "40001") return status::kFileInUse;
  if (state == "42501") return status::kAccessDenied;
  if (state == "53100") return status::kDiskFull;
  if (state.substr(0, 2) == "08" || state.substr(0, 4) == "57P0") return status::kServerLost;
  return status::kIoError;
}

// The one connection of an engine's storage.
class Connection {
 public:
  explicit Connection(DataServer server) : server_(std::move(server)) {}
  ~Connection() {
    if (conn_) PQfinish(conn_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects when there is no connection yet, or when the one there was is
  // lost and nothing held on it is still counted on (the locks of open
  // files, a transaction). 0; 91 no server answers; 95 lost with files open.
  int16_t Reach() {
    if (conn_ && PQstatus(conn_) == CONNECTION_OK) return status::kSuccess;
    if (conn_ && (lockHolders > 0 || inTransaction_)) return status::kServerLost;
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
    // Later entries win: the setting's own timeouts override these.
    const char* keys[] = {"connect_timeout", "tcp_user_timeout", "application_name", "dbname",
                          nullptr};
    const char* values[] = {kConnectTimeout, kUserTimeoutMilliseconds, "vur",
                            server_.connection.c_str(), nullptr};
    PGconn* c = PQconnectdbParams(keys, values, 1);
    if (!c || PQstatus(c) != CONNECTION_OK) {
      if (c) PQfinish(c);
      return status::kServerUnreachable;
    }
    // The server's notices ("already exists, skipping") would land on the
    // terminal the program draws on.
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    char* quoted = PQescapeIdentifier(c, server_.schema.data(), server_.schema.size());
    Reply set(PQexec(c, (std::string("SET lock_timeout = '") + kWriteWait +
                         "'; SET client_min_messages = warning")
                            .c_str()),
              &PQclear);
    if (!quoted || PQresultStatus(set.get()) != PGRES_COMMAND_OK) {
      if (quoted) PQfreemem(quoted);
      PQfinish(c);
      return status::kServerUnreachable;
    }
    schema_ = quoted;
    PQfreemem(quoted);
    conn_ = c;
    prepared_.clear();
    ++epoch_;
    inTransaction_ = false;
    failed_ = 0;
    return status::kSuccess;
  }

  bool Lost() const { return !conn_ || PQstatus(conn_) != CONNECTION_OK; }
  // Counts up at every new connection: what was held on an earlier one is gone.
  uint64_t Epoch() const { return epoch_; }
  // The installation's schema, quoted for statements.
  const std::string& Schema() const { return schema_; }
  const DataServer& Server() const { return server_; }

  // The name of the data file at path on the server: its path under the
  // installation folder, in lower case. Empty when it lies outside.
  std::string NameOf(const std::string& path) const {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root = fs::absolute(server_.root, ec).lexically_normal();
    const fs::path file = fs::absolute(path, ec).lexically_normal();
    if (ec) return {};
    const fs::path relative = file.lexically_relative(root);
    const std::string name = relative.generic_string();
    if (relative.empty() || name == "." || name.rfind("..", 0) == 0) return {};
    std::string folded = name;
    for (char& c : folded)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return folded;
  }

  // Runs a statement, prepared on its first use on this connection, with
  // binary parameters and results.
  Reply Run(const Query& q, const Params& p) {
    if (Lost()) return NoReply();
    auto it = prepared_.find(q.sql);
    if (it == prepared_.end()) {
      std::string name = "vur" + std::to_string(prepared_.size() + 1);
      Reply r(PQprepare(conn_, name.c_str(), q.sql.c_str(), static_cast<int>(q.types.size()),
                        q.types.data()),
              &PQclear);
      if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) return r;
      it = prepared_.emplace(q.sql, std::move(name)).first;
    }
    return Reply(PQexecPrepared(conn_, it->second.c_str(), p.Count(), p.Values(), p.Lengths(),
                                p.Formats(), 1),
                 &PQclear);
  }
  // A statement without parameters (or several, separated by ';').
  Reply Exec(const std::string& sql) {
    if (Lost()) return NoReply();
    return Reply(PQexec(conn_, sql.c_str()), &PQclear);
  }

  // 0 when the statement did its work; otherwise its status. A failed
  // statement ends the server's transaction: what follows in it fails too.
  int16_t Status(const Reply& r) {
    const ExecStatusType t = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (t == PGRES_COMMAND_OK || t == PGRES_TUPLES_OK) return status::kSuccess;
    int16_t st = status::kServerLost;
    if (!Lost()) {
      const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
      st = state ? StatusOfState(state) : status::kIoError;
      if (state && std::string_view(state) == "25P02" && failed_) st = failed_;
    }
    if (inTransaction_ && !failed_) failed_ = st;
    return st;
  }

  bool InTransaction() const { return inTransaction_; }
  int16_t Begin() {
    if (inTransaction_) return status::kSuccess;
    if (int16_t st = Status(Exec("BEGIN"))) return st;
    inTransaction_ = true;
    failed_ = 0;
    joined_ = 0;
    return status::kSuccess;
  }
  int16_t Commit() {
    if (!inTransaction_) return status::kSuccess;
    Reply r = Exec("COMMIT");
    int16_t st = failed_ ? failed_ : Status(r);
    // The server answers ROLLBACK to the commit of a transaction that failed.
    if (st == status::kSuccess && std::string_view(PQcmdStatus(r.get())) != "COMMIT")
      st = status::kIoError;
    inTransaction_ = false;
    failed_ = 0;
    return st;
  }
  int16_t Rollback() {
    if (!inTransaction_) return status::kSuccess;
    inTransaction_ = false;
    failed_ = 0;
    if (Lost()) return status::kSuccess;  // the server let go of it already
    return Status(Exec("ROLLBACK"));
  }
  // Runs `work` so that its failure leaves the transaction as it was (a
  // savepoint), inside a transaction; outside, as it is.
  int16_t Guarded(const std::function<int16_t()>& work) {
    if (!inTransaction_) return work();
    if (int16_t st = Status(Exec("SAVEPOINT vur_guard"))) return st;
    const int16_t before = failed_;
    const int16_t st = work();
    if (st != status::kSuccess) {
      if (Lost()) return st;
      failed_ = before;
      Exec("ROLLBACK TO SAVEPOINT vur_guard");
    }
    Exec("RELEASE SAVEPOINT vur_guard");
    return st;
  }
  // Stores whose files have joined the transaction.
  int& Joined() { return joined_; }

  // Lock holders that count on this session.
  int lockHolders = 0;

 private:
  DataServer server_;
  PGconn* conn_ = nullptr;
  std::string schema_;
  std::unordered_map<std::string, std::string> prepared_;  // statement -> name
  uint64_t epoch_ = 0;
  bool inTransaction_ = false;
  int16_t failed_ = 0;
  int joined_ = 0;
};

std::string RecordTable(const Connection& c, int64_t id) {
  return c.Schema() + ".vur_record_" + std::to_string(id);
}

std::string KeyColumn(std::size_t key) {
  return "k" + std::to_string(key);
}

// ---------------------------------------------------------------- locks

class ServerLocks : public FileLocks {
 public:
  ServerLocks(std::shared_ptr<Connection> conn, uint32_t object)
      : conn_(std::move(conn)), object_(static_cast<int32_t>(object)), epoch_(conn_->Epoch()) {
    ++conn_->lockHolders;
  }
  ~ServerLocks() override {
    if (!conn_->Lost() && conn_->Epoch() == epoch_) {
      for (uint32_t position : records_) Call(kUnlock, position);
      if (open_ != kNone) Call(open_ == kExclusive ? kUnlock : kUnlockShared, 0);
    }
    --conn_->lockHolders;
  }

  Result LockOpen(bool exclusive) override {
    const Kind want = exclusive ? kExclusive : kShared;
    if (open_ == want) return Result::kTaken;
    const std::optional<bool> taken = Call(exclusive ? kTry : kTryShared, 0);
    if (!taken) return Result::kFailed;
    if (!*taken) return Result::kHeldByOther;
    // Holding both kinds a moment: this session's own locks never stand in
    // each other's way.
    if (open_ != kNone) Call(open_ == kExclusive ? kUnlock : kUnlockShared, 0);
    open_ = want;
    return Result::kTaken;
  }
  Result LockRecord(uint32_t position, bool wait) override {
    std::optional<bool> taken;
    if (wait) {
      // A waiting lock waits as long as it takes, as on one machine.
      conn_->Exec("SET lock_timeout = 0");
      taken = Call(kWait, position);
      conn_->Exec(std::string("SET lock_timeout = '") + kWriteWait + "'");
    } else {
      taken = Call(kTry, position);
    }
    if (!taken) return Result::kFailed;
    if (!*taken) return Result::kHeldByOther;
    records_.insert(position);
    return Result::kTaken;
  }
  void UnlockRecord(uint32_t position) override {
    if (records_.erase(position)) Call(kUnlock, position);
  }
  bool RecordHeldByOther(uint32_t position) override {
    const std::optional<bool> free = Call(kProbe, position);
    return free && !*free;
  }

 private:
  enum Kind { kNone, kShared, kExclusive };
  enum Action { kTry, kTryShared, kWait, kUnlock, kUnlockShared, kProbe };

  // The lock function's answer; nullopt when the call failed.
  std::optional<bool> Call(Action action, uint32_t position) {
    static const std::array<Query, 6> queries = {
        Query{"SELECT pg_try_advisory_lock($1, $2)", {kInt4, kInt4}},
        Query{"SELECT pg_try_advisory_lock_shared($1, $2)", {kInt4, kInt4}},
        Query{"SELECT pg_advisory_lock($1, $2) IS NOT NULL", {kInt4, kInt4}},
        Query{"SELECT pg_advisory_unlock($1, $2)", {kInt4, kInt4}},
        Query{"SELECT pg_advisory_unlock_shared($1, $2)", {kInt4, kInt4}},
        // Free when a shared lock can be had; it is let go at once.
        Query{"SELECT CASE WHEN pg_try_advisory_lock_shared($1, $2)"
              " THEN pg_advisory_unlock_shared($1, $2) ELSE false END",
              {kInt4, kInt4}},
    };
    Params p;
    p.Int4(object_).Int4(static_cast<int32_t>(position));
    const Reply r = conn_->Run(queries[action], p);
    if (conn_->Status(r) != status::kSuccess || PQntuples(r.get()) != 1) return std::nullopt;
    return BoolAt(r.get(), 0, 0);
  }

  std::shared_ptr<Connection> conn_;
  int32_t object_;
  uint64_t epoch_;
  Kind open_ = kNone;
  std::set<uint32_t> records_;
};

// ---------------------------------------------------------------- store

class ServerStore;

class ServerCursor : public StoreCursor {
 public:
  ServerCursor(ServerStore& store, int key);
  int16_t Seek(recman::Seek how, std::string_view collated, uint32_t position) override;
  int16_t Step() override;
  bool Live() const override;
  uint32_t Position() const override { return static_cast<uint32_t>(Int8At(rows_.get(), at_, 0)); }
  std::string_view Data() const override { return BytesAt(rows_.get(), at_, 1); }
  std::string_view Collated() const override { return BytesAt(rows_.get(), at_, 2); }

 private:
  int16_t Read(recman::Seek how, std::string_view collated, uint32_t position);

  ServerStore& store_;
  int key_;
  bool forward_ = true;
  std::size_t batch_ = kFirstBatch;
  Reply rows_ = NoReply();
  int at_ = 0, count_ = 0;
  std::string from_;
  bool onRow_ = false;
  uint64_t generation_ = 0;
  int64_t readAt_ = 0;
};

class ServerStore : public Store {
 public:
  ServerStore(std::shared_ptr<Connection> conn, int64_t id, FileLayout layout,
              std::optional<OwnerSeal> owner)
      : conn_(std::move(conn)),
        id_(id),
        table_(RecordTable(*conn_, id)),
        layout_(std::move(layout)),
        owner_(std::move(owner)) {
    BuildQueries();
  }

  const FileLayout& Layout() const override { return layout_; }
  StoredLayout Kind() const override { return StoredLayout::kClustered; }
  std::unique_ptr<StoreCursor> NewCursor(int key) override {
    return std::make_unique<ServerCursor>(*this, key);
  }
  int16_t Fetch(uint32_t position, std::string* data) override {
    Params p;
    p.Int8(position);
    const auto r = conn_->Run(fetch_, p);
    if (int16_t st = conn_->Status(r)) return st;
    if (PQntuples(r.get()) == 0) return status::kInvalidRecordAddress;
    data->assign(BytesAt(r.get(), 0, 0));
    return status::kSuccess;
  }
  int16_t Insert(std::string_view data, const std::vector<std::string>& collated,
                 uint32_t* position) override {
    Params p;
    p.Bytes(data);
    for (const std::string& form : collated) p.Bytes(form);
    const auto r = conn_->Run(conn_->InTransaction() ? insert_ : insertAlone_, p);
    ++generation_;
    if (int16_t st = conn_->Status(r)) return st;
    if (PQntuples(r.get()) == 0) return status::kDuplicateKey;
    *position = static_cast<uint32_t>(Int8At(r.get(), 0, 0));
    return status::kSuccess;
  }
  int16_t InsertAt(uint32_t position, std::string_view data,
                   const std::vector<std::string>& collated) override {
    Params p;
    p.Int8(position).Bytes(data);
    for (const std::string& form : collated) p.Bytes(form);
    const auto r = conn_->Run(conn_->InTransaction() ? insertAt_ : insertAtAlone_, p);
    ++generation_;
    if (int16_t st = conn_->Status(r)) return st;
    if (PQntuples(r.get()) == 0) return status::kDuplicateKey;
    if (position > sequenceAt_) {
      // Positions given out later follow the highest one copied.
      Params s;
      s.Text(table_).Int8(position);
      const auto q = conn_->Run(advanceSequence_, s);
      if (int16_t st = conn_->Status(q)) return st;
      sequenceAt_ = static_cast<uint32_t>(Int8At(q.get(), 0, 0));
    }
    return status::kSuccess;
  }
  int16_t Update(uint32_t position, std::string_view data,
                 const std::vector<std::string>& collated) override {
    Params p;
    p.Bytes(data);
    for (const std::string& form : collated) p.Bytes(form);
    p.Int8(position);
    const auto r = conn_->Run(conn_->InTransaction() ? update_ : updateAlone_, p);
    ++generation_;
    if (int16_t st = conn_->Status(r)) return st;
    if (Int8At(r.get(), 0, 0) > 0) return status::kSuccess;
    // Nothing changed: another record holds a unique key, or the record is gone.
    return BoolAt(r.get(), 0, 1) ? status::kDuplicateKey : status::kInvalidRecordAddress;
  }
  int16_t Delete(uint32_t position) override {
    Params p;
    p.Int8(position);
    const auto r = conn_->Run(conn_->InTransaction() ? delete_ : deleteAlone_, p);
    ++generation_;
    if (int16_t st = conn_->Status(r)) return st;
    return PQntuples(r.get()) == 0 ? status::kInvalidRecordAddress : status::kSuccess;
  }
  int16_t Count(uint32_t* records, std::vector<uint32_t>* distinctPerKey) override {
    const int64_t now = NowMilliseconds();
    const bool recent = countsValid_ && now - countedAt_ <= kFreshMilliseconds;
    if (!recent || generation_ != countedGeneration_) {
      const auto v = conn_->Run(version_, Params());
      if (int16_t st = conn_->Status(v)) return st;
      const int64_t version = PQntuples(v.get()) ? Int8At(v.get(), 0, 0) : -1;
      if (!countsValid_ || version != countedVersion_ || generation_ != countedGeneration_) {
        const auto r = conn_->Run(count_, Params());
        if (int16_t st = conn_->Status(r)) return st;
        countedVersion_ = Int8At(r.get(), 0, 0);
        records_ = static_cast<uint32_t>(Int8At(r.get(), 0, 1));
        distinct_.assign(layout_.keys.size(), records_);
        int column = 2;
        for (std::size_t k = 0; k < layout_.keys.size(); ++k)
          if (layout_.keys[k].duplicates)
            distinct_[k] = static_cast<uint32_t>(Int8At(r.get(), 0, column++));
        countsValid_ = true;
        countedGeneration_ = generation_;
      }
      countedAt_ = now;
    }
    *records = records_;
    *distinctPerKey = distinct_;
    return status::kSuccess;
  }
  std::optional<OwnerSeal> Owner() const override { return owner_; }
  int16_t SetOwner(const std::optional<OwnerSeal>& seal) override {
    Params p;
    if (seal && !seal->salt.empty()) {
      p.Bytes(seal->salt);
    } else {
      p.Null();
    }
    if (seal) {
      p.Bytes(seal->hash);
    } else {
      p.Null();
    }
    const auto r = conn_->Run(setOwner_, p);
    ++generation_;
    if (int16_t st = conn_->Status(r)) return st;
    owner_ = seal;
    return status::kSuccess;
  }
  int16_t BeginWrite() override {
    const bool started = !conn_->InTransaction();
    if (int16_t st = conn_->Begin()) return st;
    // The file's row is this transaction's until its end: another writer of
    // the file waits for it, or gets 85.
    const int16_t st = conn_->Guarded([&] { return conn_->Status(conn_->Run(bump_, Params())); });
    ++generation_;
    if (st != status::kSuccess) {
      // No file joined: the transaction the engine does not know of ends here.
      if (started || conn_->Joined() == 0) conn_->Rollback();
      return st;
    }
    ++conn_->Joined();
    return status::kSuccess;
  }
  int16_t Commit() override {
    ++generation_;
    return conn_->Commit();
  }
  int16_t Rollback() override {
    ++generation_;
    return conn_->Rollback();
  }
  int16_t ConvertLayout() override { return status::kSuccess; }

  Connection& conn() { return *conn_; }
  uint64_t Generation() const { return generation_; }
  const Query& Walk(int key, recman::Seek how) {
    return walks_[static_cast<std::size_t>(key)][static_cast<std::size_t>(how)];
  }

 private:
  void BuildQueries();

  std::shared_ptr<Connection> conn_;
  int64_t id_;
  std::string table_;
  FileLayout layout_;
  std::optional<OwnerSeal> owner_;
  Query fetch_, insert_, insertAlone_, insertAt_, insertAtAlone_, advanceSequence_, update_,
      updateAlone_, delete_, deleteAlone_, version_, count_, setOwner_, bump_;
  std::vector<std::array<Query, 9>> walks_;  // per key, per kind of seek
  uint64_t generation_ = 0;
  uint32_t sequenceAt_ = 0;
  bool countsValid_ = false;
  int64_t countedVersion_ = 0, countedAt_ = 0;
  uint64_t countedGeneration_ = 0;
  uint32_t records_ = 0;
  std::vector<uint32_t> distinct_;
};

void ServerStore::BuildQueries() {
  const std::string file = conn_->Schema() + ".vur_file";
  const std::string id = std::to_string(id_);
  const std::size_t keys = layout_.keys.size();
  // The file's row, taken before the write so that writers take turns.
  const std::string bump = "UPDATE " + file + " SET version = version + 1 WHERE id = " + id;
  const std::string bumpFirst = "WITH b AS (" + bump + " RETURNING id) ";

  std::string columns = "data", values = "$1";
  std::vector<Oid> types = {kBytea};
  for (std::size_t k = 0; k < keys; ++k) {
    columns += ", " + KeyColumn(k);
    values += ", $" + std::to_string(k + 2);
    types.push_back(kBytea);
  }
  fetch_ = {"SELECT data FROM " + table_ + " WHERE pos = $1", {kInt8}};
  insert_ = {"INSERT INTO " + table_ + " (" + columns + ") VALUES (" + values +
                 ") ON CONFLICT DO NOTHING RETURNING pos",
             types};
  insertAlone_ = {bumpFirst + "INSERT INTO " + table_ + " (" + columns + ") SELECT " + values +
                      " FROM b ON CONFLICT DO NOTHING RETURNING pos",
                  types};

  std::string atValues = "$1";
  std::vector<Oid> atTypes = {kInt8};
  for (std::size_t k = 0; k <= keys; ++k) {
    atValues += ", $" + std::to_string(k + 2);
    atTypes.push_back(kBytea);
  }
  insertAt_ = {"INSERT INTO " + table_ + " (pos, " + columns + ") VALUES (" + atValues +
                   ") ON CONFLICT DO NOTHING RETURNING pos",
               atTypes};
  insertAtAlone_ = {bumpFirst + "INSERT INTO " + table_ + " (pos, " + columns + ") SELECT " +
                        atValues + " FROM b ON CONFLICT DO NOTHING RETURNING pos",
                    atTypes};
  advanceSequence_ = {
      "SELECT setval(s, greatest($2, coalesce(pg_sequence_last_value(s), 0)))"
      " FROM (SELECT pg_get_serial_sequence($1, 'pos')::regclass AS s) q",
      {kText, kInt8}};

  // An update must not give a unique key a value another record has.
  const std::string position = "$" + std::to_string(keys + 2);
  std::string clash;
  for (std::size_t k = 0; k < keys; ++k) {
    if (layout_.keys[k].duplicates) continue;
    if (!clash.empty()) clash += " OR ";
    clash += "EXISTS (SELECT 1 FROM " + table_ + " o WHERE o." + KeyColumn(k) + " = $" +
             std::to_string(k + 2) + " AND o.pos <> " + position + ")";
  }
  if (clash.empty()) clash = "false";
  std::string set = "data = $1";
  for (std::size_t k = 0; k < keys; ++k)
    set += ", " + KeyColumn(k) + " = $" + std::to_string(k + 2);
  std::vector<Oid> updateTypes = types;
  updateTypes.push_back(kInt8);
  const std::string answer = " SELECT (SELECT count(*) FROM w), (" + clash + ")";
  update_ = {"WITH w AS (UPDATE " + table_ + " r SET " + set + " WHERE r.pos = " + position +
                 " AND NOT (" + clash + ") RETURNING r.pos)" + answer,
             updateTypes};
  updateAlone_ = {"WITH b AS (" + bump + " RETURNING id), w AS (UPDATE " + table_ + " r SET " +
                      set + " FROM b WHERE r.pos = " + position + " AND NOT (" + clash +
                      ") RETURNING r.pos)" + answer,
                  updateTypes};
  delete_ = {"DELETE FROM " + table_ + " WHERE pos = $1 RETURNING pos", {kInt8}};
  deleteAlone_ = {
      bumpFirst + "DELETE FROM " + table_ + " r USING b WHERE r.pos = $1 RETURNING r.pos", {kInt8}};

  version_ = {"SELECT version FROM " + file + " WHERE id = " + id, {}};
  std::string count =
      "SELECT coalesce((SELECT version FROM " + file + " WHERE id = " + id + "), -1), count(*)";
  for (std::size_t k = 0; k < keys; ++k)
    if (layout_.keys[k].duplicates) count += ", count(DISTINCT " + KeyColumn(k) + ")";
  count_ = {count + " FROM " + table_, {}};
  setOwner_ = {"UPDATE " + file +
                   " SET owner_salt = $1, owner_hash = $2, version = version + 1 WHERE id = " + id,
               {kBytea, kBytea}};
  bump_ = {bump, {}};

  // Walks: a page of rows from a place in a key's order. A unique key orders
  // by its value alone, a key with duplicates by value and position. $1 the
  // collating form, $2 the position, $3 the rows wanted.
  walks_.resize(keys);
  for (std::size_t k = 0; k < keys; ++k) {
    const bool unique = !layout_.keys[k].duplicates;
    const std::string c = KeyColumn(k);
    const std::string asc = unique ? " ORDER BY " + c : " ORDER BY " + c + ", pos";
    const std::string desc =
        unique ? " ORDER BY " + c + " DESC" : " ORDER BY " + c + " DESC, pos DESC";
    const std::string head = "SELECT pos, data, " + c + " FROM " + table_;
    // Past a place, by value and position even on a unique key: the place
    // may be a deleted record's, and a record inserted since may have its
    // value (ordered after it, its position being higher).
    const std::string after = "(" + c + ", pos) > ($1, $2)";
    const std::string before = "(" + c + ", pos) < ($1, $2)";
    const std::string limit = " LIMIT $3";
    const std::vector<Oid> walkTypes = {kBytea, kInt8, kInt8};
    auto& w = walks_[k];
    w[std::size_t(Seek::kEqual)] = {head + " WHERE " + c + " = $1" + asc + limit, walkTypes};
    w[std::size_t(Seek::kFirst)] = {head + asc + limit, walkTypes};
    w[std::size_t(Seek::kLast)] = {head + desc + limit, walkTypes};
    w[std::size_t(Seek::kGreaterOrEqual)] = {head + " WHERE " + c + " >= $1" + asc + limit,
                                             walkTypes};
    w[std::size_t(Seek::kGreater)] = {head + " WHERE " + c + " > $1" + asc + limit, walkTypes};
    w[std::size_t(Seek::kLessOrEqual)] = {head + " WHERE " + c + " <= $1" + desc + limit,
                                          walkTypes};
    w[std::size_t(Seek::kLess)] = {head + " WHERE " + c + " < $1" + desc + limit, walkTypes};
    w[std::size_t(Seek::kAfter)] = {head + " WHERE " + after + asc + limit, walkTypes};
    w[std::size_t(Seek::kBefore)] = {head + " WHERE " + before + desc + limit, walkTypes};
  }
}

ServerCursor::ServerCursor(ServerStore& store, int key) : store_(store), key_(key) {}

bool ServerCursor::Live() const {
  return onRow_ && generation_ == store_.Generation() &&
         NowMilliseconds() - readAt_ <= kFreshMilliseconds;
}

int16_t ServerCursor::Seek(recman::Seek how, std::string_view collated, uint32_t position) {
  // A walk read again from the row it is on (its page grown old) goes on
  // with pages of the size it had reached.
  const bool goingOn = onRow_ && (how == recman::Seek::kAfter || how == recman::Seek::kBefore) &&
                       SeeksForward(how) == forward_ && position == Position() &&
                       collated == Collated();
  forward_ = SeeksForward(how);
  if (!goingOn) batch_ = how == recman::Seek::kEqual ? kFirstBatch : kFirstWalkBatch;
  return Read(how, collated, position);
}

int16_t ServerCursor::Step() {
  if (!onRow_) return status::kEndOfFile;
  if (at_ + 1 < count_) {
    ++at_;
    return status::kSuccess;
  }
  // Past what was read: read on from the last row, more of them this time.
  from_.assign(Collated());
  const uint32_t position = Position();
  batch_ = std::min(batch_ * kBatchGrowth, kLargestBatch);
  return Read(forward_ ? recman::Seek::kAfter : recman::Seek::kBefore, from_, position);
}

int16_t ServerCursor::Read(recman::Seek how, std::string_view collated, uint32_t position) {
  onRow_ = false;
  Params p;
  p.Bytes(collated).Int8(position).Int8(static_cast<int64_t>(batch_));
  Connection& conn = store_.conn();
  rows_ = conn.Run(store_.Walk(key_, how), p);
  at_ = 0;
  count_ = 0;
  if (int16_t st = conn.Status(rows_)) return st;
  count_ = PQntuples(rows_.get());
  if (count_ == 0) return status::kEndOfFile;
  onRow_ = true;
  generation_ = store_.Generation();
  readAt_ = NowMilliseconds();
  return status::kSuccess;
}

// ---------------------------------------------------------------- storage

// The layout of a record table and its indexes.
std::string RecordTableSchema(const std::string& table, int64_t id, const FileLayout& layout) {
  const std::string name = "vur_record_" + std::to_string(id);
  std::string sql = "CREATE TABLE " + table + " (k0 bytea NOT NULL,";
  sql +=
      " pos bigint GENERATED BY DEFAULT AS IDENTITY (MINVALUE 1 MAXVALUE 4294967295) NOT NULL,"
      " data bytea NOT NULL";
  for (std::size_t k = 1; k < layout.keys.size(); ++k)
    sql += ", " + KeyColumn(k) + " bytea NOT NULL";
  // A unique key 0 is the row's whole key; with duplicates the position
  // orders equal values by insertion.
  sql += ", CONSTRAINT " + name + "_key0 PRIMARY KEY " +
         (layout.keys[0].duplicates ? "(k0, pos)" : "(k0)") + ") WITH (fillfactor = 90);";
  sql += "CREATE UNIQUE INDEX " + name + "_pos ON " + table + " (pos);";
  for (std::size_t k = 1; k < layout.keys.size(); ++k) {
    const std::string c = KeyColumn(k);
    sql += std::string(layout.keys[k].duplicates ? "CREATE INDEX " : "CREATE UNIQUE INDEX ") +
           name + "_key" + std::to_string(k) + " ON " + table +
           (layout.keys[k].duplicates ? " (" + c + ", pos);" : " (" + c + ");");
  }
  sql += "ALTER TABLE " + table + " CLUSTER ON " + name + "_key0;";
  return sql;
}

class PgStorage : public ServerStorage {
 public:
  explicit PgStorage(const DataServer& server) : conn_(std::make_shared<Connection>(server)) {}

  int16_t Reach() override { return conn_->Reach(); }

  int16_t Find(const std::string& path, std::string* identity) override {
    identity->clear();
    const std::string name = conn_->NameOf(path);
    if (name.empty()) return status::kFileNotFound;
    std::optional<Entry> entry;
    if (int16_t st = Lookup(name, &entry)) return st;
    if (!entry) return status::kFileNotFound;
    if (entry->object == 0) return status::kNotARecordManagerFile;
    *identity = name;
    return status::kSuccess;
  }

  int16_t OpenLocks(const std::string& path, std::string* identity,
                    std::unique_ptr<FileLocks>* locks) override {
    const std::string name = conn_->NameOf(path);
    std::optional<Entry> entry;
    if (int16_t st = Lookup(name, &entry)) return st;
    if (!entry || entry->object == 0) return status::kFileNotFound;
    *identity = name;
    *locks = std::make_unique<ServerLocks>(conn_, entry->object);
    lockedObjects_[name] = entry->object;
    return status::kSuccess;
  }

  int16_t OpenStore(const std::string& path, bool, std::unique_ptr<Store>* store,
                    bool* readOnlyStore) override {
    *readOnlyStore = false;
    const std::string name = conn_->NameOf(path);
    std::optional<Entry> entry;
    if (int16_t st = Lookup(name, &entry)) return st;
    if (!entry) return status::kFileNotFound;
    // Made anew since its locks were taken: another user is at it.
    auto locked = lockedObjects_.find(name);
    if (locked == lockedObjects_.end() || locked->second != entry->object)
      return status::kFileInUse;
    if (entry->format != kFormat) return status::kNotARecordManagerFile;
    ParsedLayout parsed = ParseCreationLayout(entry->layout);
    if (parsed.status != status::kSuccess) return status::kNotARecordManagerFile;
    *store = std::make_unique<ServerStore>(conn_, entry->id, std::move(parsed.layout),
                                           std::move(entry->owner));
    return status::kSuccess;
  }

  int16_t Create(const std::string& path, const FileLayout& layout, bool failIfExists,
                 const std::function<bool(const std::string&)>& openHere) override {
    const std::string name = conn_->NameOf(path);
    if (name.empty()) return status::kCreateIoError;
    if (int16_t st = conn_->Reach()) return st;
    const bool own = !conn_->InTransaction();
    if (own) {
      if (int16_t st = conn_->Begin()) return CreateStatus(st);
    }
    std::optional<uint32_t> replaced;
    int16_t st =
        conn_->Guarded([&] { return MakeFile(name, layout, failIfExists, openHere, &replaced); });
    if (own) {
      if (st == status::kSuccess) {
        st = conn_->Commit();
      } else {
        conn_->Rollback();
      }
    }
    // The file replaced was held exclusively while it went.
    if (replaced) {
      Params p;
      p.Int4(static_cast<int32_t>(*replaced)).Int4(0);
      conn_->Status(conn_->Run({"SELECT pg_advisory_unlock($1, $2)", {kInt4, kInt4}}, p));
    }
    return CreateStatus(st);
  }

  int16_t BeginAll() override {
    if (int16_t st = conn_->Reach()) return st;
    return conn_->Begin();
  }
  int16_t CommitAll() override { return conn_->Commit(); }
  int16_t RollbackAll() override { return conn_->Rollback(); }

 private:
  struct Entry {
    int64_t id = 0;
    uint32_t object = 0;  // the record table's object id; 0 when it is missing
    std::string format, layout;
    std::optional<OwnerSeal> owner;
  };

  static int16_t CreateStatus(int16_t st) {
    switch (st) {
      case status::kSuccess:
      case status::kFileExists:
      case status::kFileInUse:
      case status::kServerUnreachable:
      case status::kServerLost:
      case status::kDiskFull:
        return st;
      default:
        return status::kCreateIoError;
    }
  }

  // The file's row; none when there is no such file (or no catalogue yet).
  int16_t Lookup(const std::string& name, std::optional<Entry>* entry) {
    entry->reset();
    if (name.empty()) return status::kSuccess;
    if (int16_t st = conn_->Reach()) return st;
    const std::string file = conn_->Schema() + ".vur_file";
    // Asked first, so that a missing catalogue is no error inside a transaction.
    {
      Params p;
      p.Text(file);
      const auto r = conn_->Run({"SELECT to_regclass($1) IS NOT NULL", {kText}}, p);
      if (int16_t st = conn_->Status(r)) return st;
      if (!BoolAt(r.get(), 0, 0)) return status::kSuccess;
    }
    Params p;
    p.Text(name).Text(conn_->Schema());
    const auto r =
        conn_->Run({"SELECT id::int8, format, layout, owner_salt, owner_hash,"
                    " coalesce(to_regclass($2 || '.vur_record_' || id)::oid::int8, 0) FROM " +
                        file + " WHERE name = $1",
                    {kText, kText}},
                   p);
    if (int16_t st = conn_->Status(r)) return st;
    if (PQntuples(r.get()) == 0) return status::kSuccess;
    Entry e;
    e.id = Int8At(r.get(), 0, 0);
    e.format.assign(BytesAt(r.get(), 0, 1));
    e.layout.assign(BytesAt(r.get(), 0, 2));
    if (!PQgetisnull(r.get(), 0, 4))
      e.owner = OwnerSeal{
          PQgetisnull(r.get(), 0, 3) ? std::string() : std::string(BytesAt(r.get(), 0, 3)),
          std::string(BytesAt(r.get(), 0, 4))};
    e.object = static_cast<uint32_t>(Int8At(r.get(), 0, 5));
    *entry = std::move(e);
    return status::kSuccess;
  }

  // Inside a transaction: the schema and catalogue when missing, the old file
  // gone, the new one made.
  int16_t MakeFile(const std::string& name, const FileLayout& layout, bool failIfExists,
                   const std::function<bool(const std::string&)>& openHere,
                   std::optional<uint32_t>* replaced) {
    const std::string file = conn_->Schema() + ".vur_file";
    // Two workstations making files of one installation take turns.
    {
      Params p;
      p.Text("vur " + conn_->Server().schema);
      if (int16_t st = conn_->Status(
              conn_->Run({"SELECT pg_advisory_xact_lock(hashtext($1)::int8)", {kText}}, p)))
        return st;
    }
    if (int16_t st = conn_->Status(conn_->Exec(
            "CREATE SCHEMA IF NOT EXISTS " + conn_->Schema() + "; CREATE TABLE IF NOT EXISTS " +
            file +
            " (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, name text NOT NULL UNIQUE,"
            " format text NOT NULL, layout bytea NOT NULL, owner_salt bytea, owner_hash bytea,"
            " version bigint NOT NULL DEFAULT 0)")))
      return st;
    std::optional<Entry> old;
    if (int16_t st = Lookup(name, &old)) return st;
    if (old) {
      if (failIfExists) return status::kFileExists;
      if (openHere(name)) return status::kFileInUse;
      if (old->object != 0) {
        Params p;
        p.Int4(static_cast<int32_t>(old->object)).Int4(0);
        const auto r = conn_->Run({"SELECT pg_try_advisory_lock($1, $2)", {kInt4, kInt4}}, p);
        if (int16_t st = conn_->Status(r)) return st;
        if (!BoolAt(r.get(), 0, 0)) return status::kFileInUse;
        *replaced = old->object;
      }
      if (int16_t st = conn_->Status(conn_->Exec("DROP TABLE IF EXISTS " +
                                                 RecordTable(*conn_, old->id) + "; DELETE FROM " +
                                                 file + " WHERE id = " + std::to_string(old->id))))
        return st;
    }
    Params p;
    p.Text(name).Text(kFormat).Text(LayoutBytes(layout));
    const auto r = conn_->Run(
        {"INSERT INTO " + file + " (name, format, layout) VALUES ($1, $2, $3) RETURNING id::int8",
         {kText, kText, kBytea}},
        p);
    if (int16_t st = conn_->Status(r)) return st;
    const int64_t id = Int8At(r.get(), 0, 0);
    return conn_->Status(conn_->Exec(RecordTableSchema(RecordTable(*conn_, id), id, layout)));
  }

  std::shared_ptr<Connection> conn_;
  std::map<std::string, uint32_t> lockedObjects_;  // file name -> object its locks are on
};

}  // namespace

std::unique_ptr<ServerStorage> NewServerStorage(const DataServer& server) {
  return std::make_unique<PgStorage>(server);
}

}  // namespace vur::recman
