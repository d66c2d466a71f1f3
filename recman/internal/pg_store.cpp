#include "recman/internal/pg_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "recman/file_layout.h"
#include "recman/internal/owner_seal.h"
#include "recman/internal/pg_connection.h"
#include "recman/internal/record_check.h"

namespace vur::recman {
namespace {

using pg::BoolAt;
using pg::BytesAt;
using pg::FileChanges;
using pg::Int8At;
using pg::kBytea;
using pg::kInt4;
using pg::kInt8;
using pg::kInt8Array;
using pg::kText;
using pg::NoReply;
using pg::Params;
using pg::Query;
using pg::Reply;
using pg::ServerConnection;
using pg::Steps;

// Marks a file of this record manager on the server, and how it is laid out.
constexpr const char* kFormat = "vur-server 1";

// Rows a cursor reads at a time: one for a read of a key's value, a few
// from any other place (most such reads start a walk, and a round trip
// costs far more than a few rows), eight times more at each page while the
// walk goes on without pause, up to about two mebibytes a page.
constexpr std::size_t kEqualPage = 1, kFirstWalkPage = 16, kPageGrowth = 8;
constexpr std::size_t kLargestPageBytes = std::size_t{2} << 20;
// A walk whose pages grew this large asks for its next page ahead of use.
constexpr std::size_t kAheadFrom = 1024;
// A file of fewer records than that, and no larger than this, is read
// whole by a walk's first page (a report's list of properties): one
// statement, and no question to the server while another file's rows come.
constexpr std::size_t kWholeFileBytes = std::size_t{512} << 10;
// Positions a transaction takes from the file's sequence at a time.
constexpr int64_t kPositionBlock = 256;
// Places past every row at a value, and before every row at it.
constexpr int64_t kPastPositions = int64_t{1} << 32, kBeforePositions = -1;

std::string KeyColumn(std::size_t key) {
  return "k" + std::to_string(key);
}

// A place in a key's order: a collating form and a position, or one end
// of the order. Every bound is strict: the rows lie past it.
struct Bound {
  bool edge = false;  // the first (or last) end of the order
  std::string value;
  int64_t position = 0;
};

// How a page's statement says where its rows start: at an end of the key's
// order, at a value's first row (going back: its last), past a value's rows,
// or past a place (a value and a position).
// A page of one value's rows asks for that value alone.
enum class PageStart : uint8_t { kEdge, kValue, kPastValue, kPlace, kOnlyValue };

PageStart StartOf(const Bound& from, bool forward) {
  if (from.edge) return PageStart::kEdge;
  if (from.position == (forward ? kBeforePositions : kPastPositions)) return PageStart::kValue;
  if (from.position == (forward ? kPastPositions : kBeforePositions)) return PageStart::kPastValue;
  return PageStart::kPlace;
}

Bound BoundOf(Seek how, std::string_view collated, uint32_t position) {
  switch (how) {
    case Seek::kFirst:
    case Seek::kLast:
      return {true, {}, 0};
    case Seek::kEqual:
    case Seek::kGreaterOrEqual:
    case Seek::kLess:
      return {false, std::string(collated), kBeforePositions};
    case Seek::kGreater:
    case Seek::kLessOrEqual:
      return {false, std::string(collated), kPastPositions};
    case Seek::kAfter:
    case Seek::kBefore:
      return {false, std::string(collated), int64_t{position}};
  }
  return {true, {}, 0};
}

int Compare(std::string_view value, int64_t position, std::string_view otherValue,
            int64_t otherPosition) {
  const int c = value.compare(otherValue);
  if (c != 0) return c < 0 ? -1 : 1;
  return position < otherPosition ? -1 : position > otherPosition ? 1 : 0;
}

// Columns of a page's rows.
constexpr int kPosColumn = 0, kDataColumn = 1, kKeyColumn = 2, kCheckColumn = 3, kColumns = 4;

// Rows of a key's order read in one statement, past a bound one way, and
// what they may still answer for.
struct Page {
  Reply rows = NoReply();
  // Rows taken from a stream (rows is then empty).
  pg::RowSet set;
  int count = 0;
  // Rows, in the page's order, that passed every check; the one after them
  // (when Good < Count) did not.
  int good = 0;
  bool forward = true;
  Bound from;
  // Fewer rows came than were asked for: none lies past the last one (of
  // the value, for a page of one value's rows).
  bool toEnd = false;
  // The rows of from's value alone (a read of a key's value).
  bool valueOnly = false;
  // The state they show: the file's version, the snapshot they were read
  // in (0: none), since when, and the store's writes counted at the read.
  int64_t version = -1;
  uint64_t snapshot = 0;
  int64_t stateAt = 0;
  uint64_t generation = 0;
  uint64_t epoch = 0;

  std::string_view BytesOf(int i, int column) const {
    return rows ? BytesAt(rows.get(), i, column) : set.At(i, column);
  }
  int64_t IntOf(int i, int column) const {
    return rows ? Int8At(rows.get(), i, column) : pg::Int8Of(set.At(i, column));
  }
  std::string_view ValueAt(int i) const { return BytesOf(i, kKeyColumn); }
  int64_t PositionAt(int i) const { return IntOf(i, kPosColumn); }
  // Where the page ends: its last row's place (the page has rows).
  Bound End() const { return {false, std::string(ValueAt(count - 1)), PositionAt(count - 1)}; }
  // Rows ascending: the page's own index of the i-th.
  int Ascending(int i) const { return forward ? i : count - 1 - i; }
};

class ServerStore;

class ServerCursor : public StoreCursor {
 public:
  ServerCursor(ServerStore& store, int key) : store_(store), key_(key) {}
  ~ServerCursor() override { DropAhead(); }
  ServerCursor(const ServerCursor&) = delete;
  ServerCursor& operator=(const ServerCursor&) = delete;

  int16_t Seek(recman::Seek how, std::string_view collated, uint32_t position) override;
  int16_t Step() override;
  bool Live() const override { return onRow_ && Usable(); }
  uint32_t Position() const override { return static_cast<uint32_t>(page_.PositionAt(at_)); }
  std::string_view Data() const override { return page_.BytesOf(at_, kDataColumn); }
  std::string_view Collated() const override { return page_.ValueAt(at_); }

 private:
  enum class Found : uint8_t { kRow, kNone, kUncovered };
  // The row a seek from `from` reaches among the rows held: the first past
  // it going forward, the last before it going backward.
  // `equal`: only a row of from's value will do (a page holding all of them
  // answers that there is none).
  Found Find(const Bound& from, bool forward, int* at, bool equal = false) const;
  // Whether the rows held may serve without asking the server.
  bool Usable() const;
  // Asks the server whether the file changed since the rows were read: 0
  // they may serve, 9 they may not, or the status of the question.
  int16_t Confirm();
  // A page past `from`; `valueOnly`: from's value's rows alone.
  int16_t Read(const Bound& from, bool forward, std::size_t rows, bool valueOnly = false);
  // Takes the page asked for ahead, or the stream's next rows, when they
  // follow `from`; false when there are none or they failed.
  bool TakeAhead(const Bound& from, bool forward);
  bool TakeFromStream(const Bound& from, bool forward, std::size_t rows);
  // Asks for the rest of the walk past `from` as a stream, in the read
  // snapshot the rows held were read in; false when it cannot.
  bool OpenStream(const Bound& from, bool forward);
  void AskAhead();
  // Asks for the page past `from` ahead of use. `version`: the file's
  // version read in `snapshot` (0: none, -1: not known), which the page
  // then need not ask again.
  void SendAhead(const Bound& from, bool forward, std::size_t rows, int64_t version,
                 uint64_t snapshot);
  // Takes in the page on its way once the walk has used half of the page it
  // is on, and asks for the one after it, so the server works on it while
  // the walk uses the rest (its place is known only once the page before
  // it has come: across a long round trip the walk still waits for each).
  void TakeInAhead();
  void DropAhead();
  struct Ahead;
  bool AheadArrived(Ahead& ahead);
  int16_t Land(Found found, int at, bool forward, bool equal, std::string_view collated);
  // `versioned`: the file's version asked first (rows > 1).
  ServerConnection::Ticket SendPage(const Bound& from, bool forward, std::size_t rows,
                                    bool valueOnly = false, bool versioned = true);
  void Tag(Page& page);
  void Check(Page& page);

