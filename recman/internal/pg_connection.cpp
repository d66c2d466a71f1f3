#include "recman/internal/pg_connection.h"

#include <endian.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <utility>

#include "recman/connection.h"
#include "recman/internal/store.h"

namespace vur::recman::pg {
namespace {

// How long a writer waits for another one to end; then 85.
constexpr const char* kWriteWait = "10s";
// How long putting a table in key order waits for the readers of the table
// (a report holds its tables for its length); then it is left for later.
constexpr const char* kOrderWait = "5s";
// The defaults a connection setting may override: a server that does not
// answer is given up within seconds, not minutes.
constexpr const char* kConnectTimeout = "10";
constexpr const char* kUserTimeoutMilliseconds = "30000";
constexpr int kDefaultConnectSeconds = 10;

// The SQLSTATE a connection failure carries in its message (the connection
// asks for messages of severity and SQLSTATE alone), or "".
std::string StateInMessage(const std::string& message) {
  for (std::size_t at = message.find(":  "); at != std::string::npos;
       at = message.find(":  ", at + 1)) {
    std::string code = message.substr(at + 3, 5);
    const bool shaped = code.size() == 5 && std::all_of(code.begin(), code.end(), [](char c) {
                          return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
                        });
    const std::size_t after = at + 8;
    if (shaped && (after >= message.size() || message[after] == '\n' || message[after] == ' '))
      return code;
  }
  return {};
}

// Whether none of the host names the setting gives is known (a host given
// by its address, or a socket folder, is never unknown).
bool HostsUnknown(PGconn* c) {
  std::string hosts, addresses;
  if (PQconninfoOption* options = PQconninfo(c)) {
    for (PQconninfoOption* o = options; o->keyword; ++o) {
      if (!o->val) continue;
      if (std::strcmp(o->keyword, "host") == 0) hosts = o->val;
      if (std::strcmp(o->keyword, "hostaddr") == 0) addresses = o->val;
    }
    PQconninfoFree(options);
  }
  if (!addresses.empty() || hosts.empty()) return false;
  std::istringstream list(hosts);
  bool anyName = false;
  for (std::string host; std::getline(list, host, ',');) {
    if (host.empty() || host[0] == '/' || host[0] == '@') return false;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0) {
      freeaddrinfo(found);
      return false;  // an address, not a name
    }
    hints.ai_flags = 0;
    const int e = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (e == 0) {
      freeaddrinfo(found);
      return false;
    }
    if (e != EAI_NONAME && e != EAI_FAIL && e != EAI_NODATA && e != EAI_AGAIN) return false;
    anyName = true;
  }
  return anyName;
}

ServerProblem ConnectProblem(PGconn* c) {
  if (PQconnectionNeedsPassword(c)) return ServerProblem::kAuthRefused;
  const std::string state = StateInMessage(PQerrorMessage(c));
  if (state == "28P01" || state == "28000") return ServerProblem::kAuthRefused;
  if (state == "3D000") return ServerProblem::kDatabaseMissing;
  if (!state.empty()) return ServerProblem::kRefused;
  if (HostsUnknown(c)) return ServerProblem::kHostUnknown;
  return ServerProblem::kNotAnswering;
}

int ConnectSeconds(PGconn* c) {
  int seconds = kDefaultConnectSeconds;
  if (PQconninfoOption* options = PQconninfo(c)) {
    for (PQconninfoOption* o = options; o->keyword; ++o)
      if (std::strcmp(o->keyword, "connect_timeout") == 0 && o->val && *o->val)
        seconds = std::max(2, std::atoi(o->val));
    PQconninfoFree(options);
  }
  return seconds;
}

// Drives a connection started without waiting to its end, within `seconds`
// (libpq leaves the time limit of such a connection to its caller).
bool Finish(PGconn* c, int seconds) {
  const int64_t end = NowMilliseconds() + int64_t{seconds} * 1000;
  PostgresPollingStatusType s = PGRES_POLLING_WRITING;
  for (;;) {
    if (s == PGRES_POLLING_OK) return true;
    if (s == PGRES_POLLING_FAILED) return false;
    const int64_t left = end - NowMilliseconds();
    if (left <= 0) return false;
    pollfd p{PQsocket(c), static_cast<short>(s == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
    if (p.fd < 0) return false;
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0) s = PQconnectPoll(c);
  }
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

}  // namespace

Params& Params::Int8(int64_t v) {
  std::string& b = owned_.emplace_back(8, '\0');
  for (int i = 0; i < 8; ++i) b[std::size_t(i)] = char(uint64_t(v) >> (56 - 8 * i));
  return Bytes(b);
}

Params& Params::Int4(int32_t v) {
  std::string& b = owned_.emplace_back(4, '\0');
  for (int i = 0; i < 4; ++i) b[std::size_t(i)] = char(uint32_t(v) >> (24 - 8 * i));
  return Bytes(b);
}

int64_t Int8At(const PGresult* r, int row, int column) {
  return Int8Of(BytesAt(r, row, column));
}

int64_t Int8Of(std::string_view bytes) {
  if (bytes.size() != 8) return 0;
  uint64_t v = 0;
  std::memcpy(&v, bytes.data(), 8);
  return static_cast<int64_t>(be64toh(v));
}

namespace {

// A number of the server's binary forms: `size` bytes at `at`, high first.
uint32_t BigEndian(std::string_view bytes, std::size_t at, std::size_t size) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < size; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

}  // namespace

bool RowSet::AddCopyRow(std::string_view row, int columns) {
  if (row.size() < 2 || BigEndian(row, 0, 2) != static_cast<uint32_t>(columns)) return false;
  if (columns_ == 0) columns_ = columns;
  if (columns != columns_) return false;
  const std::size_t firstField = fields_.size();
  std::size_t at = 2;
  for (int c = 0; c < columns; ++c) {
    const uint32_t length = at + 4 <= row.size() ? BigEndian(row, at, 4) : UINT32_MAX;
    at += 4;
    // A null (length -1) or a field past the row's end: not a row of ours.
    if (length == UINT32_MAX || length > row.size() - std::min(at, row.size())) {
      fields_.resize(firstField);
      return false;
    }
    fields_.emplace_back(static_cast<uint32_t>(bytes_.size()), length);
    bytes_.append(row.substr(at, length));
    at += length;
  }
  return true;
}

std::string_view BytesAt(const PGresult* r, int row, int column) {
  return std::string_view(PQgetvalue(r, row, column),
                          static_cast<std::size_t>(PQgetlength(r, row, column)));
}

bool BoolAt(const PGresult* r, int row, int column) {
  return PQgetlength(r, row, column) > 0 && PQgetvalue(r, row, column)[0] != 0;
}

int16_t StatusOfState(std::string_view state) {
  if (state == "23505") return status::kDuplicateKey;
  if (state == "55P03" || state == "40P01" || state == "40001") return status::kFileInUse;
  if (state == "42501") return status::kAccessDenied;
  if (state == "53100") return status::kDiskFull;
  if (state.substr(0, 2) == "08" || state.substr(0, 4) == "57P0") return status::kServerLost;
  return status::kIoError;
}

ServerConnection::ServerConnection(DataServer server) : server_(std::move(server)) {
  trouble_.host = ReadConnectionSetting(server_.connection).host;
  trouble_.schema = server_.schema;
}

ServerConnection::~ServerConnection() {
  Drop();
}

void ServerConnection::Drop() {
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
  broken_ = false;
  prepared_.clear();
  pending_.clear();
  arrived_.clear();
  inTransaction_ = false;
  failed_ = 0;
  changes_.clear();
  snapshotOpen_ = false;
  stream_ = Stream{};
  backToSavepoint_ = false;
}

bool ServerConnection::Lost() const {
  return !conn_ || broken_ || PQstatus(conn_) != CONNECTION_OK;
}

int16_t ServerConnection::Reach() {
  if (conn_ && !Lost()) return status::kSuccess;
  if (conn_ && (lockHolders > 0 || inTransaction_)) {
    trouble_.problem = ServerProblem::kLost;
    return status::kServerLost;
  }
  Drop();
  // Later entries win: the setting's own timeouts override these.
  const char* keys[] = {"connect_timeout", "tcp_user_timeout", "application_name", "dbname",
                        nullptr};
  const char* values[] = {kConnectTimeout, kUserTimeoutMilliseconds, "vur",
                          server_.connection.c_str(), nullptr};
  PGconn* c = PQconnectStartParams(keys, values, 1);
  if (!c) {
    trouble_.problem = ServerProblem::kNotAnswering;
    return status::kServerUnreachable;
  }
  // A refusal's message then carries its SQLSTATE, whatever language the
  // server speaks.
  PQsetErrorVerbosity(c, PQERRORS_SQLSTATE);
  const bool connected = Finish(c, ConnectSeconds(c)) && PQstatus(c) == CONNECTION_OK;
  if (const char* db = PQdb(c)) trouble_.database = db;
  if (const char* user = PQuser(c)) trouble_.user = user;
  if (!connected) {
    trouble_.problem = ConnectProblem(c);
    PQfinish(c);
    return status::kServerUnreachable;
  }
  // The server's notices ("already exists, skipping") would land on the
  // terminal the program draws on.
  PQsetNoticeProcessor(
      c, [](void*, const char*) {}, nullptr);
  char* quoted = PQescapeIdentifier(c, server_.schema.data(), server_.schema.size());
  if (!quoted || PQenterPipelineMode(c) != 1) {
    if (quoted) PQfreemem(quoted);
    PQfinish(c);
    trouble_.problem = ServerProblem::kNotAnswering;
    return status::kServerUnreachable;
  }
  schema_ = quoted;
  PQfreemem(quoted);
  conn_ = c;
  ++epoch_;
  // Generic plans: a page's statement is planned once, whatever it is asked.
  const std::vector<Reply> set =
      RunAll(Steps(Step::Text(std::string("SET lock_timeout = '") + kWriteWait + "'"),
                   Step::Text("SET client_min_messages = warning"),
                   Step::Text("SET plan_cache_mode = force_generic_plan")));
  for (const Reply& r : set) {
    if (Status(r) != status::kSuccess) {
      Drop();
      trouble_.problem = ServerProblem::kNotAnswering;
      return status::kServerUnreachable;
    }
  }
  trouble_.problem = ServerProblem::kNone;
  return status::kSuccess;
}

std::string ServerConnection::NameOf(const std::string& path) const {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path root = fs::absolute(server_.root, ec).lexically_normal();
  const fs::path file = fs::absolute(path, ec).lexically_normal();
  if (ec) return {};
  const fs::path relative = file.lexically_relative(root);
  const std::string name = relative.generic_string();
  if (relative.empty() || name == "." || name.rfind("..", 0) == 0) return {};
  return Lower(name);
}

void ServerConnection::Put(Step& s, int slot, Pending& pending) {
  auto sent = [&](int ok, int to, std::string preparing) {
    if (ok != 1) broken_ = true;
    pending.slot.push_back(to);
    pending.preparing.push_back(std::move(preparing));
  };
  if (!s.prepared) {
    sent(PQsendQueryParams(conn_, s.sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1), slot,
         {});
    return;
  }
  auto it = prepared_.find(s.prepared->sql);
  if (it == prepared_.end()) {
    std::string name = "vur" + std::to_string(++prepareCount_);
    sent(PQsendPrepare(conn_, name.c_str(), s.prepared->sql.c_str(),
                       static_cast<int>(s.prepared->types.size()), s.prepared->types.data()),
         -1, s.prepared->sql);
    it = prepared_.emplace(s.prepared->sql, std::move(name)).first;
  }
  sent(PQsendQueryPrepared(conn_, it->second.c_str(), s.values.Count(), s.values.Values(),
                           s.values.Lengths(), s.values.Formats(), 1),
       slot, {});
}

ServerConnection::Ticket ServerConnection::SendOwn(const std::string& sql) {
  Pending pending;
  pending.id = nextTicket_++;
  pending.forgotten = true;
  if (!Lost()) {
    AfterStream(pending);
    Step step = Step::Text(sql);
    Put(step, -1, pending);
    if (PQpipelineSync(conn_) != 1) broken_ = true;
  }
  pending_.push_back(std::move(pending));
  return pending_.back().id;
}

ServerConnection::Ticket ServerConnection::Send(std::vector<Step> steps) {
  Pending pending;
  pending.id = nextTicket_++;
  pending.steps = steps.size();
  if (Lost()) {
    // Nothing goes out: every reply will be missing.
    pending_.push_back(std::move(pending));
    return pending_.back().id;
  }
  AfterStream(pending);
  const bool writes =
      std::any_of(steps.begin(), steps.end(), [](const Step& s) { return s.writes; });
  if (!inTransaction_) {
    if (writes && snapshotOpen_) {
      Step end = Step::Text("COMMIT");
      Put(end, -1, pending);
      snapshotOpen_ = false;
    } else if (!writes && snapshotWanted_ && !snapshotOpen_) {
      Step begin = Step::Text("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY");
      Put(begin, -1, pending);
      snapshotOpen_ = true;
      ++snapshotId_;
      snapshotAt_ = NowMilliseconds();
    }
  }
  for (std::size_t i = 0; i < steps.size(); ++i) Put(steps[i], static_cast<int>(i), pending);
  if (PQpipelineSync(conn_) != 1) broken_ = true;
  pending_.push_back(std::move(pending));
  return pending_.back().id;
}

std::vector<Reply> ServerConnection::ReadOldest() {
  Pending p = std::move(pending_.front());
  pending_.pop_front();
  std::vector<Reply> replies;
  replies.reserve(p.steps);
  for (std::size_t i = 0; i < p.steps; ++i) replies.push_back(NoReply());
  if (!conn_ || p.slot.empty()) return replies;
  bool anyFailed = false;
  // The failure of a statement sent on the caller's behalf is the answer to
  // the caller's next statement, which the server then skipped.
  Reply carried = NoReply();
  for (std::size_t i = 0; i < p.slot.size() && !broken_; ++i) {
    Reply first = NoReply();
    // A statement's results end with a null one.
    while (PGresult* r = PQgetResult(conn_)) {
      if (!first) {
        first.reset(r);
      } else {
        PQclear(r);
      }
    }
    if (!first) {
      broken_ = true;
      break;
    }
    const ExecStatusType t = PQresultStatus(first.get());
    if (t != PGRES_COMMAND_OK && t != PGRES_TUPLES_OK) {
      anyFailed = true;
      if (t != PGRES_PIPELINE_ABORTED && !PQresultErrorField(first.get(), PG_DIAG_SQLSTATE))
        broken_ = true;
      // A statement that could not be prepared is prepared again next time.
      if (!p.preparing[i].empty()) prepared_.erase(p.preparing[i]);
    }
    if (p.slot[i] < 0) {
      if (t != PGRES_COMMAND_OK && t != PGRES_TUPLES_OK && !carried) carried = std::move(first);
      continue;
    }
    if (t == PGRES_PIPELINE_ABORTED && carried) first = std::move(carried);
    replies[std::size_t(p.slot[i])] = std::move(first);
  }
  // The sync closes the batch.
  if (!broken_) {
    PGresult* sync = PQgetResult(conn_);
    if (!sync || PQresultStatus(sync) != PGRES_PIPELINE_SYNC) broken_ = true;
    if (sync) PQclear(sync);
  }
  // A failure inside a read snapshot ends it: the next read takes another.
  if (anyFailed && snapshotOpen_ && !inTransaction_ && !broken_) {
    snapshotOpen_ = false;
    SendOwn("ROLLBACK");
  }
  return replies;
}

void ServerConnection::Settle() {
  while (!pending_.empty()) {
    const Ticket oldest = pending_.front().id;
    const bool keep = !pending_.front().forgotten;
    std::vector<Reply> replies = ReadOldest();
    if (keep) arrived_.emplace(oldest, std::move(replies));
  }
}

uint64_t ServerConnection::OpenStream(const std::string& select, int columns, std::size_t ahead) {
  if (Lost() || inTransaction_ || !snapshotOpen_) return 0;
  StopStream();
  // The copy goes alone: every batch before it is read first.
  Settle();
  if (Lost() || !snapshotOpen_ || PQexitPipelineMode(conn_) != 1) return 0;
  std::string sql;
  if (backToSavepoint_) sql = "ROLLBACK TO SAVEPOINT vur_stream; ";
  backToSavepoint_ = false;
  sql += "SAVEPOINT vur_stream; COPY (" + select + ") TO STDOUT (FORMAT binary)";
  stream_ = Stream{};
  if (PQsendQuery(conn_, sql.c_str()) != 1) {
    broken_ = true;
    return 0;
  }
  stream_.id = ++streamCount_;
  stream_.phase = Stream::Phase::kStart;
  stream_.columns = columns;
  stream_.ahead = ahead;
  return stream_.id;
}

bool ServerConnection::PullStream(bool wait) {
  Stream& s = stream_;
  // A connection gone under the stream is a failure, never the rows' end.
  auto lost = [&] {
    broken_ = true;
    s.phase = Stream::Phase::kNone;
    if (!s.failed) s.failed = status::kServerLost;
    return false;
  };
  if (s.phase == Stream::Phase::kNone) return false;
  if (Lost()) return lost();
  if (s.phase == Stream::Phase::kRows) {
    char* buffer = nullptr;
    const int n = PQgetCopyData(conn_, &buffer, wait ? 0 : 1);
    if (n == 0) return false;  // nothing whole yet
    if (n < 0) {
      // The copy is over; its end says how.
      s.phase = Stream::Phase::kEnd;
      return true;
    }
    std::string_view row(buffer, static_cast<std::size_t>(n));
    // The first row comes after the binary form's header.
    static constexpr std::string_view kSignature("PGCOPY\n\377\r\n\0", 11);
    if (!s.rowsStarted) {
      s.rowsStarted = true;
      if (row.size() < 19 || row.substr(0, 11) != kSignature) {
        PQfreemem(buffer);
        return lost();
      }
      const uint32_t extension = BigEndian(row, 15, 4);
      row.remove_prefix(std::min<std::size_t>(row.size(), 19 + std::size_t{extension}));
    }
    // The trailer (a field count of -1) ends the rows.
    const bool trailer = row.size() == 2 && uint8_t(row[0]) == 0xFF && uint8_t(row[1]) == 0xFF;
    if (!trailer && !row.empty() && !s.left && !s.failed && !s.rows.AddCopyRow(row, s.columns))
      s.failed = status::kIoError;
    PQfreemem(buffer);
    return true;
  }
  Reply r(PQgetResult(conn_), &PQclear);
  if (!r) {
    // The query is over: the connection goes back to its pipeline.
    if (s.phase != Stream::Phase::kEnd) return lost();
    s.phase = Stream::Phase::kNone;
    if (PQenterPipelineMode(conn_) != 1) return lost();
    if (s.endSnapshot && snapshotOpen_ && !inTransaction_) {
      snapshotOpen_ = false;
      SendOwn("ROLLBACK");
    }
    return true;
  }
  const ExecStatusType t = PQresultStatus(r.get());
  // The savepoint (after a rollback to the last one), or the copy's own
  // end: every row came.
  if (t == PGRES_COMMAND_OK) return true;
  if (s.phase == Stream::Phase::kStart && t == PGRES_COPY_OUT) {
    s.phase = Stream::Phase::kRows;
    return true;
  }
  // Stopped by its cancel, or failed. Once the copy began the savepoint
  // stands, and going back to it gives the snapshot back as it was; a
  // failure before (the savepoint's own, or a copy that could not begin)
  // loses the snapshot, which is ended.
  const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
  const bool cancelled = s.cancelled && state && std::string_view(state) == "57014";
  if (!s.failed) s.failed = cancelled ? int16_t{status::kEndOfFile} : Status(r);
  if (s.phase == Stream::Phase::kStart) {
    s.endSnapshot = true;
  } else {
    backToSavepoint_ = true;
  }
  s.phase = Stream::Phase::kEnd;
  return true;
}

int16_t ServerConnection::TakeStream(uint64_t id, std::size_t rows, RowSet* out, bool* ended) {
  Stream& s = stream_;
  *ended = false;
  if (id == 0 || id != s.id || s.left) return status::kEndOfFile;
  // To the copy's own end when the rows end, so that the last page knows.
  while ((static_cast<std::size_t>(s.rows.Rows()) < rows || s.phase == Stream::Phase::kEnd) &&
         s.phase != Stream::Phase::kNone && PullStream()) {
  }
  // A failure after some rows is met at the next take.
  if (s.failed && s.rows.Rows() == 0) return s.failed;
  std::swap(*out, s.rows);
  s.rows.Clear();
  // Over without a failure: the copy's own end came.
  *ended = s.phase == Stream::Phase::kNone && !s.failed;
  return status::kSuccess;
}

void ServerConnection::LeaveStream(uint64_t id) {
  if (id != 0 && id == stream_.id) {
    stream_.left = true;
    stream_.rows = RowSet{};
  }
}

void ServerConnection::StopStream() {
  Stream& s = stream_;
  if (s.phase == Stream::Phase::kNone) return;
  s.left = true;
  s.rows = RowSet{};
  // The savepoint must stand before the cancel can come: a cancel that met
  // it would leave no state to go back to.
  while (s.phase == Stream::Phase::kStart && PullStream()) {
  }
  if (s.phase == Stream::Phase::kRows && !Lost()) {
    if (PGcancel* cancel = PQgetCancel(conn_)) {
      std::array<char, 256> why{};
      if (PQcancel(cancel, why.data(), static_cast<int>(why.size())) == 1) s.cancelled = true;
      PQfreeCancel(cancel);
    }
  }
  // What is on its way is read and dropped, up to the query's end.
  while (s.phase != Stream::Phase::kNone && PullStream()) {
  }
  s.phase = Stream::Phase::kNone;
}

void ServerConnection::AfterStream(Pending& pending) {
  StopStream();
  if (!backToSavepoint_) return;
  backToSavepoint_ = false;
  if (!snapshotOpen_ || inTransaction_ || Lost()) return;
  Step back = Step::Text("ROLLBACK TO SAVEPOINT vur_stream");
  Put(back, -1, pending);
}

void ServerConnection::Drain() {
  if (!conn_) return;
  Stream& s = stream_;
  if (s.phase == Stream::Phase::kRows) {
    // The stream's rows taken in as they come, without waiting, up to what
    // it may hold: the server goes on sending meanwhile.
    if (s.left || static_cast<std::size_t>(s.rows.Rows()) >= s.ahead) return;
    if (PQconsumeInput(conn_) != 1) return;
    while (static_cast<std::size_t>(s.rows.Rows()) < s.ahead && s.phase == Stream::Phase::kRows &&
           PullStream(false)) {
    }
    return;
  }
  if (pending_.empty()) return;
  // One read takes what one packet brought: read on while more is there,
  // so the socket empties and the server need not wait for room. Bounded,
  // so a server that keeps sending cannot hold the walk here.
  pollfd ready{PQsocket(conn_), POLLIN, 0};
  for (int reads = 0; reads < 256; ++reads) {
    if (PQconsumeInput(conn_) != 1) return;
    ready.revents = 0;
    if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLIN) == 0) return;
  }
}

std::vector<Reply> ServerConnection::Collect(Ticket ticket) {
  for (;;) {
    auto done = arrived_.find(ticket);
    if (done != arrived_.end()) {
      std::vector<Reply> replies = std::move(done->second);
      arrived_.erase(done);
      return replies;
    }
    if (pending_.empty()) return {};
    const Ticket oldest = pending_.front().id;
    const bool keep = !pending_.front().forgotten;
    std::vector<Reply> replies = ReadOldest();
    if (oldest == ticket) return replies;
    if (keep) arrived_.emplace(oldest, std::move(replies));
  }
}

void ServerConnection::Forget(Ticket ticket) {
  if (arrived_.erase(ticket)) return;
  for (Pending& p : pending_)
    if (p.id == ticket) p.forgotten = true;
}

Reply ServerConnection::Run(const Query& q, Params p, bool writes) {
  std::vector<Step> steps;
  steps.push_back(Step::Of(q, std::move(p), writes));
  std::vector<Reply> replies = RunAll(std::move(steps));
  return replies.empty() ? NoReply() : std::move(replies[0]);
}

Reply ServerConnection::Exec(const std::string& sql, bool writes) {
  std::vector<Step> steps;
  steps.push_back(Step::Text(sql, writes));
  std::vector<Reply> replies = RunAll(std::move(steps));
  return replies.empty() ? NoReply() : std::move(replies[0]);
}