  ServerStore& store_;
  int key_;
  Page page_;
  bool held_ = false;  // page_ holds a page
  int at_ = 0;         // page_'s index of the row the cursor is on
  bool onRow_ = false;
  bool forward_ = true;
  std::size_t rows_ = kFirstWalkPage;  // the size of the walk's latest page
  uint32_t steps_ = 0;
  int64_t lastUse_ = 0;
  // A page asked for ahead, by its place: the file's version (unless the
  // snapshot it is read in gave it already), then its rows.
  struct Ahead {
    ServerConnection::Ticket ticket = 0;
    Page shape;  // what the page will be: its bound, direction and tags
    std::size_t rows = 0;
    std::size_t expected = 2;  // replies in its batch, the rows the last
    bool arrived = false;      // taken in already: its replies are here
    std::vector<Reply> replies;
  };
  std::deque<Ahead> aheads_;
  // The walk's rest coming as a stream, in the snapshot (0: none); its
  // next row follows page_'s last.
  uint64_t stream_ = 0;
};

// Whether a table keeps a record's check beside it, and whether the file's
// counts are kept in vur_file.
struct TableShape {
  bool checked = false;
  bool counted = false;
};

class ServerStore : public Store {
 public:
  ServerStore(std::shared_ptr<ServerConnection> conn, int64_t id, FileLayout layout,
              std::optional<OwnerSeal> owner, TableShape shape)
      : conn_(std::move(conn)),
        id_(id),
        table_(conn_->Schema() + ".vur_record_" + std::to_string(id)),
        keyIndex_("vur_record_" + std::to_string(id) + "_key0"),
        layout_(std::move(layout)),
        owner_(std::move(owner)),
        shape_(shape) {
    BuildQueries();
    // Pages of about two mebibytes; a power of two, so few statements differ.
    const std::size_t row = std::size_t{layout_.recordLength} + 64;
    largest_ = kAheadFrom;
    while (largest_ * 2 * row <= kLargestPageBytes && largest_ < 16384) largest_ *= 2;
  }