int16_t ServerConnection::Status(const Reply& r) {
  const ExecStatusType t = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
  if (t == PGRES_COMMAND_OK || t == PGRES_TUPLES_OK) return status::kSuccess;
  int16_t st = status::kServerLost;
  const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
  // Without a word from the server, the connection is what failed.
  if (!state && t != PGRES_PIPELINE_ABORTED) broken_ = true;
  if (!Lost()) {
    if (t == PGRES_PIPELINE_ABORTED) {
      st = failed_ ? failed_ : status::kIoError;
    } else {
      st = state ? StatusOfState(state) : status::kServerLost;
      if (state && std::string_view(state) == "25P02" && failed_) st = failed_;
    }
  }
  if (st == status::kServerLost) trouble_.problem = ServerProblem::kLost;
  if (inTransaction_ && !failed_) failed_ = st;
  return st;
}

int16_t ServerConnection::Begin() {
  if (inTransaction_) return status::kSuccess;
  std::vector<Step> steps;
  if (snapshotOpen_) steps.push_back(Step::Text("COMMIT"));
  snapshotOpen_ = false;
  steps.push_back(Step::Text("BEGIN"));
  std::vector<Reply> replies = RunAll(std::move(steps));
  for (const Reply& r : replies)
    if (int16_t st = Status(r)) return st;
  if (replies.empty()) return status::kServerLost;
  inTransaction_ = true;
  failed_ = 0;
  joined_ = 0;
  changes_.clear();
  return status::kSuccess;
}