  const FileLayout& Layout() const override { return layout_; }
  StoredLayout Kind() const override {
    return shape_.checked && shape_.counted ? StoredLayout::kClustered : StoredLayout::kEarlier;
  }
  std::unique_ptr<StoreCursor> NewCursor(int key) override {
    return std::make_unique<ServerCursor>(*this, key);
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
  int16_t BeginWrite() override;
  int16_t Commit() override {
    ++generation_;
    positions_.clear();
    return conn_->Commit();
  }
  int16_t Rollback() override {
    ++generation_;
    positions_.clear();
    return conn_->Rollback();
  }
  int16_t ConvertLayout() override;

  ServerConnection& Conn() { return *conn_; }
  uint64_t Generation() const { return generation_; }
  std::size_t LargestPage() const { return largest_; }
  // A walk's first page: the whole file when it is small, as its counts
  // last said (a file grown since is walked on the usual way).
  std::size_t FirstWalkPage() const {
    if (!countsKnown_ || heldCounts_.empty() || heldCounts_[0] < 0) return kFirstWalkPage;
    const auto records = static_cast<std::size_t>(heldCounts_[0]);
    const std::size_t row = std::size_t{layout_.recordLength} + 64;
    return records < kAheadFrom && records * row <= kWholeFileBytes ? kAheadFrom : kFirstWalkPage;
  }
  bool Checked() const { return shape_.checked; }
  const Query& VersionQuery() const { return version_; }
  // A page's statement: from an end of the key's order or past a bound,
  // one way, so many rows (each size its own statement, planned once).
  const Query& PageQuery(int key, bool forward, PageStart start, std::size_t rows);
  // The rest of a key's order past `from` (a row read in the read snapshot),
  // one way, as one statement with its values spelled in it (hexadecimal
  // and digits: nothing read can change what it does).
  std::string StreamSql(int key, bool forward, const Bound& from) const;

 private:
  // A page statement's text, its values spelled as given.
  std::string PageSql(int key, bool forward, PageStart start, std::size_t rows,
                      std::string_view value = "$1", std::string_view position = "$2") const;
  void BuildQueries();
  // The record's check and key columns as parameters after its bytes.
  void RecordParams(Params& p, uint32_t position, std::string_view data,
                    const std::vector<std::string>& collated) const;
  // The steps of an insert or update of a record: the statement for a
  // transaction's write, or alone (outside one) the version counted up and
  // the statement that also keeps the counts.
  std::vector<pg::Step> RecordWrite(const Query& inTransaction, const Query& alone,
                                    uint32_t position, std::string_view data,
                                    const std::vector<std::string>& collated);
  // The changes a write made, from the flags its statement returned
  // (columns from `first` on: per key with duplicates, a value new or gone).
  void Counted(const PGresult* r, int first, int records, int sign, bool reorders);
  // A position for an insert, from the block the transaction took.
  int16_t NextPosition(uint32_t* position);
  // Ends a write outside a transaction that failed half way.
  void Abandon() {
    if (!conn_->Lost()) conn_->Exec("ROLLBACK");
  }
  std::string CountsUpdate(const std::string& from, const std::string& n,
                           const std::vector<std::string>& perKey,
                           const std::string& reordered) const;

  std::shared_ptr<ServerConnection> conn_;
  int64_t id_;
  std::string table_, keyIndex_;
  FileLayout layout_;
  std::optional<OwnerSeal> owner_;
  TableShape shape_;
  std::size_t largest_ = kAheadFrom;
  Query fetch_, insert_, insertAlone_, bump_, nextPosition_, takePositions_, advanceSequence_,
      update_, updateAlone_, delete_, deleteAlone_, version_, counts_, countRows_, setOwner_;
  std::map<std::tuple<int, bool, PageStart, std::size_t>, Query> pages_;
  uint64_t generation_ = 0;
  uint32_t sequenceAt_ = 0;
  std::vector<uint32_t> positions_;  // taken for the transaction, not yet used (last first)
  // Counts as last asked, and the state they are of.
  bool countsKnown_ = false;
  int64_t countedAt_ = 0;
  uint64_t countedGeneration_ = 0, countedSnapshot_ = 0;
  std::vector<int64_t> heldCounts_;
};

// ---------------------------------------------------------------- cursor

bool ServerCursor::Usable() const {
  if (!held_ || page_.generation != store_.Generation() || page_.epoch != store_.Conn().Epoch())
    return false;
  const ServerConnection& conn = store_.Conn();
  // In a snapshot, rows serve while the snapshot they were read in is held.
  if (conn.SnapshotWanted()) return page_.snapshot != 0 && page_.snapshot == conn.SnapshotId();
  return NowMilliseconds() - page_.stateAt <= kFreshMilliseconds;
}

int16_t ServerCursor::Confirm() {
  if (!held_ || page_.version < 0 || page_.generation != store_.Generation() ||
      page_.epoch != store_.Conn().Epoch())
    return status::kEndOfFile;
  ServerConnection& conn = store_.Conn();
  const int64_t asked = NowMilliseconds();
  const Reply r = conn.Run(store_.VersionQuery());
  if (int16_t st = conn.Status(r)) return st;
  if (PQntuples(r.get()) != 1 || Int8At(r.get(), 0, 0) != page_.version) return status::kEndOfFile;
  page_.snapshot = conn.SnapshotId();
  page_.stateAt = page_.snapshot ? conn.SnapshotAt() : asked;
  return status::kSuccess;
}

ServerCursor::Found ServerCursor::Find(const Bound& from, bool forward, int* at, bool equal) const {
  if (!held_) return Found::kUncovered;
  const Page& p = page_;
  // The rows that may serve, ascending: [low, high].
  int low = 0, high = p.count - 1;
  if (p.forward) {
    high = p.good - 1;
  } else {
    low = p.count - p.good;
  }
  const bool whole = p.good == p.count;
  // What the page covers: every row of the file between its ends.
  const bool lowOpen = p.forward ? p.from.edge : (p.toEnd && whole);
  const bool highOpen = p.forward ? (p.toEnd && whole && !p.valueOnly) : p.from.edge;
  // Every row of the page's value is here.
  const bool valueWhole = p.valueOnly && p.toEnd && whole;
  auto compareToLow = [&](const Bound& b) {
    // b against the page's low end: its bound going forward, its lowest
    // row going backward.
    if (p.forward) return Compare(b.value, b.position, p.from.value, p.from.position);
    const int i = p.Ascending(low);
    return Compare(b.value, b.position, p.ValueAt(i), p.PositionAt(i));
  };
  auto compareToHigh = [&](const Bound& b) {
    if (!p.forward) return Compare(b.value, b.position, p.from.value, p.from.position);
    const int i = p.Ascending(high);
    return Compare(b.value, b.position, p.ValueAt(i), p.PositionAt(i));
  };
  if (forward) {
    // The first row past `from`: every row from it up to that one must be here.
    bool covered = lowOpen;
    if (!from.edge && !lowOpen)
      covered = p.forward ? compareToLow(from) >= 0 : low <= high && compareToLow(from) >= 0;
    if (!covered) return Found::kUncovered;
    int lo = low, hi = high + 1;  // first ascending index past `from`
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      const int i = p.Ascending(mid);
      if (!from.edge && Compare(p.ValueAt(i), p.PositionAt(i), from.value, from.position) <= 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo <= high) {
      *at = p.Ascending(lo);
      return Found::kRow;
    }
    if (highOpen || (equal && valueWhole && from.value == p.from.value)) return Found::kNone;
    return Found::kUncovered;
  }
  // The last row before `from`, the same way down.
  bool covered = highOpen;
  if (!from.edge && !highOpen)
    covered = !p.forward ? compareToHigh(from) <= 0 : low <= high && compareToHigh(from) <= 0;
  if (!covered) return Found::kUncovered;
  int lo = low - 1, hi = high;  // last ascending index before `from`
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    const int i = p.Ascending(mid);
    if (!from.edge && Compare(p.ValueAt(i), p.PositionAt(i), from.value, from.position) >= 0) {
      hi = mid - 1;
    } else {
      lo = mid;
    }
  }
  if (lo >= low) {
    *at = p.Ascending(lo);
    return Found::kRow;
  }
  return lowOpen ? Found::kNone : Found::kUncovered;
}

int16_t ServerCursor::Land(Found found, int at, bool forward, bool equal,
                           std::string_view collated) {
  forward_ = forward;
  if (found == Found::kNone) return status::kEndOfFile;
  // Read just now from the place asked, and still no row: the first row
  // past it failed its checks.
  if (found == Found::kUncovered) return status::kIoError;
  at_ = at;
  if (equal && Collated() != collated) return status::kEndOfFile;
  onRow_ = true;
  return status::kSuccess;
}

int16_t ServerCursor::Seek(recman::Seek how, std::string_view collated, uint32_t position) {
  onRow_ = false;
  lastUse_ = NowMilliseconds();
  const Bound from = BoundOf(how, collated, position);
  const bool forward = SeeksForward(how);
  const bool equal = how == recman::Seek::kEqual;
  int at = 0;
  Found found = Find(from, forward, &at, equal);
  // The rows on their way may hold the place when the rows held end before
  // it: a page or two on, rather than asking again from there.
  for (int taken = 0;
       found == Found::kUncovered && taken < 2 && held_ && page_.forward == forward &&
       page_.count > 0 && page_.good == page_.count &&
       (stream_ != 0 || (!aheads_.empty() && aheads_.front().shape.forward == forward));
       ++taken) {
    const Bound end = page_.End();
    const int past = Compare(from.value, from.position, end.value, end.position);
    if ((forward ? past < 0 : past > 0) || !TakeAhead(end, forward)) break;
    found = Find(from, forward, &at, equal);
  }
  if (found != Found::kUncovered) {
    const int16_t usable = Usable() ? status::kSuccess : Confirm();
    if (usable == status::kSuccess) return Land(found, at, forward, equal, collated);
    if (usable != status::kEndOfFile) return usable;
  }
  rows_ = equal ? kEqualPage : store_.FirstWalkPage();
  if (int16_t st = Read(from, forward, rows_, equal)) return st;
  found = Find(from, forward, &at, equal);
  return Land(found, at, forward, equal, collated);
}

int16_t ServerCursor::Step() {
  if (!onRow_) return status::kEndOfFile;
  const int64_t now = NowMilliseconds();
  const bool paused = now - lastUse_ > kFreshMilliseconds;
  lastUse_ = now;
  const Page& p = page_;
  int asc = p.forward ? at_ : p.count - 1 - at_;
  asc += forward_ ? 1 : -1;
  const int low = p.forward ? 0 : p.count - p.good;
  const int high = p.forward ? p.good - 1 : p.count - 1;
  if (asc >= low && asc <= high) {
    at_ = p.Ascending(asc);
    if (!aheads_.empty() || stream_ != 0) {
      // Now and then, what the server sent for the pages asked for ahead
      // (or the stream's rows) taken in as it comes.
      if ((++steps_ & 127) == 0) store_.Conn().Drain();
      const int left = forward_ ? high - asc : asc - low;
      if (aheads_.size() == 1 && !aheads_.front().arrived &&
          aheads_.front().shape.forward == forward_ && left * 2 <= high - low)
        TakeInAhead();
    }
    return status::kSuccess;
  }
  // The next row is held but failed its checks: the walk meets it.
  if (asc >= 0 && asc < p.count) {
    onRow_ = false;
    return status::kIoError;
  }
  const bool toEnd = forward_ == p.forward ? p.toEnd && !p.valueOnly : p.from.edge;
  if (toEnd) {
    onRow_ = false;
    return status::kEndOfFile;
  }
  // Past the rows held: on from the row the cursor is on.
  const Bound from{false, std::string(Collated()), int64_t{Position()}};
  onRow_ = false;
  // A walk that waited goes on with small pages, as a browse steps.
  rows_ = paused ? kFirstWalkPage : std::min(rows_ * kPageGrowth, store_.LargestPage());
  if (!(TakeAhead(from, forward_) && Usable())) {
    // A walk that grew this far goes on as a stream in the read snapshot,
    // its first page as large as the page it asks for would have been.
    const bool streamed = rows_ >= kAheadFrom && aheads_.empty() && p.forward == forward_ &&
                          p.good == p.count && Usable() && OpenStream(from, forward_) &&
                          TakeFromStream(from, forward_, rows_) && Usable();
    if (!streamed) {
      if (int16_t st = Read(from, forward_, rows_)) return st;
    }
  }
  int at = 0;
  const Found found = Find(from, forward_, &at);
  return Land(found, at, forward_, false, {});
}

ServerConnection::Ticket ServerCursor::SendPage(const Bound& from, bool forward, std::size_t rows,
                                                bool valueOnly, bool versioned) {
  const PageStart start = valueOnly ? PageStart::kOnlyValue : StartOf(from, forward);
  Params p;
  if (start != PageStart::kEdge) p.Bytes(from.value);
  if (start == PageStart::kPlace) p.Int8(from.position);
  std::vector<pg::Step> steps;
  // The file's version asked first, so the rows show its state or a later
  // one (a later one is only read again for nothing); a page of one row is
  // read again instead of confirmed.
  if (rows > 1 && versioned) steps.push_back(pg::Step::Of(store_.VersionQuery()));
  steps.push_back(pg::Step::Of(store_.PageQuery(key_, forward, start, rows), std::move(p)));
  return store_.Conn().Send(std::move(steps));
}

// The version a page's batch read before its rows, or -1.
int64_t VersionOf(const std::vector<Reply>& replies, std::size_t at) {
  if (at >= replies.size() || !replies[at] ||
      PQresultStatus(replies[at].get()) != PGRES_TUPLES_OK || PQntuples(replies[at].get()) != 1)
    return -1;
  return Int8At(replies[at].get(), 0, 0);
}

void ServerCursor::Tag(Page& page) {
  ServerConnection& conn = store_.Conn();
  page.snapshot = conn.SnapshotId();
  page.stateAt = page.snapshot ? conn.SnapshotAt() : NowMilliseconds();
  page.generation = store_.Generation();
  page.epoch = conn.Epoch();
}

void ServerCursor::Check(Page& page) {
  const FileLayout& layout = store_.Layout();
  const KeyDef& key = layout.keys[std::size_t(key_)];
  const bool unique = !key.duplicates;
  page.good = 0;
  for (int i = 0; i < page.count; ++i) {
    const int64_t position = page.PositionAt(i);
    const std::string_view data = page.BytesOf(i, kDataColumn);
    const std::string_view value = page.ValueAt(i);
    if (position < 1 || position > int64_t{std::numeric_limits<uint32_t>::max()}) break;
    if (data.size() != layout.recordLength) break;
    if (store_.Checked() && static_cast<uint64_t>(page.IntOf(i, kCheckColumn)) !=
                                RecordCheck(static_cast<uint32_t>(position), data))
      break;
    if (!IsCollatingFormOf(layout, key, data, value)) break;
    // Each row past the one before it (the first past the page's bound),
    // and on a unique key each value past the one before.
    const int sign = page.forward ? 1 : -1;
    if (i == 0) {
      if (!page.from.edge &&
          sign * Compare(value, position, page.from.value, page.from.position) <= 0)
        break;
    } else {
      const std::string_view before = page.ValueAt(i - 1);
      const int order = unique ? (value < before   ? -1
                                  : value > before ? 1
                                                   : 0)
                               : Compare(value, position, before, page.PositionAt(i - 1));
      if (sign * order <= 0) break;
    }
    ++page.good;
  }
}

int16_t ServerCursor::Read(const Bound& from, bool forward, std::size_t rows, bool valueOnly) {
  DropAhead();
  held_ = false;
  page_ = Page{};
  ServerConnection& conn = store_.Conn();
  const ServerConnection::Ticket ticket = SendPage(from, forward, rows, valueOnly);
  Page page;
  page.forward = forward;
  page.from = from;
  page.valueOnly = valueOnly;
  Tag(page);
  std::vector<Reply> replies = conn.Collect(ticket);
  if (replies.empty()) return status::kServerLost;
  for (const Reply& r : replies)
    if (int16_t st = conn.Status(r)) return st;
  page.version = replies.size() > 1 ? VersionOf(replies, 0) : -1;
  page.rows = std::move(replies.back());
  page.count = PQntuples(page.rows.get());
  page.toEnd = static_cast<std::size_t>(page.count) < rows;
  page_ = std::move(page);
  held_ = true;
  // The next page is asked for first, so the server works while this one
  // is checked and used.
  AskAhead();
  Check(page_);
  return status::kSuccess;
}

bool ServerCursor::OpenStream(const Bound& from, bool forward) {
  ServerConnection& conn = store_.Conn();
  // Only in the read snapshot the rows held were read in.
  if (!held_ || page_.snapshot == 0 || page_.snapshot != conn.SnapshotId() || from.edge)
    return false;
  stream_ = conn.OpenStream(store_.StreamSql(key_, forward, from), kColumns, store_.LargestPage());
  return stream_ != 0;
}

void ServerCursor::AskAhead() {
  if (!held_ || page_.toEnd || page_.valueOnly || !aheads_.empty() || stream_ != 0 ||
      static_cast<std::size_t>(page_.count) < kAheadFrom)
    return;
  const Bound end = page_.End();
  if (OpenStream(end, page_.forward)) return;
  SendAhead(end, page_.forward, std::min(rows_ * kPageGrowth, store_.LargestPage()), page_.version,
            page_.snapshot);
}

void ServerCursor::SendAhead(const Bound& from, bool forward, std::size_t rows, int64_t version,
                             uint64_t snapshot) {
  Ahead ahead;
  ahead.shape.forward = forward;
  ahead.shape.from = from;
  ahead.rows = rows;
  // In the snapshot the page before was read in, the file's version is the
  // one read then.
  const bool known = version >= 0 && snapshot != 0 && snapshot == store_.Conn().SnapshotId();
  ahead.ticket = SendPage(from, forward, rows, false, !known);
  ahead.expected = known ? 1 : 2;
  Tag(ahead.shape);
  if (known) ahead.shape.version = version;
  aheads_.push_back(std::move(ahead));
}

// The replies of a page asked for ahead, checked: its version (when asked)
// and its rows, or false when the batch failed or is not all there.
bool ServerCursor::AheadArrived(Ahead& ahead) {
  ServerConnection& conn = store_.Conn();
  if (!ahead.arrived) {
    ahead.replies = conn.Collect(ahead.ticket);
    ahead.arrived = true;
  }
  if (ahead.replies.size() != ahead.expected) return false;
  for (const Reply& r : ahead.replies)
    if (conn.Status(r) != status::kSuccess) return false;
  if (ahead.expected == 2) ahead.shape.version = VersionOf(ahead.replies, 0);
  return true;
}

void ServerCursor::TakeInAhead() {
  Ahead& ahead = aheads_.front();
  // Only a whole page has rows past it; one that failed is read again the
  // ordinary way when the walk gets there, which says why.
  if (!AheadArrived(ahead)) return;
  const PGresult* rows = ahead.replies.back().get();
  const int count = PQntuples(rows);
  if (count <= 0 || static_cast<std::size_t>(count) < ahead.rows) return;
  const Bound end{false, std::string(BytesAt(rows, count - 1, kKeyColumn)),
                  Int8At(rows, count - 1, kPosColumn)};
  const std::size_t next = std::min(ahead.rows * kPageGrowth, store_.LargestPage());
  SendAhead(end, ahead.shape.forward, next, ahead.shape.version, ahead.shape.snapshot);
}

bool ServerCursor::TakeFromStream(const Bound& from, bool forward, std::size_t rows) {
  ServerConnection& conn = store_.Conn();
  const bool follows = held_ && page_.forward == forward && page_.count > 0 &&
                       page_.good == page_.count && page_.ValueAt(page_.count - 1) == from.value &&
                       page_.PositionAt(page_.count - 1) == from.position;
  if (!follows) {
    DropAhead();
    return false;
  }
  // The rows held go back to the stream, as room for the rows after these.
  pg::RowSet set = std::move(page_.set);
  bool ended = false;
  if (conn.TakeStream(stream_, rows, &set, &ended) != 0) {
    page_.set = std::move(set);
    DropAhead();
    return false;
  }
  // The rows show the state of the page before them: the same snapshot.
  Page page;
  page.forward = forward;
  page.from = from;
  page.version = page_.version;
  page.snapshot = page_.snapshot;
  page.stateAt = page_.stateAt;
  page.generation = page_.generation;
  page.epoch = page_.epoch;
  page.set = std::move(set);
  page.count = page.set.Rows();
  page.toEnd = ended;
  page_ = std::move(page);
  if (ended) stream_ = 0;
  Check(page_);
  return true;
}

bool ServerCursor::TakeAhead(const Bound& from, bool forward) {
  if (stream_ != 0) return TakeFromStream(from, forward, store_.LargestPage());
  if (aheads_.empty()) return false;
  Ahead ahead = std::move(aheads_.front());
  aheads_.pop_front();
  // The page follows the one held: it starts where that one ends.
  const bool follows = ahead.shape.forward == forward && page_.forward == forward &&
                       !ahead.shape.from.edge && ahead.shape.from.value == from.value &&
                       ahead.shape.from.position == from.position;
  if (!follows) {
    if (!ahead.arrived) store_.Conn().Forget(ahead.ticket);
    DropAhead();
    return false;
  }
  // A page that failed is read again the ordinary way, which says why.
  if (!AheadArrived(ahead)) {
    DropAhead();
    return false;
  }
  Page page = std::move(ahead.shape);
  page.rows = std::move(ahead.replies.back());
  page.count = PQntuples(page.rows.get());
  page.toEnd = static_cast<std::size_t>(page.count) < ahead.rows;
  page_ = std::move(page);
  held_ = true;
  rows_ = ahead.rows;
  AskAhead();
  Check(page_);
  return true;
}

void ServerCursor::DropAhead() {
  for (const Ahead& ahead : aheads_)
    if (!ahead.arrived) store_.Conn().Forget(ahead.ticket);
  aheads_.clear();
  if (stream_ != 0) store_.Conn().LeaveStream(stream_);
  stream_ = 0;
}

// ---------------------------------------------------------------- store

std::string ServerStore::CountsUpdate(const std::string& from, const std::string& n,
                                      const std::vector<std::string>& perKey,
                                      const std::string& reordered) const {
  std::string counts = "ARRAY[counts[1] + " + n;
  for (std::size_t k = 0; k < perKey.size(); ++k)
    counts += ", counts[" + std::to_string(k + 2) + "] + " + perKey[k];
  return "c AS (UPDATE " + conn_->Schema() + ".vur_file SET counts = " + counts +
         "]::int8[], unordered = unordered + " + reordered + from +
         " WHERE id = " + std::to_string(id_) + " AND counts IS NOT NULL)";
}

// The rows a write statement wrote, in the statement that updates the counts.
constexpr const char* kWritten = "(SELECT count(*) FROM w)";

void ServerStore::BuildQueries() {
  const std::string file = conn_->Schema() + ".vur_file";
  const std::string id = std::to_string(id_);
  const std::size_t keys = layout_.keys.size();
  // The file's row, taken before a write so that writers take turns.
  bump_ = {"UPDATE " + file + " SET version = version + 1 WHERE id = " + id, {}};
  version_ = {"SELECT version FROM " + file + " WHERE id = " + id, {}};
  counts_ = {"SELECT version, array_to_string(counts, ',') FROM " + file + " WHERE id = " + id, {}};
  std::string countRows = "SELECT count(*)";
  for (std::size_t k = 0; k < keys; ++k)
    countRows +=
        layout_.keys[k].duplicates ? ", count(DISTINCT " + KeyColumn(k) + ")" : ", -1::int8";
  countRows_ = {countRows + " FROM " + table_, {}};
  setOwner_ = {"UPDATE " + file +
                   " SET owner_salt = $1, owner_hash = $2, version = version + 1 WHERE id = " + id,
               {kBytea, kBytea}};
  const std::string sequence = "pg_get_serial_sequence('" + table_ + "', 'pos')";
  nextPosition_ = {"SELECT nextval(" + sequence + ")", {}};
  // Positions in a block, the last one returned: the file's writers take
  // turns, so a block follows every position given before it.
  takePositions_ = {"SELECT setval(s, nextval(s) + " + std::to_string(kPositionBlock - 1) +
                        ") FROM (SELECT " + sequence + "::regclass AS s) q",
                    {}};
  advanceSequence_ = {
      "SELECT setval(s, greatest($1, coalesce(pg_sequence_last_value(s), 0)))"
      " FROM (SELECT " +
          sequence + "::regclass AS s) q",
      {kInt8}};
  fetch_ = {"SELECT data, " + std::string(shape_.checked ? "chk" : "0::int8") + " FROM " + table_ +
                " WHERE pos = $1",
            {kInt8}};

  // Parameters of a record: $1 position, $2 bytes, $3 check, $4... keys.
  std::string columns = "pos, data", values = "$1, $2";
  std::vector<Oid> types = {kInt8, kBytea};
  if (shape_.checked) {
    columns += ", chk";
    values += ", $3";
  }
  types.push_back(kInt8);
  for (std::size_t k = 0; k < keys; ++k) {
    columns += ", " + KeyColumn(k);
    values += ", $" + std::to_string(k + 4);
    types.push_back(kBytea);
  }
  // Per key with duplicates: whether its value is one the file did not have
  // (an insert) or no longer has (a delete); the statement's subqueries see
  // the file as it was before it.
  std::string fresh, gone;
  std::vector<std::string> added, removed;
  for (std::size_t k = 0; k < keys; ++k) {
    const std::string c = KeyColumn(k);
    if (!layout_.keys[k].duplicates) {
      added.emplace_back(kWritten);
      removed.push_back("-" + std::string(kWritten));
      continue;
    }
    const std::string flag = "f" + std::to_string(k);
    fresh += ", NOT EXISTS (SELECT 1 FROM " + table_ + " o WHERE o." + c + " = $" +
             std::to_string(k + 4) + ") AS " + flag;
    gone += ", NOT EXISTS (SELECT 1 FROM " + table_ + " o WHERE o." + c + " = r." + c +
            " AND o.pos <> r.pos) AS " + flag;
    added.push_back("(SELECT count(*) FROM w WHERE " + flag + ")");
    removed.push_back("-(SELECT count(*) FROM w WHERE " + flag + ")");
  }
  const std::string insert = "INSERT INTO " + table_ + " (" + columns + ") VALUES (" + values +
                             ") ON CONFLICT DO NOTHING RETURNING pos" + fresh;
  insert_ = {insert, types};
  insertAlone_ = {"WITH w AS (" + insert + "), " + CountsUpdate("", kWritten, added, kWritten) +
                      " SELECT * FROM w",
                  types};

  const std::string deleteSql =
      "DELETE FROM " + table_ + " r WHERE r.pos = $1 RETURNING r.pos" + gone;
  delete_ = {deleteSql, {kInt8}};
  deleteAlone_ = {"WITH w AS (" + deleteSql + "), " +
                      CountsUpdate("", "-" + std::string(kWritten), removed, "0") +
                      " SELECT * FROM w",
                  {kInt8}};

  // An update must not give a unique key a value another record has. The
  // answer: rows updated, whether a unique value clashed, and per key with
  // duplicates whether the old value went and whether the new one came.
  std::string clash;
  for (std::size_t k = 0; k < keys; ++k) {
    if (layout_.keys[k].duplicates) continue;
    if (!clash.empty()) clash += " OR ";
    clash += "EXISTS (SELECT 1 FROM " + table_ + " x WHERE x." + KeyColumn(k) + " = $" +
             std::to_string(k + 4) + " AND x.pos <> $1)";
  }
  if (clash.empty()) clash = "false";
  std::string set = "data = $2";
  if (shape_.checked) set += ", chk = $3";
  for (std::size_t k = 0; k < keys; ++k)
    set += ", " + KeyColumn(k) + " = $" + std::to_string(k + 4);
  std::string olds, flags;
  std::vector<std::string> moved;
  for (std::size_t k = 0; k < keys; ++k) {
    const std::string c = KeyColumn(k), v = "$" + std::to_string(k + 4);
    olds += (k ? ", " : "") + c;
    if (!layout_.keys[k].duplicates) {
      moved.emplace_back("0");
      continue;
    }
    const std::string g = "g" + std::to_string(k), a = "a" + std::to_string(k);
    flags += ", (o." + c + " <> " + v + " AND NOT EXISTS (SELECT 1 FROM " + table_ + " x WHERE x." +
             c + " = o." + c + " AND x.pos <> $1)) AS " + g;
    flags += ", (o." + c + " <> " + v + " AND NOT EXISTS (SELECT 1 FROM " + table_ + " x WHERE x." +
             c + " = " + v + " AND x.pos <> $1)) AS " + a;
    moved.push_back("(SELECT count(*) FROM f WHERE f.n > 0 AND " + a +
                    ") - (SELECT count(*) FROM f WHERE f.n > 0 AND " + g + ")");
  }
  const std::string updateHead =
      "WITH o AS (SELECT " + olds + " FROM " + table_ + " WHERE pos = $1), w AS (UPDATE " + table_ +
      " r SET " + set + " WHERE r.pos = $1 AND NOT (" + clash +
      ") RETURNING r.pos), f AS (SELECT (SELECT count(*) FROM w) AS n, (" + clash + ") AS clash" +
      flags + " FROM o)";
  update_ = {updateHead + " SELECT * FROM f", types};
  updateAlone_ = {updateHead + ", " +
                      CountsUpdate("", "0", moved, "(SELECT coalesce(sum(n), 0) FROM f)") +
                      " SELECT * FROM f",
                  types};
}

std::string ServerStore::PageSql(int key, bool forward, PageStart start, std::size_t rows,
                                 std::string_view value, std::string_view position) const {
  const std::size_t k = static_cast<std::size_t>(key);
  const bool unique = !layout_.keys[k].duplicates;
  const std::string c = KeyColumn(k);
  std::string sql =
      "SELECT pos, data, " + c + ", " + (shape_.checked ? "chk" : "0::int8") + " FROM " + table_;
  const char* more = forward ? " >" : " <";
  switch (start) {
    case PageStart::kEdge:
      break;
    case PageStart::kValue:  // the value's own rows: >= going forward, <= back
      sql += " WHERE " + c + more + "= " + std::string(value);
      break;
    case PageStart::kOnlyValue:
      sql += " WHERE " + c + " = " + std::string(value);
      break;
    case PageStart::kPastValue:
      sql += " WHERE " + c + more + " " + std::string(value);
      break;
    case PageStart::kPlace:
      // Past a place, by value and position even on a unique key: the
      // place may be a deleted record's, and a record inserted since may
      // have its value (ordered after it, its position being higher). A
      // key with duplicates has its index on both, which takes the row
      // comparison as its own condition; a unique key's index is on the
      // value alone, so the comparison is spelled out for the index to take
      // the value's bound and leave a cheap test of each row.
      if (unique) {
        sql += " WHERE " + c + more + "= " + std::string(value) + " AND (" + c + more + " " +
               std::string(value) + " OR pos" + more + " " + std::string(position) + ")";
      } else {
        sql += " WHERE (" + c + ", pos)" + more + " (" + std::string(value) + ", " +
               std::string(position) + ")";
      }
      break;
  }
  // A unique key orders by its value alone, a key with duplicates by value
  // and position.
  const std::string way = forward ? "" : " DESC";
  sql += " ORDER BY " + c + way + (unique ? "" : ", pos" + way);
  // The size is part of the statement, so its plan fits it; a stream's
  // statement (no size) reads on to the end.
  if (rows > 0) sql += " LIMIT " + std::to_string(rows);
  return sql;
}

std::string ServerStore::StreamSql(int key, bool forward, const Bound& from) const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string value = "decode('";
  for (const char ch : from.value) {
    const auto b = static_cast<unsigned char>(ch);
    value += kHex[b >> 4];
    value += kHex[b & 15];
  }
  value += "', 'hex')";
  // In that snapshot no other row has the value on a unique key: the rows
  // past it are those past its value, which the index bounds with no test
  // of each row.
  const bool unique = !layout_.keys[std::size_t(key)].duplicates;
  return PageSql(key, forward, unique ? PageStart::kPastValue : PageStart::kPlace, 0, value,
                 std::to_string(from.position));
}

const Query& ServerStore::PageQuery(int key, bool forward, PageStart start, std::size_t rows) {
  const auto index = std::make_tuple(key, forward, start, rows);
  auto it = pages_.find(index);
  if (it != pages_.end()) return it->second;
  std::vector<Oid> types;
  if (start == PageStart::kValue || start == PageStart::kPastValue ||
      start == PageStart::kOnlyValue)
    types = {kBytea};
  if (start == PageStart::kPlace) types = {kBytea, kInt8};
  return pages_.emplace(index, Query{PageSql(key, forward, start, rows), types}).first->second;
}

void ServerStore::RecordParams(Params& p, uint32_t position, std::string_view data,
                               const std::vector<std::string>& collated) const {
  p.Int8(position).Bytes(data).Int8(static_cast<int64_t>(RecordCheck(position, data)));
  for (const std::string& form : collated) p.Bytes(form);
}

void ServerStore::Counted(const PGresult* r, int first, int records, int sign, bool reorders) {
  if (!shape_.counted || !conn_->InTransaction()) return;
  FileChanges& c = conn_->Changes(id_, table_, keyIndex_, layout_.keys.size());
  c.counts[0] += int64_t{sign} * records;
  int column = first;
  for (std::size_t k = 0; k < layout_.keys.size(); ++k) {
    if (!layout_.keys[k].duplicates) {
      c.counts[k + 1] += int64_t{sign} * records;
      continue;
    }
    if (records > 0 && BoolAt(r, 0, column)) c.counts[k + 1] += sign;
    ++column;
  }
  if (reorders) c.unordered += records;
  c.changed += records;
}

int16_t ServerStore::Fetch(uint32_t position, std::string* data) {
  Params p;
  p.Int8(position);
  const Reply r = conn_->Run(fetch_, std::move(p));
  if (int16_t st = conn_->Status(r)) return st;
  if (PQntuples(r.get()) == 0) return status::kInvalidRecordAddress;
  const std::string_view bytes = BytesAt(r.get(), 0, 0);
  if (bytes.size() != layout_.recordLength ||
      (shape_.checked &&
       static_cast<uint64_t>(Int8At(r.get(), 0, 1)) != RecordCheck(position, bytes)))
    return status::kIoError;
  data->assign(bytes);
  return status::kSuccess;
}

int16_t ServerStore::NextPosition(uint32_t* position) {
  if (positions_.empty()) {
    const Reply r = conn_->Run(takePositions_, {}, true);
    if (int16_t st = conn_->Status(r)) return st;
    const int64_t last = Int8At(r.get(), 0, 0);
    for (int64_t p = last; p > last - kPositionBlock; --p)
      if (p >= 1 && p <= int64_t{std::numeric_limits<uint32_t>::max()})
        positions_.push_back(static_cast<uint32_t>(p));
    if (positions_.empty()) return status::kDiskFull;  // no position left to give
  }
  *position = positions_.back();
  positions_.pop_back();
  return status::kSuccess;
}

int16_t ServerStore::Insert(std::string_view data, const std::vector<std::string>& collated,
                            uint32_t* position) {
  ++generation_;
  if (conn_->InTransaction()) {
    uint32_t at = 0;
    if (int16_t st = NextPosition(&at)) return st;
    Params p;
    RecordParams(p, at, data, collated);
    const Reply r = conn_->Run(insert_, std::move(p), true);
    if (int16_t st = conn_->Status(r)) return st;
    if (PQntuples(r.get()) == 0) return status::kDuplicateKey;
    Counted(r.get(), 1, 1, 1, true);
    *position = at;
    return status::kSuccess;
  }
  // Alone: the file's row held while a position is taken and the record
  // written, so positions keep the order records came in.
  std::vector<Reply> taken =
      conn_->RunAll(Steps(pg::Step::Text("BEGIN", true), pg::Step::Of(bump_, {}, true),
                          pg::Step::Of(nextPosition_, {}, true)));
  for (const Reply& r : taken) {
    if (int16_t st = conn_->Status(r)) {
      Abandon();
      return st;
    }
  }
  if (taken.size() != 3) return status::kServerLost;
  const uint32_t at = static_cast<uint32_t>(Int8At(taken[2].get(), 0, 0));
  Params p;
  RecordParams(p, at, data, collated);
  std::vector<Reply> done =
      conn_->RunAll(Steps(pg::Step::Of(shape_.counted ? insertAlone_ : insert_, std::move(p), true),
                          pg::Step::Text("COMMIT", true)));
  for (const Reply& r : done) {
    if (int16_t st = conn_->Status(r)) {
      Abandon();
      return st;
    }
  }
  if (done.size() != 2) return status::kServerLost;
  if (PQntuples(done[0].get()) == 0) return status::kDuplicateKey;
  *position = at;
  return status::kSuccess;
}

std::vector<pg::Step> ServerStore::RecordWrite(const Query& inTransaction, const Query& alone,
                                               uint32_t position, std::string_view data,
                                               const std::vector<std::string>& collated) {
  ++generation_;
  Params p;
  RecordParams(p, position, data, collated);
  std::vector<pg::Step> steps;
  if (!conn_->InTransaction()) {
    // Alone, the write counts the file's version up itself.
    steps.push_back(pg::Step::Of(bump_, {}, true));
    steps.push_back(pg::Step::Of(shape_.counted ? alone : inTransaction, std::move(p), true));
  } else {
    steps.push_back(pg::Step::Of(inTransaction, std::move(p), true));
  }
  return steps;
}

int16_t ServerStore::InsertAt(uint32_t position, std::string_view data,
                              const std::vector<std::string>& collated) {
  const bool alone = !conn_->InTransaction();
  std::vector<pg::Step> steps = RecordWrite(insert_, insertAlone_, position, data, collated);
  const bool advance = position > sequenceAt_;
  if (advance) {
    // Positions given out later follow the highest one copied.
    Params s;
    s.Int8(position);
    steps.push_back(pg::Step::Of(advanceSequence_, std::move(s), true));
  }
  std::vector<Reply> replies = conn_->RunAll(std::move(steps));
  for (const Reply& r : replies)
    if (int16_t st = conn_->Status(r)) return st;
  if (replies.empty()) return status::kServerLost;
  const PGresult* inserted = replies[alone ? 1 : 0].get();
  if (PQntuples(inserted) == 0) return status::kDuplicateKey;
  if (!alone) Counted(inserted, 1, 1, 1, true);
  if (advance) sequenceAt_ = static_cast<uint32_t>(Int8At(replies.back().get(), 0, 0));
  return status::kSuccess;
}

int16_t ServerStore::Update(uint32_t position, std::string_view data,
                            const std::vector<std::string>& collated) {
  const bool alone = !conn_->InTransaction();
  std::vector<pg::Step> steps = RecordWrite(update_, updateAlone_, position, data, collated);
  std::vector<Reply> replies = conn_->RunAll(std::move(steps));
  for (const Reply& r : replies)
    if (int16_t st = conn_->Status(r)) return st;
  if (replies.empty()) return status::kServerLost;
  const PGresult* r = replies.back().get();
  if (PQntuples(r) == 0) return status::kInvalidRecordAddress;  // the record is gone
  if (Int8At(r, 0, 0) == 0) return status::kDuplicateKey;       // a unique value clashed
  if (!alone && shape_.counted && conn_->InTransaction()) {
    FileChanges& c = conn_->Changes(id_, table_, keyIndex_, layout_.keys.size());
    int column = 2;
    for (std::size_t k = 0; k < layout_.keys.size(); ++k) {
      if (!layout_.keys[k].duplicates) continue;
      if (BoolAt(r, 0, column)) c.counts[k + 1] -= 1;
      if (BoolAt(r, 0, column + 1)) c.counts[k + 1] += 1;
      column += 2;
    }
    c.unordered += 1;
    c.changed += 1;
  }
  return status::kSuccess;
}

int16_t ServerStore::Delete(uint32_t position) {
  ++generation_;
  Params p;
  p.Int8(position);
  const bool alone = !conn_->InTransaction();
  std::vector<pg::Step> steps;
  if (alone) steps.push_back(pg::Step::Of(bump_, {}, true));
  steps.push_back(
      pg::Step::Of(alone && shape_.counted ? deleteAlone_ : delete_, std::move(p), true));
  std::vector<Reply> replies = conn_->RunAll(std::move(steps));
  for (const Reply& r : replies)
    if (int16_t st = conn_->Status(r)) return st;
  if (replies.empty()) return status::kServerLost;
  const PGresult* r = replies.back().get();
  if (PQntuples(r) == 0) return status::kInvalidRecordAddress;
  if (!alone) Counted(r, 1, 1, -1, false);
  return status::kSuccess;
}

int16_t ServerStore::Count(uint32_t* records, std::vector<uint32_t>* distinctPerKey) {
  const std::size_t keys = layout_.keys.size();
  std::vector<int64_t> counts;
  if (shape_.counted) {
    // The counts the writers keep: one small question, or none while the
    // state they were asked in holds.
    const int64_t now = NowMilliseconds();
    const bool same =
        countsKnown_ && countedGeneration_ == generation_ &&
        (conn_->SnapshotWanted() ? countedSnapshot_ != 0 && countedSnapshot_ == conn_->SnapshotId()
                                 : now - countedAt_ <= kFreshMilliseconds);
    if (!same) {
      const Reply r = conn_->Run(counts_);
      if (int16_t st = conn_->Status(r)) return st;
      if (PQntuples(r.get()) != 1 || PQgetisnull(r.get(), 0, 1)) return status::kIoError;
      std::vector<int64_t> read;
      const std::string text(BytesAt(r.get(), 0, 1));
      for (std::size_t at = 0; at <= text.size();) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        read.push_back(std::strtoll(text.substr(at, comma - at).c_str(), nullptr, 10));
        at = comma + 1;
      }
      if (read.size() != keys + 1) return status::kIoError;
      heldCounts_ = std::move(read);
      countsKnown_ = true;
      countedGeneration_ = generation_;
      countedSnapshot_ = conn_->SnapshotId();
      countedAt_ = now;
    }
    counts = heldCounts_;
    // What this transaction wrote and has not committed yet.
    if (const FileChanges* c = conn_->PendingChanges(id_))
      for (std::size_t i = 0; i < counts.size() && i < c->counts.size(); ++i)
        counts[i] += c->counts[i];
  } else {
    // A file whose counts are not kept yet (until its conversion): counted.
    const Reply r = conn_->Run(countRows_);
    if (int16_t st = conn_->Status(r)) return st;
    const int64_t n = Int8At(r.get(), 0, 0);
    counts.push_back(n);
    for (std::size_t k = 0; k < keys; ++k) {
      const int64_t d = Int8At(r.get(), 0, int(k) + 1);
      counts.push_back(d < 0 ? n : d);
    }
  }
  auto clamp = [](int64_t v) {
    return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, std::numeric_limits<uint32_t>::max()));
  };
  *records = clamp(counts[0]);
  distinctPerKey->assign(keys, 0);
  for (std::size_t k = 0; k < keys; ++k) (*distinctPerKey)[k] = clamp(counts[k + 1]);
  return status::kSuccess;
}