FileChanges& ServerConnection::Changes(int64_t file, const std::string& table,
                                       const std::string& keyIndex, std::size_t keys) {
  FileChanges& c = changes_[file];
  if (c.counts.empty()) {
    c.table = table;
    c.keyIndex = keyIndex;
    c.counts.assign(keys + 1, 0);
  }
  return c;
}

const FileChanges* ServerConnection::PendingChanges(int64_t file) const {
  auto it = changes_.find(file);
  return it == changes_.end() ? nullptr : &it->second;
}

int16_t ServerConnection::Commit() {
  if (!inTransaction_) return status::kSuccess;
  // The counts of every file written, then the commit: one round trip.
  const Query counted{"UPDATE " + schema_ +
                          ".vur_file SET counts = (SELECT array_agg(c + d ORDER BY i)"
                          " FROM unnest(counts, $2::int8[]) WITH ORDINALITY u(c, d, i)),"
                          " unordered = unordered + $3 WHERE id = $1 AND counts IS NOT NULL"
                          " RETURNING counts[1], unordered",
                      {kInt8, kInt8Array, kInt8}};
  std::vector<std::pair<int64_t, FileChanges>> files(changes_.begin(), changes_.end());
  changes_.clear();
  std::vector<Step> steps;
  for (const auto& [id, c] : files) {
    std::string counts = "{";
    for (std::size_t i = 0; i < c.counts.size(); ++i)
      counts += (i ? "," : "") + std::to_string(c.counts[i]);
    Params p;
    p.Int8(id).TextForm(counts + "}").Int8(c.unordered);
    steps.push_back(Step::Of(counted, std::move(p)));
  }
  steps.push_back(Step::Text("COMMIT"));
  std::vector<Reply> replies = RunAll(std::move(steps));
  int16_t st = failed_;
  for (const Reply& r : replies)
    if (int16_t s = Status(r); st == status::kSuccess) st = s;
  if (replies.empty()) st = status::kServerLost;
  // The server answers ROLLBACK to the commit of a transaction that failed.
  if (st == status::kSuccess && std::string_view(PQcmdStatus(replies.back().get())) != "COMMIT")
    st = status::kIoError;
  inTransaction_ = false;
  failed_ = 0;
  if (st == status::kSuccess) Clustering(files, replies);
  return st;
}