int16_t ServerStore::SetOwner(const std::optional<OwnerSeal>& seal) {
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
  const Reply r = conn_->Run(setOwner_, std::move(p), true);
  ++generation_;
  if (int16_t st = conn_->Status(r)) return st;
  owner_ = seal;
  return status::kSuccess;
}

int16_t ServerStore::BeginWrite() {
  const bool started = !conn_->InTransaction();
  if (int16_t st = conn_->Begin()) return st;
  // The file's row is this transaction's until its end: another writer of
  // the file waits for it, or gets 85.
  const int16_t st = conn_->Guarded([&] { return conn_->Status(conn_->Run(bump_, {}, true)); });
  ++generation_;
  if (st != status::kSuccess) {
    // No file joined: the transaction the engine does not know of ends here.
    if (started || conn_->Joined() == 0) conn_->Rollback();
    return st;
  }
  ++conn_->Joined();
  return status::kSuccess;
}

int16_t ServerStore::ConvertLayout() {
  if (shape_.checked && shape_.counted) return status::kSuccess;
  // One transaction: cut short, the table stays as it was.
  if (int16_t st = conn_->Begin()) return st;
  auto fail = [&](int16_t st) {
    conn_->Rollback();
    return st == status::kSuccess ? status::kIoError : st;
  };
  const std::string file = conn_->Schema() + ".vur_file";
  if (int16_t st = conn_->Status(conn_->Exec("ALTER TABLE " + file +
                                                 " ADD COLUMN IF NOT EXISTS counts bigint[],"
                                                 " ADD COLUMN IF NOT EXISTS unordered bigint"
                                                 " NOT NULL DEFAULT 0",
                                             true)))
    return fail(st);
  if (!shape_.checked) {
    // Every record's check, computed here from its bytes and its position.
    if (int16_t st = conn_->Status(
            conn_->Exec("ALTER TABLE " + table_ + " ADD COLUMN IF NOT EXISTS chk bigint", true)))
      return fail(st);
    const Reply rows = conn_->Exec("SELECT pos, data FROM " + table_);
    if (int16_t st = conn_->Status(rows)) return fail(st);
    const int n = PQntuples(rows.get());
    const Query set{"UPDATE " + table_ +
                        " t SET chk = v.c FROM unnest($1::int8[], $2::int8[]) v(p, c)"
                        " WHERE t.pos = v.p",
                    {kInt8Array, kInt8Array}};
    constexpr int kChunk = 4096;
    for (int from = 0; from < n; from += kChunk) {
      std::string positions = "{", checks = "{";
      for (int i = from; i < std::min(n, from + kChunk); ++i) {
        const int64_t pos = Int8At(rows.get(), i, 0);
        const uint64_t check = RecordCheck(static_cast<uint32_t>(pos), BytesAt(rows.get(), i, 1));
        positions += (i > from ? "," : "") + std::to_string(pos);
        checks += (i > from ? "," : "") + std::to_string(static_cast<int64_t>(check));
      }
      Params p;
      p.TextForm(positions + "}").TextForm(checks + "}");
      if (int16_t st = conn_->Status(conn_->Run(set, std::move(p), true))) return fail(st);
    }
    if (int16_t st = conn_->Status(
            conn_->Exec("ALTER TABLE " + table_ + " ALTER COLUMN chk SET NOT NULL", true)))
      return fail(st);
  }
  // The counts, counted once more; the writers keep them from now on.
  const Reply counted = conn_->Run(countRows_);
  if (int16_t st = conn_->Status(counted)) return fail(st);
  std::string counts = "{" + std::to_string(Int8At(counted.get(), 0, 0));
  for (std::size_t k = 0; k < layout_.keys.size(); ++k) {
    const int64_t d = Int8At(counted.get(), 0, int(k) + 1);
    counts += "," + std::to_string(d < 0 ? Int8At(counted.get(), 0, 0) : d);
  }
  Params p;
  p.TextForm(counts + "}");
  const Query store{"UPDATE " + file +
                        " SET counts = $1::int8[], unordered = 0, version ="
                        " version + 1 WHERE id = " +
                        std::to_string(id_),
                    {kInt8Array}};
  if (int16_t st = conn_->Status(conn_->Run(store, std::move(p), true))) return fail(st);
  // In key order, with the planner's figures: the table is this engine's
  // alone while it converts.
  for (const std::string& sql : {"CLUSTER " + table_ + " USING " + keyIndex_, "ANALYZE " + table_})
    if (int16_t st = conn_->Status(conn_->Exec(sql, true))) return fail(st);
  const int16_t st = conn_->Commit();
  ++generation_;
  if (st != status::kSuccess) return st;
  shape_.checked = shape_.counted = true;
  countsKnown_ = false;
  pages_.clear();
  BuildQueries();
  return status::kSuccess;
}

// ---------------------------------------------------------------- locks

class ServerLocks : public FileLocks {
 public:
  ServerLocks(std::shared_ptr<ServerConnection> conn, uint32_t object)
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
  ServerLocks(const ServerLocks&) = delete;
  ServerLocks& operator=(const ServerLocks&) = delete;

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
    const std::optional<bool> taken = Call(wait ? kWait : kTry, position);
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
    std::vector<pg::Step> steps;
    // A waiting lock waits as long as it takes, as on one machine.
    if (action == kWait) steps.push_back(pg::Step::Text("SET lock_timeout = 0"));
    steps.push_back(pg::Step::Of(queries[action], std::move(p)));
    std::vector<Reply> replies = conn_->RunAll(std::move(steps));
    if (action == kWait) conn_->Exec("SET lock_timeout = '10s'");
    if (replies.empty()) return std::nullopt;
    const Reply& r = replies.back();
    if (conn_->Status(r) != status::kSuccess || PQntuples(r.get()) != 1) return std::nullopt;
    return BoolAt(r.get(), 0, 0);
  }

  std::shared_ptr<ServerConnection> conn_;
  int32_t object_;
  uint64_t epoch_;
  Kind open_ = kNone;
  std::set<uint32_t> records_;
};

// ---------------------------------------------------------------- storage