void ServerConnection::Clustering(const std::vector<std::pair<int64_t, FileChanges>>& files,
                                  const std::vector<Reply>& counted) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    const PGresult* r = counted[i].get();
    if (!r || PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1) continue;
    const int64_t records = Int8At(r, 0, 0), unordered = Int8At(r, 0, 1);
    const FileChanges& c = files[i].second;
    // Rows out of key order cost a walk a page each: past one in two hundred
    // the table is put in order again; after many changes of any kind the
    // planner's figures for it are gathered anew.
    const bool order = unordered > 0 && unordered * 200 >= records;
    if (!order && !(c.changed > 0 && c.changed * 200 >= records)) continue;
    std::vector<Step> steps;
    steps.push_back(Step::Text("BEGIN"));
    steps.push_back(Step::Text(std::string("SET LOCAL lock_timeout = '") + kOrderWait + "'"));
    if (order) {
      // The file's row first, as every writer takes it before the table:
      // a writer then waits for the reordering, never the other way round.
      steps.push_back(Step::Text("UPDATE " + schema_ + ".vur_file SET unordered = 0 WHERE id = " +
                                     std::to_string(files[i].first),
                                 true));
      steps.push_back(Step::Text("CLUSTER " + c.table + " USING " + c.keyIndex, true));
    }
    steps.push_back(Step::Text("ANALYZE " + c.table, true));
    steps.push_back(Step::Text("COMMIT"));
    const std::size_t sent = steps.size();
    std::vector<Reply> replies = RunAll(std::move(steps));
    const bool done =
        replies.size() == sent && std::all_of(replies.begin(), replies.end(), [](const Reply& x) {
          const ExecStatusType t = x ? PQresultStatus(x.get()) : PGRES_FATAL_ERROR;
          return t == PGRES_COMMAND_OK || t == PGRES_TUPLES_OK;
        });
    // Readers held the table too long, or the user may not reorder it:
    // left for the next bulk write (or the office's maintenance).
    if (!done && !Lost()) Exec("ROLLBACK");
  }
}

int16_t ServerConnection::Rollback() {
  if (!inTransaction_) return status::kSuccess;
  inTransaction_ = false;
  failed_ = 0;
  changes_.clear();
  if (Lost()) return status::kSuccess;  // the server let go of it already
  return Status(Exec("ROLLBACK"));
}

int16_t ServerConnection::Guarded(const std::function<int16_t()>& work) {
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

void ServerConnection::ReleaseSnapshot() {
  snapshotWanted_ = false;
  // A stream's cancel ends with the snapshot: no savepoint to go back to.
  StopStream();
  backToSavepoint_ = false;
  if (!snapshotOpen_ || Lost()) {
    snapshotOpen_ = false;
    return;
  }
  snapshotOpen_ = false;
  // Ended now; its answer is read with the next statement's.
  SendOwn("COMMIT");
}

}  // namespace vur::recman::pg