// The statements that make a record table and its indexes.
std::vector<std::string> RecordTableSchema(const std::string& table, int64_t id,
                                           const FileLayout& layout) {
  const std::string name = "vur_record_" + std::to_string(id);
  std::vector<std::string> sql;
  std::string create = "CREATE TABLE " + table +
                       " (k0 bytea NOT NULL,"
                       " pos bigint GENERATED BY DEFAULT AS IDENTITY (MINVALUE 1 MAXVALUE "
                       "4294967295) NOT NULL,"
                       " data bytea NOT NULL, chk bigint NOT NULL";
  for (std::size_t k = 1; k < layout.keys.size(); ++k)
    create += ", " + KeyColumn(k) + " bytea NOT NULL";
  // A unique key 0 is the row's whole key; with duplicates the position
  // orders equal values by insertion. Room left in each page keeps an
  // updated row beside its neighbours.
  create += ", CONSTRAINT " + name + "_key0 PRIMARY KEY " +
            (layout.keys[0].duplicates ? "(k0, pos)" : "(k0)") + ") WITH (fillfactor = 90)";
  sql.push_back(create);
  sql.push_back("CREATE UNIQUE INDEX " + name + "_pos ON " + table + " (pos)");
  for (std::size_t k = 1; k < layout.keys.size(); ++k) {
    const std::string c = KeyColumn(k);
    sql.push_back(
        std::string(layout.keys[k].duplicates ? "CREATE INDEX " : "CREATE UNIQUE INDEX ") + name +
        "_key" + std::to_string(k) + " ON " + table +
        (layout.keys[k].duplicates ? " (" + c + ", pos)" : " (" + c + ")"));
  }
  // The index the table is put in order by (and the office's clusterdb too).
  sql.push_back("ALTER TABLE " + table + " CLUSTER ON " + name + "_key0");
  return sql;
}

class PgStorage : public ServerStorage {
 public:
  explicit PgStorage(const DataServer& server)
      : conn_(std::make_shared<ServerConnection>(server)) {}

  int16_t Reach() override { return conn_->Reach(); }
  ServerTrouble Trouble() const override { return conn_->Trouble(); }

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
                                           std::move(entry->owner), entry->shape);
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
      conn_->Status(
          conn_->Run({"SELECT pg_advisory_unlock($1, $2)", {kInt4, kInt4}}, std::move(p)));
    }
    return CreateStatus(st);
  }

  int16_t BeginAll() override {
    if (int16_t st = conn_->Reach()) return st;
    return conn_->Begin();
  }
  int16_t CommitAll() override { return conn_->Commit(); }
  int16_t RollbackAll() override { return conn_->Rollback(); }

  int16_t HoldSnapshot() override {
    // Begun with the first read that follows: no round trip of its own.
    if (conn_->lockHolders > 0 && conn_->Lost()) return status::kServerLost;
    conn_->HoldSnapshot();
    return status::kSuccess;
  }
  void ReleaseSnapshot() override { conn_->ReleaseSnapshot(); }

 private:
  struct Entry {
    int64_t id = 0;
    uint32_t object = 0;  // the record table's object id; 0 when it is missing
    std::string format, layout;
    std::optional<OwnerSeal> owner;
    TableShape shape;
  };

  static int16_t CreateStatus(int16_t st) {
    switch (st) {
      case status::kSuccess:
      case status::kFileExists:
      case status::kFileInUse:
      case status::kFileNotFound:
      case status::kServerUnreachable:
      case status::kServerLost:
      case status::kDiskFull:
        return st;
      default:
        return status::kCreateIoError;
    }
  }

  // What the server has of the installation: its catalogue, and whether it
  // keeps the files' counts. A missing catalogue is no error.
  int16_t Catalogue(bool* exists, bool* counted) {
    *exists = *counted = false;
    Params p;
    p.Text(conn_->Schema() + ".vur_file");
    const Reply r = conn_->Run({"SELECT to_regclass($1) IS NOT NULL, EXISTS (SELECT 1 FROM"
                                " pg_attribute WHERE attrelid = to_regclass($1) AND attname ="
                                " 'counts' AND NOT attisdropped)",
                                {kText}},
                               std::move(p));
    if (int16_t st = conn_->Status(r)) return st;
    *exists = BoolAt(r.get(), 0, 0);
    *counted = BoolAt(r.get(), 0, 1);
    return status::kSuccess;
  }

  // The file's row; none when there is no such file (or no catalogue yet).
  int16_t Lookup(const std::string& name, std::optional<Entry>* entry) {
    entry->reset();
    if (name.empty()) return status::kSuccess;
    if (int16_t st = conn_->Reach()) return st;
    bool exists = false, counted = false;
    if (int16_t st = Catalogue(&exists, &counted)) return st;
    if (!exists) {
      conn_->NoteProblem(ServerProblem::kSchemaMissing);
      return status::kSuccess;
    }
    Params p;
    p.Text(name).Text(conn_->Schema());
    const Reply r =
        conn_->Run({"SELECT id::int8, format, layout, owner_salt, owner_hash,"
                    " coalesce(to_regclass($2 || '.vur_record_' || id)::oid::int8, 0), " +
                        std::string(counted ? "counts IS NOT NULL" : "false") +
                        ", EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = to_regclass($2 ||"
                        " '.vur_record_' || id) AND attname = 'chk' AND NOT attisdropped) FROM " +
                        conn_->Schema() + ".vur_file WHERE name = $1",
                    {kText, kText}},
                   std::move(p));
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
    e.shape.counted = BoolAt(r.get(), 0, 6);
    e.shape.checked = BoolAt(r.get(), 0, 7);
    *entry = std::move(e);
    return status::kSuccess;
  }

  // A statement that makes something: refused for want of a right, the
  // problem says which.
  int16_t Make(const std::string& sql, ServerProblem withoutRight) {
    const int16_t st = conn_->Status(conn_->Exec(sql, true));
    if (st == status::kAccessDenied) conn_->NoteProblem(withoutRight);
    return st;
  }

  // Inside a transaction: the schema and catalogue when missing (if this
  // engine may make an installation), the old file gone, the new one made.
  int16_t MakeFile(const std::string& name, const FileLayout& layout, bool failIfExists,
                   const std::function<bool(const std::string&)>& openHere,
                   std::optional<uint32_t>* replaced) {
    const std::string file = conn_->Schema() + ".vur_file";
    // Two workstations making files of one installation take turns.
    {
      Params p;
      p.Text("vur " + conn_->Server().schema);
      if (int16_t st = conn_->Status(conn_->Run(
              {"SELECT pg_advisory_xact_lock(hashtext($1)::int8)", {kText}}, std::move(p), true)))
        return st;
    }
    bool exists = false, counted = false;
    if (int16_t st = Catalogue(&exists, &counted)) return st;
    if (!exists) {
      // Only the tool that lays installations out makes one: elsewhere a
      // schema missing is a setting that names the wrong one.
      if (!conn_->Server().mayCreateSchema) {
        conn_->NoteProblem(ServerProblem::kSchemaMissing);
        return status::kFileNotFound;
      }
      Params p;
      p.Text(conn_->Server().schema);
      const Reply there = conn_->Run(
          {"SELECT EXISTS (SELECT 1 FROM pg_namespace WHERE nspname = $1)", {kText}}, std::move(p));
      if (int16_t st = conn_->Status(there)) return st;
      if (!BoolAt(there.get(), 0, 0)) {
        if (int16_t st = Make("CREATE SCHEMA " + conn_->Schema(), ServerProblem::kNoSchemaRight))
          return st;
      }
      if (int16_t st = Make("CREATE TABLE " + file +
                                " (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
                                " name text NOT NULL UNIQUE, format text NOT NULL, layout bytea"
                                " NOT NULL, owner_salt bytea, owner_hash bytea, version bigint"
                                " NOT NULL DEFAULT 0, counts bigint[], unordered bigint NOT NULL"
                                " DEFAULT 0)",
                            ServerProblem::kNoTableRight))
        return st;
      counted = true;
    }
    std::optional<Entry> old;
    if (int16_t st = Lookup(name, &old)) return st;
    if (old) {
      if (failIfExists) return status::kFileExists;
      if (openHere(name)) return status::kFileInUse;
      if (old->object != 0) {
        Params p;
        p.Int4(static_cast<int32_t>(old->object)).Int4(0);
        const Reply r =
            conn_->Run({"SELECT pg_try_advisory_lock($1, $2)", {kInt4, kInt4}}, std::move(p));
        if (int16_t st = conn_->Status(r)) return st;
        if (!BoolAt(r.get(), 0, 0)) return status::kFileInUse;
        *replaced = old->object;
      }
      const std::string gone = conn_->Schema() + ".vur_record_" + std::to_string(old->id);
      if (int16_t st = conn_->Status(conn_->Exec("DROP TABLE IF EXISTS " + gone, true))) return st;
      if (int16_t st = conn_->Status(
              conn_->Exec("DELETE FROM " + file + " WHERE id = " + std::to_string(old->id), true)))
        return st;
    }
    std::string counts = "{0";
    for (std::size_t k = 0; k < layout.keys.size(); ++k) counts += ",0";
    Params p;
    p.Text(name).Text(kFormat).Text(LayoutBytes(layout));
    if (counted) p.TextForm(counts + "}");
    const Reply r = conn_->Run(
        {"INSERT INTO " + file + " (name, format, layout" + (counted ? ", counts" : "") +
             ") VALUES ($1, $2, $3" + (counted ? ", $4::int8[]" : "") + ") RETURNING id::int8",
         counted ? std::vector<Oid>{kText, kText, kBytea, kInt8Array}
                 : std::vector<Oid>{kText, kText, kBytea}},
        std::move(p), true);
    if (int16_t st = conn_->Status(r)) return st;
    const int64_t id = Int8At(r.get(), 0, 0);
    const std::string table = conn_->Schema() + ".vur_record_" + std::to_string(id);
    for (const std::string& sql : RecordTableSchema(table, id, layout))
      if (int16_t st = Make(sql, ServerProblem::kNoTableRight)) return st;
    return status::kSuccess;
  }

  std::shared_ptr<ServerConnection> conn_;
  std::map<std::string, uint32_t> lockedObjects_;  // file name -> object its locks are on
};

}  // namespace

std::unique_ptr<ServerStorage> NewServerStorage(const DataServer& server) {
  return std::make_unique<PgStorage>(server);
}

}  // namespace vur::recman
