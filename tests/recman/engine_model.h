// The record manager against a model: random sequences of inserts, updates,
// deletes, reads in every direction by every key, positions and direct reads,
// Stat, locks, transactions, closes, reopens and restarts of the engine, made
// through the record manager's one call with the buffers the data layer uses,
// and made on a plain model of the file (ordered sets of collating forms,
// ties in insertion order). Every status, record, key value and buffer is
// compared.
// Shared by the unit test (seeded choices) and the fuzz target (the fuzz input
// chooses); no test framework here.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "recman/record_manager.h"

namespace vur::model {

// Where the sequences keep their file: in memory where the machine has a
// memory file system, since the engine syncs the disk whenever a file closes
// and the sequences close and reopen often.
inline std::filesystem::path ScratchRoot() {
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0)
    return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

// ---------------------------------------------------------------- choices

// Where the sequence's choices come from: a seeded generator or a fuzz input.
class Choices {
 public:
  virtual ~Choices() = default;
  // A number in [0, n), n >= 1.
  virtual uint32_t Below(uint32_t n) = 0;
  // True when no more steps should be made.
  virtual bool Exhausted() const = 0;

  bool OneIn(uint32_t n) { return Below(n) == 0; }
  // An index by weights.
  template <std::size_t N>
  std::size_t Weighted(const std::array<uint32_t, N>& weights) {
    uint32_t total = 0;
    for (uint32_t w : weights) total += w;
    uint32_t pick = Below(total);
    for (std::size_t i = 0; i < N; ++i) {
      if (pick < weights[i]) return i;
      pick -= weights[i];
    }
    return N - 1;
  }
};

class SeededChoices : public Choices {
 public:
  explicit SeededChoices(uint32_t seed) : random_(seed) {}
  uint32_t Below(uint32_t n) override {
    return std::uniform_int_distribution<uint32_t>(0, n - 1)(random_);
  }
  bool Exhausted() const override { return false; }

 private:
  std::mt19937 random_;
};

// ---------------------------------------------------------------- layouts

struct Segment {
  uint16_t offset = 0;  // 0-based
  uint16_t length = 1;
  bool binary = false;
  bool table = false;
  bool descending = false;
};

struct Key {
  std::vector<Segment> segments;
  bool duplicates = false;
  bool modifiable = false;
  std::size_t Length() const {
    std::size_t n = 0;
    for (const Segment& s : segments) n += s.length;
    return n;
  }
};

// Every record ends in two bytes outside every key holding its serial number,
// so a record read back always tells which one it is.
inline constexpr std::size_t kSerialBytes = 2;

struct Layout {
  uint16_t recordLength = 0;
  std::vector<Key> keys;
  bool hasTable = false;
  std::array<uint8_t, 256> table{};

  std::size_t Body() const { return recordLength - kSerialBytes; }

  // The Create data buffer for this layout.
  std::string CreationBuffer() const {
    std::string out(16, '\0');
    auto put16 = [](std::string& s, std::size_t at, uint16_t v) {
      s[at] = char(v & 0xFF);
      s[at + 1] = char(v >> 8);
    };
    put16(out, 0, recordLength);
    put16(out, 2, 4096);
    put16(out, 4, uint16_t(keys.size()));
    for (std::size_t k = 0; k < keys.size(); ++k) {
      for (std::size_t i = 0; i < keys[k].segments.size(); ++i) {
        const Segment& s = keys[k].segments[i];
        std::string part(16, '\0');
        uint16_t flags = 0;
        if (keys[k].duplicates) flags |= 0x0001;
        if (keys[k].modifiable) flags |= 0x0002;
        if (s.binary) flags |= 0x0004;
        if (i + 1 < keys[k].segments.size()) flags |= 0x0010;
        if (s.table) flags |= 0x0020;
        if (s.descending) flags |= 0x0040;
        put16(part, 0, uint16_t(s.offset + 1));
        put16(part, 2, s.length);
        put16(part, 4, flags);
        part[14] = char(k);
        out += part;
      }
    }
    if (hasTable) {
      out += '\xAC';
      out += "MODEL   ";
      out.append(reinterpret_cast<const char*>(table.data()), table.size());
    }
    return out;
  }

  std::string Describe() const {
    std::string out = "record " + std::to_string(recordLength);
    for (std::size_t k = 0; k < keys.size(); ++k) {
      out += "; key " + std::to_string(k) + (keys[k].duplicates ? " dup" : " unique") +
             (keys[k].modifiable ? " modifiable" : " fixed");
      for (const Segment& s : keys[k].segments) {
        out += " [" + std::to_string(s.offset) + "+" + std::to_string(s.length);
        if (s.binary) out += " binary";
        if (s.table) out += " table";
        if (s.descending) out += " descending";
        out += "]";
      }
    }
    if (hasTable) {
      out += "; table";
      for (int b : {0x00, 0x61, 0x41, 0x80, 0xFF})
        out += " " + std::to_string(table[std::size_t(b)]);
    }
    return out;
  }
};

// A fixed layout with each kind of key: a segmented unique key that may not
// change (text then binary), a descending binary key with duplicates, a key
// through the alternate table with duplicates, a unique key of a descending
// byte and two table bytes (so "a" and "A" collide), and a key with
// duplicates that may not change.
inline Layout ShowcaseLayout() {
  Layout l;
  l.recordLength = 14 + kSerialBytes;
  Key k0{{{0, 2}, {2, 2, true}}, false, false};
  Key k1{{{4, 2, true, false, true}}, true, true};
  Key k2{{{6, 3, false, true}}, true, true};
  Key k3{{{9, 1, false, false, true}, {10, 2, false, true}}, false, true};
  Key k4{{{12, 2}}, true, false};
  l.keys = {k0, k1, k2, k3, k4};
  l.hasTable = true;
  for (int i = 0; i < 256; ++i)
    l.table[std::size_t(i)] = uint8_t(i >= 'a' && i <= 'z' ? i - 32 : i);
  return l;
}

// A layout of up to four keys of up to three segments each, over a body of up
// to 21 bytes, every kind of segment mixed, and one of a few tables.
inline Layout RandomLayout(Choices& c) {
  Layout l;
  const uint32_t body = 1 + c.Below(21);
  l.recordLength = uint16_t(body + kSerialBytes);
  const uint32_t keys = 1 + c.Below(4);
  for (uint32_t k = 0; k < keys; ++k) {
    Key key;
    key.duplicates = c.OneIn(2);
    key.modifiable = c.OneIn(2);
    const uint32_t segments = 1 + c.Below(3);
    for (uint32_t i = 0; i < segments; ++i) {
      Segment s;
      s.offset = uint16_t(c.Below(body));
      s.length = uint16_t(1 + c.Below(std::min<uint32_t>(4, body - s.offset)));
      const uint32_t kind = c.Below(6);
      s.binary = kind == 0;
      s.table = kind == 1 || kind == 2;
      s.descending = c.OneIn(3);
      l.hasTable = l.hasTable || s.table;
      key.segments.push_back(s);
    }
    l.keys.push_back(key);
  }
  if (l.hasTable) {
    const uint32_t kind = c.Below(4);
    for (int i = 0; i < 256; ++i) {
      const auto b = uint8_t(i);
      switch (kind) {
        case 0:  // letters folded to capitals
          l.table[b] = uint8_t(b >= 'a' && b <= 'z' ? b - 32 : b);
          break;
        case 1:  // coarse: many bytes to one
          l.table[b] = uint8_t(b & 0xF0);
          break;
        case 2:  // reversed
          l.table[b] = uint8_t(255 - b);
          break;
        default:  // sorts the high half before the low half
          l.table[b] = uint8_t(b ^ 0x80);
          break;
      }
    }
  }
  return l;
}

// ---------------------------------------------------------------- the model

// The key value as a record holds it: its segments one after another.
inline std::string KeyValueOf(const Key& key, std::string_view record) {
  std::string out;
  for (const Segment& s : key.segments) out.append(record.substr(s.offset, s.length));
  return out;
}

// The key order written out as bytes: a binary segment most significant byte
// first, a table segment through the table, a descending segment inverted.
inline std::string CollatingFormOf(const Layout& layout, const Key& key, std::string_view value) {
  std::string out;
  std::size_t at = 0;
  for (const Segment& s : key.segments) {
    std::string part(value.substr(at, s.length));
    at += s.length;
    if (s.binary) std::reverse(part.begin(), part.end());
    if (s.table)
      for (char& b : part) b = char(layout.table[uint8_t(b)]);
    if (s.descending)
      for (char& b : part) b = char(255 - uint8_t(b));
    out += part;
  }
  return out;
}

struct ModelRecord {
  std::string data;
  bool live = true;
  std::optional<uint32_t> position;  // once the engine has told it
};

// The file: records by serial (insertion order), and per key an ordered set
// of (collating form, serial).
class FileModel {
 public:
  using Entry = std::pair<std::string, uint64_t>;

  explicit FileModel(const Layout& layout) : layout_(layout), order_(layout.keys.size()) {}

  const Layout& layout() const { return layout_; }
  std::string Form(std::size_t k, std::string_view data) const {
    return CollatingFormOf(layout_, layout_.keys[k], KeyValueOf(layout_.keys[k], data));
  }
  const std::set<Entry>& Order(std::size_t k) const { return order_[k]; }
  std::map<uint64_t, ModelRecord>& Records() { return records_; }
  ModelRecord* Live(uint64_t serial) {
    auto it = records_.find(serial);
    return it != records_.end() && it->second.live ? &it->second : nullptr;
  }
  std::size_t LiveCount() const { return order_.empty() ? 0 : order_[0].size(); }

  // True when a unique key of data equals that of a live record other than `except`.
  bool Collides(std::string_view data, uint64_t except) const {
    for (std::size_t k = 0; k < layout_.keys.size(); ++k) {
      if (layout_.keys[k].duplicates) continue;
      const std::string form = Form(k, data);
      for (auto it = order_[k].lower_bound({form, 0}); it != order_[k].end() && it->first == form;
           ++it)
        if (it->second != except) return true;
    }
    return false;
  }
  void Add(uint64_t serial, std::string data) {
    for (std::size_t k = 0; k < order_.size(); ++k) order_[k].insert({Form(k, data), serial});
    records_[serial] = ModelRecord{std::move(data), true, std::nullopt};
    ++inserts_;
  }
  void Remove(uint64_t serial) {
    ModelRecord& r = records_.at(serial);
    for (std::size_t k = 0; k < order_.size(); ++k) order_[k].erase({Form(k, r.data), serial});
    r.live = false;
    if (r.position) owners_.erase(*r.position);
    deadSince_[serial] = inserts_;
  }
  // A record gone (deleted, or inserted by an aborted transaction) before
  // records inserted since, one of which may hold its position.
  bool PositionMayBeTaken(uint64_t serial) const {
    auto it = records_.find(serial);
    if (it == records_.end() || it->second.live) return false;
    auto since = deadSince_.find(serial);
    return since == deadSince_.end() || inserts_ > since->second;
  }
  void Replace(uint64_t serial, std::string data) {
    ModelRecord& r = records_.at(serial);
    for (std::size_t k = 0; k < order_.size(); ++k) {
      order_[k].erase({Form(k, r.data), serial});
      order_[k].insert({Form(k, data), serial});
    }
    r.data = std::move(data);
  }
  uint32_t Distinct(std::size_t k) const {
    uint32_t n = 0;
    const std::string* last = nullptr;
    for (const Entry& e : order_[k]) {
      if (!last || *last != e.first) ++n;
      last = &e.first;
    }
    return n;
  }

  // Positions: the live record at a position the engine has told.
  std::optional<uint64_t> OwnerOf(uint32_t position) const {
    auto it = owners_.find(position);
    return it == owners_.end() ? std::nullopt : std::optional<uint64_t>(it->second);
  }
  // Takes the position of a live record; false when another record has had
  // it: a position is never given twice, so a handle left on a deleted
  // record cannot reach a newer one. Only a position given to a record whose
  // insert an abort took back may come again, once the engine restarted.
  bool Learn(uint64_t serial, uint32_t position) {
    ModelRecord& r = records_.at(serial);
    if (r.position) return *r.position == position;
    if (position == 0 || owners_.count(position)) return false;
    if (known_.count(position) && !takenBack_.count(position)) return false;
    takenBack_.erase(position);
    r.position = position;
    owners_[position] = serial;
    known_.insert(position);
    return true;
  }
  // Every position the engine has told, the records' there since deleted too.
  const std::set<uint32_t>& KnownPositions() const { return known_; }

  // The records as a transaction finds them, and back to that at its abort:
  // records inserted since are gone, deleted ones back, updated ones as they
  // were. Positions the engine told in between stay known.
  using Saved = std::map<uint64_t, ModelRecord>;
  Saved Save() const { return records_; }
  void Restore(const Saved& saved) {
    for (auto& [serial, r] : records_) {
      auto it = saved.find(serial);
      const bool live = it != saved.end() && it->second.live;
      if (r.live && !live) deadSince_[serial] = inserts_;
      if (it == saved.end() && r.position) takenBack_.insert(*r.position);
      r.live = live;
      if (it != saved.end()) r.data = it->second.data;
    }
    owners_.clear();
    for (auto& o : order_) o.clear();
    for (const auto& [serial, r] : records_) {
      if (!r.live) continue;
      for (std::size_t k = 0; k < order_.size(); ++k) order_[k].insert({Form(k, r.data), serial});
      if (r.position) owners_[*r.position] = serial;
    }
  }

 private:
  const Layout& layout_;
  std::map<uint64_t, ModelRecord> records_;
  std::vector<std::set<Entry>> order_;
  std::map<uint32_t, uint64_t> owners_;
  std::set<uint32_t> known_;
  std::set<uint32_t> takenBack_;  // positions of inserts an abort took back
  uint64_t inserts_ = 0;
  std::map<uint64_t, uint64_t> deadSince_;  // serial -> inserts before it went
};

// One open file as a client holds it: where it is in the order of a key
// (kept after a delete, so Next and Previous go on from there), and its lock.
struct HandleModel {
  bool open = false;
  bool readOnly = false;
  bool exclusive = false;
  bool placed = false;
  bool onRecord = false;
  int key = 0;
  std::string form;     // the place: a collating form on `key` ...
  uint64_t serial = 0;  // ... and the record there (or there last)
  std::optional<uint64_t> locked;
};

// ---------------------------------------------------------------- the run

inline constexpr std::size_t kDataBuffer = 1536, kKeyBuffer = 256;

class ModelRun {
 public:
  using Factory = std::function<std::unique_ptr<RecordManager>()>;

  struct Options {
    // A second handle on the file, reading and writing beside the first:
    // locks, exclusive opens, and the records one handle sees after the
    // other changed them.
    bool secondHandle = true;
    // Steps and writes from a handle placed on a record gone (deleted, or
    // inserted by an aborted transaction) when records inserted since may hold
    // its position: Update and Delete answer 80, Next and Previous on another
    // key 8, on its key the record after the gone one's place. Off, such a
    // handle reads a record first.
    bool onDeletedRecords = true;
    // Begin, End and Abort Transaction.
    bool transactions = true;
  };

  ModelRun(std::string path, Layout layout, Factory factory, Options options)
      : path_(std::move(path)),
        layout_(std::move(layout)),
        file_(layout_),
        factory_(std::move(factory)),
        options_(options) {
    RemoveFiles();
  }
  ~ModelRun() {
    if (engine_) Reset();
    engine_.reset();
    RemoveFiles();
  }
  ModelRun(const ModelRun&) = delete;
  ModelRun& operator=(const ModelRun&) = delete;

  // Creates the file, makes up to maxSteps steps as the choices say, then
  // restarts the engine and walks every key both ways. The first
  // disagreement, with the steps that led to it; nothing when all agreed.
  std::optional<std::string> Run(Choices& c, int maxSteps) {
    engine_ = factory_();
    Client& h0 = clients_[0];
    const std::string layoutBytes = layout_.CreationBuffer();
    h0.SetData(layoutBytes);
    h0.SetPathKey(path_);
    Expect("create", Call(0, op::kCreate, -1), 0);
    Open(0, 0);
    for (int step = 0; step < maxSteps && !failure_ && !c.Exhausted(); ++step) Step(c);
    if (!failure_) Restart();
    for (std::size_t k = 0; k < layout_.keys.size() && !failure_; ++k) {
      Walk(0, int8_t(k), true);
      Walk(0, int8_t(k), false);
    }
    if (!failure_) Stat(0);
    if (!failure_) return std::nullopt;
    std::string out = "layout: " + layout_.Describe() + "\nlast calls:\n";
    for (const std::string& line : log_) out += "  " + line + "\n";
    return out + *failure_;
  }

 private:
  struct Client {
    std::array<char, kPositionBlockSize> block{};
    std::array<char, kDataBuffer> data{};
    std::array<char, kKeyBuffer> key{};
    uint16_t dataLength = 0;
    uint8_t keyLength = 0;

    void SetData(std::string_view bytes, int length = -1) {
      for (std::size_t i = 0; i < data.size(); ++i) data[i] = char(0xA5 ^ i);  // a pattern to tell
      std::copy(bytes.begin(), bytes.end(), data.begin());
      dataLength = uint16_t(length < 0 ? int(bytes.size()) : length);
    }
    void SetKey(std::string_view bytes, char padding) {
      key.fill(padding);
      std::copy(bytes.begin(), bytes.end(), key.begin());
      keyLength = uint8_t(bytes.size());
    }
    void SetPathKey(const std::string& path) {
      SetKey(path, '\0');
      keyLength = uint8_t(path.size());
    }
  };

  // ---- calls and comparisons

  int16_t Call(int h, uint16_t operation, int8_t keyNumber) {
    Client& c = clients_[std::size_t(h)];
    const int16_t st = engine_->Call(operation, c.block.data(), c.data.data(), &c.dataLength,
                                     c.key.data(), c.keyLength, keyNumber);
    Log("h" + std::to_string(h) + " op " + std::to_string(operation) + " key " +
        std::to_string(keyNumber) + " -> " + std::to_string(st));
    return st;
  }

  void Log(std::string line) {
    log_.push_back(std::to_string(++calls_) + ": " + std::move(line));
    if (log_.size() > 40) log_.pop_front();
  }

  void Fail(const std::string& what) {
    if (!failure_) failure_ = what;
  }

  bool Expect(const std::string& what, int16_t engine, int16_t model) {
    if (engine == model) return true;
    Fail(what + ": the engine answered " + std::to_string(engine) + ", the model " +
         std::to_string(model));
    return false;
  }

  static std::string Hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (char b : bytes) {
      out += digits[uint8_t(b) >> 4];
      out += digits[uint8_t(b) & 15];
    }
    return out;
  }

  // After a read that reached `serial` (status 0 or 22) or failed: the data
  // and key buffers as the model has them.
  void CheckBuffers(const std::string& what, int h, const Client& before, bool reached,
                    uint64_t serial, int8_t keyNumber) {
    const Client& c = clients_[std::size_t(h)];
    std::array<char, kDataBuffer> data = before.data;
    std::array<char, kKeyBuffer> key = before.key;
    uint16_t length = before.dataLength;
    if (reached) {
      const std::string& record = file_.Records().at(serial).data;
      length = uint16_t(std::min<std::size_t>(record.size(), before.dataLength));
      std::copy_n(record.begin(), length, data.begin());
      const std::string value = KeyValueOf(layout_.keys[std::size_t(keyNumber)], record);
      std::copy(value.begin(), value.end(), key.begin());
      if (c.dataLength != length) {
        Fail(what + ": data length " + std::to_string(c.dataLength) + ", the model " +
             std::to_string(length));
        return;
      }
    }
    if (c.data != data)
      Fail(what + ": data buffer " + Hex({c.data.data(), std::max<std::size_t>(length, 8)}) +
           ", the model " + Hex({data.data(), std::max<std::size_t>(length, 8)}));
    else if (c.key != key)
      Fail(what + ": key buffer " + Hex({c.key.data(), 16}) + ", the model " +
           Hex({key.data(), 16}));
  }

  // ---- the model's answers

  HandleModel& State(int h) { return handles_[std::size_t(h)]; }
  int Other(int h) const { return 1 - h; }

  bool ValidKey(int8_t k) const { return k >= 0 && std::size_t(k) < layout_.keys.size(); }

  bool LockedByOther(int h, uint64_t serial) {
    const HandleModel& o = State(Other(h));
    return o.open && o.locked == serial;
  }

  void Place(int h, int key, uint64_t serial) {
    HandleModel& s = State(h);
    s.placed = s.onRecord = true;
    s.key = key;
    s.serial = serial;
    s.form = file_.Form(std::size_t(key), file_.Records().at(serial).data);
  }

  // The record a positioning read reaches, or its status.
  std::pair<int16_t, uint64_t> Target(int h, uint16_t base, int8_t k, const std::string& form) {
    const auto& order = file_.Order(std::size_t(k));
    auto none = [&](int16_t st) { return std::pair<int16_t, uint64_t>{st, 0}; };
    auto at = [&](std::set<FileModel::Entry>::const_iterator it) {
      return std::pair<int16_t, uint64_t>{0, it->second};
    };
    auto before = [&](std::set<FileModel::Entry>::const_iterator it) {
      return it == order.begin() ? none(status::kEndOfFile) : at(std::prev(it));
    };
    auto after = [&](std::set<FileModel::Entry>::const_iterator it) {
      return it == order.end() ? none(status::kEndOfFile) : at(it);
    };
    constexpr uint64_t kHighest = ~uint64_t{0};
    switch (base) {
      case op::kGetFirst:
        return after(order.begin());
      case op::kGetLast:
        return before(order.end());
      case op::kGetEqual: {
        auto it = order.lower_bound({form, 0});
        if (it == order.end() || it->first != form) return none(status::kKeyNotFound);
        return at(it);
      }
      case op::kGetGreater:
        return after(order.upper_bound({form, kHighest}));
      case op::kGetGreaterOrEqual:
        return after(order.lower_bound({form, 0}));
      case op::kGetLess:
        return before(order.lower_bound({form, 0}));
      case op::kGetLessOrEqual:
        return before(order.upper_bound({form, kHighest}));
      case op::kGetNext:
      case op::kGetPrevious: {
        HandleModel& s = State(h);
        if (!s.placed) return none(status::kInvalidPositioning);
        FileModel::Entry from{s.form, s.serial};
        if (k != s.key) {
          // The current record's place in the other key's order.
          const ModelRecord* r = file_.Live(s.serial);
          if (!s.onRecord || !r) return none(status::kInvalidPositioning);
          from.first = file_.Form(std::size_t(k), r->data);
        }
        return base == op::kGetNext ? after(order.upper_bound(from))
                                    : before(order.lower_bound(from));
      }
      default:
        return none(status::kInvalidOperation);
    }
  }

  // ---- steps

  enum Kind : std::size_t {
    kTransaction,
    kInsert,
    kUpdate,
    kDelete,
    kByValue,
    kEnds,
    kSteps,
    kPosition,
    kDirect,
    kStat,
    kWalk,
    kUnlock,
    kReopen,
    kRestart,
    kReset,
    kInvalid,
    kKinds
  };

  void Step(Choices& c) {
    // Weights in the order of Kind.
    static constexpr std::array<uint32_t, kKinds> kWeights = {2, 18, 8, 6, 18, 5, 20, 4,
                                                              6, 2,  2, 1, 1,  1, 1,  1};
    const int h = options_.secondHandle && c.OneIn(4) ? 1 : 0;
    if (!State(h).open && !c.OneIn(8)) {
      Open(h, c.OneIn(5) ? -2 : 0);  // mostly a closed handle opens again
      return;
    }
    if (!options_.onDeletedRecords && State(h).open && State(h).placed &&
        file_.PositionMayBeTaken(State(h).serial)) {
      Read(h, op::kGetFirst, 0, 0, "", uint16_t(kDataBuffer));
      return;
    }
    switch (Kind(c.Weighted(kWeights))) {
      case kTransaction:
        if (options_.transactions) Transaction(c);
        break;
      case kInsert:
        Insert(c, h);
        break;
      case kUpdate:
        Update(c, h);
        break;
      case kDelete:
        Delete(h);
        break;
      case kByValue: {
        static constexpr std::array<uint16_t, 5> kOps = {op::kGetEqual, op::kGetGreater,
                                                         op::kGetGreaterOrEqual, op::kGetLess,
                                                         op::kGetLessOrEqual};
        Read(c, h, kOps[c.Below(5)]);
        break;
      }
      case kEnds:
        Read(c, h, c.OneIn(2) ? op::kGetFirst : op::kGetLast);
        break;
      case kSteps:
        Read(c, h, c.OneIn(2) ? op::kGetNext : op::kGetPrevious);
        break;
      case kPosition:
        Position(h, c.OneIn(10) ? uint16_t(c.Below(4)) : uint16_t(kDataBuffer));
        break;
      case kDirect:
        Direct(c, h);
        break;
      case kStat:
        Stat(h);
        break;
      case kWalk:
        Walk(h, KeyNumber(c), c.OneIn(2));
        break;
      case kUnlock:
        Expect("unlock", Call(h, op::kUnlock, 0), Unlock(h));
        break;
      case kReopen: {
        if (State(h).open) Close(h);
        const uint32_t mode = c.Below(10);
        Open(h, mode < 7 ? 0 : mode < 9 ? -2 : -4);
        break;
      }
      case kRestart:
        Restart();
        break;
      case kReset:
        Reset();
        Open(0, 0);
        break;
      case kInvalid: {
        static constexpr std::array<uint16_t, 4> kOps = {99, op::kStat + op::kLockNoWait,
                                                         op::kGetFirst + 300, op::kInsert + 100};
        Expect("invalid operation", Call(h, kOps[c.Below(4)], 0), status::kInvalidOperation);
        break;
      }
      default:
        break;
    }
  }

  int8_t KeyNumber(Choices& c) {
    if (c.OneIn(40)) return c.OneIn(2) ? int8_t(-1) : int8_t(layout_.keys.size());
    return int8_t(c.Below(uint32_t(layout_.keys.size())));
  }

  // A byte from a few that sit at the edges of every order.
  static char SomeByte(Choices& c) {
    static constexpr std::array<uint8_t, 13> kBytes = {0x00, 0x01, 0x20, 'a',  'A',  'b', 'B',
                                                       'z',  0x7F, 0x80, 0x81, 0xFE, 0xFF};
    return char(kBytes[c.Below(uint32_t(kBytes.size()))]);
  }

  // A live record's serial chosen at random, if any.
  std::optional<uint64_t> SomeLive(Choices& c) {
    std::vector<uint64_t> live;
    for (const auto& [serial, r] : file_.Records())
      if (r.live) live.push_back(serial);
    if (live.empty()) return std::nullopt;
    return live[c.Below(uint32_t(live.size()))];
  }

  // Record bytes: mostly a live record's with a byte or two changed, so keys
  // collide often; the serial bytes at the end.
  std::string MakeRecord(Choices& c, uint64_t serial, std::optional<uint64_t> from,
                         bool keepFixedKeys) {
    std::string data;
    if (from) {
      data = file_.Records().at(*from).data;
    } else {
      data.assign(layout_.recordLength, '\0');
      for (std::size_t i = 0; i < layout_.Body(); ++i) data[i] = SomeByte(c);
    }
    std::vector<std::size_t> free;
    for (std::size_t i = 0; i < layout_.Body(); ++i) {
      bool fixed = false;
      for (const Key& k : layout_.keys)
        for (const Segment& s : k.segments)
          fixed = fixed || (!k.modifiable && i >= s.offset && i < std::size_t(s.offset + s.length));
      if (!keepFixedKeys || !fixed) free.push_back(i);
    }
    const uint32_t changes = from ? c.Below(4) + (keepFixedKeys ? 0 : 1) : 0;
    for (uint32_t n = 0; n < changes && !free.empty(); ++n)
      data[free[c.Below(uint32_t(free.size()))]] = SomeByte(c);
    data[layout_.Body()] = char(serial & 0xFF);
    data[layout_.Body() + 1] = char((serial >> 8) & 0xFF);
    return data;
  }

  void Open(int h, int8_t mode) {
    Client& c = clients_[std::size_t(h)];
    c.SetData(std::string(1, '\0'));
    c.SetPathKey(path_);
    HandleModel& s = State(h);
    const HandleModel& o = State(Other(h));
    int16_t model = 0;
    if (o.open && (o.exclusive || mode == -4)) model = status::kFileInUse;
    // A file the open transaction wrote stays open in the engine until its end.
    if (mode == -4 && joined_) model = status::kFileInUse;
    if (!Expect("open mode " + std::to_string(mode), Call(h, op::kOpen, mode), model)) return;
    if (model != 0) return;
    s = HandleModel{};
    s.open = true;
    s.readOnly = mode == -2;
    s.exclusive = mode == -4;
  }

  void Close(int h) {
    int16_t model = status::kSuccess;
    if (!State(h).open) model = status::kFileNotOpen;
    if (Expect("close", Call(h, op::kClose, 0), model)) State(h) = HandleModel{};
  }

  int16_t Unlock(int h) {
    if (!State(h).open) return status::kFileNotOpen;
    State(h).locked.reset();
    return status::kSuccess;
  }

  // Reset closes every file and aborts an open transaction.
  void Reset() {
    uint16_t none = 0;
    const int16_t st = engine_->Call(op::kReset, nullptr, nullptr, &none, nullptr, 0, 0);
    Log("reset -> " + std::to_string(st));
    Expect("reset", st, 0);
    for (HandleModel& s : handles_) s = HandleModel{};
    if (transaction_) file_.Restore(*transaction_);
    transaction_.reset();
    joined_ = false;
  }

  // A write reached the file: an open transaction holds it to its end.
  void Joined() { joined_ = joined_ || transaction_.has_value(); }

  // Begin, End or Abort, now and then out of turn. Every handle of the
  // engine sees the transaction's writes at once; an abort puts the file
  // back as Begin found it, and leaves the handles where they are.
  void Transaction(Choices& c) {
    uint16_t operation = op::kBeginTransaction;
    if (transaction_) {
      const uint32_t pick = c.Below(10);
      operation = pick < 5   ? op::kEndTransaction
                  : pick < 9 ? op::kAbortTransaction
                             : op::kBeginTransaction;
    } else if (c.OneIn(8)) {
      operation = c.OneIn(2) ? op::kEndTransaction : op::kAbortTransaction;
    }
    uint16_t none = 0;
    const int16_t st = engine_->Call(operation, nullptr, nullptr, &none, nullptr, 0, 0);
    Log("transaction op " + std::to_string(operation) + " -> " + std::to_string(st));
    int16_t model = status::kSuccess;
    if (operation == op::kBeginTransaction && transaction_)
      model = status::kTransactionActive;
    else if (operation != op::kBeginTransaction && !transaction_)
      model = status::kNoTransaction;
    if (!Expect("transaction op " + std::to_string(operation), st, model) || model != 0) return;
    if (operation == op::kBeginTransaction)
      transaction_ = file_.Save();
    else if (operation == op::kAbortTransaction)
      file_.Restore(*transaction_);
    if (operation != op::kBeginTransaction) {
      transaction_.reset();
      joined_ = false;
    }
  }

  // The engine ends and a new one starts, as when the program starts again.
  void Restart() {
    Reset();
    engine_.reset();
    engine_ = factory_();
    Log("new engine");
    Open(0, 0);
  }

  void Insert(Choices& c, int h) {
    const uint64_t serial = ++serial_;
    std::string data = MakeRecord(c, serial, c.OneIn(2) ? std::nullopt : SomeLive(c), false);
    int length = int(data.size());
    if (c.OneIn(30)) length += c.OneIn(2) ? 1 : -1;
    const int8_t k = c.OneIn(5) ? int8_t(-1) : KeyNumber(c);
    Client& client = clients_[std::size_t(h)];
    client.SetData(data, length);
    client.SetKey("", '\0');
    const Client before = client;
    const HandleModel& s = State(h);
    int16_t model = status::kSuccess;
    if (!s.open)
      model = status::kFileNotOpen;
    else if (s.readOnly)
      model = status::kAccessDenied;
    else if (length != layout_.recordLength)
      model = status::kInvalidRecordLength;
    else if (k >= 0 && !ValidKey(k))
      model = status::kInvalidKeyNumber;
    else if (file_.Collides(data, 0))
      model = status::kDuplicateKey;
    if (!Expect("insert", Call(h, op::kInsert, k), model)) return;
    if (model == status::kSuccess || model == status::kDuplicateKey) Joined();
    if (model != status::kSuccess) {
      CheckBuffers("insert", h, before, false, 0, 0);
      return;
    }
    file_.Add(serial, data);
    if (k < 0) return;
    Place(h, k, serial);
    const std::string value = KeyValueOf(layout_.keys[std::size_t(k)], data);
    if (std::memcmp(client.key.data(), value.data(), value.size()) != 0)
      Fail("insert: key buffer " + Hex({client.key.data(), value.size()}) + ", the model " +
           Hex(value));
    Position(h, uint16_t(kDataBuffer));  // learn where it went
  }

  void Update(Choices& c, int h) {
    HandleModel& s = State(h);
    const ModelRecord* current = s.onRecord ? file_.Live(s.serial) : nullptr;
    const uint64_t serial = current ? s.serial : ++serial_;
    std::string data = MakeRecord(
        c, serial, current ? std::optional<uint64_t>(s.serial) : SomeLive(c), !c.OneIn(4));
    if (!current) {  // the serial of the record the handle is on
      data[layout_.Body()] = char(s.serial & 0xFF);
      data[layout_.Body() + 1] = char((s.serial >> 8) & 0xFF);
    }
    int length = int(data.size());
    if (c.OneIn(30)) length -= 1;
    const int8_t k = KeyNumber(c);
    Client& client = clients_[std::size_t(h)];
    client.SetData(data, length);
    client.SetKey("", '\0');
    const Client before = client;
    int16_t model = status::kSuccess;
    const int key = ValidKey(k) ? k : s.key;
    if (!s.open)
      model = status::kFileNotOpen;
    else if (s.readOnly)
      model = status::kAccessDenied;
    else if (!s.onRecord)
      model = status::kInvalidPositioning;
    else if (length != layout_.recordLength)
      model = status::kInvalidRecordLength;
    else if (LockedByOther(h, s.serial))
      model = status::kRecordInUse;
    else if (!current)
      model = status::kConflict;  // deleted through the other handle
    else {
      for (std::size_t i = 0; i < layout_.keys.size() && model == 0; ++i)
        if (!layout_.keys[i].modifiable && file_.Form(i, current->data) != file_.Form(i, data))
          model = status::kKeyNotModifiable;
      if (model == 0 && file_.Collides(data, s.serial)) model = status::kDuplicateKey;
    }
    if (!Expect("update", Call(h, op::kUpdate, k), model)) return;
    if (model == status::kSuccess || model == status::kDuplicateKey) Joined();
    if (model != status::kSuccess) {
      CheckBuffers("update", h, before, false, 0, 0);
      return;
    }
    file_.Replace(s.serial, data);
    Place(h, key, s.serial);
    const std::string value = KeyValueOf(layout_.keys[std::size_t(key)], data);
    if (std::memcmp(client.key.data(), value.data(), value.size()) != 0)
      Fail("update: key buffer " + Hex({client.key.data(), value.size()}) + ", the model " +
           Hex(value));
  }

  void Delete(int h) {
    HandleModel& s = State(h);
    int16_t model = status::kSuccess;
    if (!s.open)
      model = status::kFileNotOpen;
    else if (s.readOnly)
      model = status::kAccessDenied;
    else if (!s.onRecord)
      model = status::kInvalidPositioning;
    else if (LockedByOther(h, s.serial))
      model = status::kRecordInUse;
    else if (!file_.Live(s.serial))
      model = status::kConflict;
    if (!Expect("delete", Call(h, op::kDelete, 0), model)) return;
    if (model == status::kSuccess || model == status::kConflict) Joined();
    if (model != status::kSuccess) return;
    file_.Remove(s.serial);
    if (s.locked == s.serial) s.locked.reset();
    s.onRecord = false;
  }

  // A key value for a positioning read: a live record's, one near it, or any.
  std::string SomeKeyValue(Choices& c, int8_t k) {
    const Key& key = layout_.keys[std::size_t(k)];
    std::string value(key.Length(), '\0');
    const std::optional<uint64_t> from = c.OneIn(4) ? std::nullopt : SomeLive(c);
    if (from)
      value = KeyValueOf(key, file_.Records().at(*from).data);
    else
      for (char& b : value) b = SomeByte(c);
    if (from && c.OneIn(3)) value[c.Below(uint32_t(value.size()))] = SomeByte(c);
    return value;
  }

  // A lock bias now and then: not waiting, or waiting (which another handle
  // of this engine answers at once).
  static uint16_t Bias(Choices& c) {
    const uint32_t pick = c.Below(12);
    return pick == 0 ? op::kLockNoWait : pick == 1 ? op::kLockWait : 0;
  }

  // The read's buffer: mostly room for the record, now and then less.
  uint16_t ReadLength(Choices& c) const {
    return c.OneIn(12) ? uint16_t(c.Below(layout_.recordLength + 1u)) : uint16_t(kDataBuffer);
  }

  void Read(Choices& c, int h, uint16_t base) {
    const int8_t k = KeyNumber(c);
    std::string value;
    if (ValidKey(k) && (base < op::kGetNext || base > op::kGetPrevious) && base < op::kGetFirst)
      value = SomeKeyValue(c, k);
    Read(h, base, Bias(c), k, value, ReadLength(c));
  }

  // One read by key, compared; its status.
  int16_t Read(int h, uint16_t base, uint16_t bias, int8_t k, const std::string& value,
               uint16_t length) {
    Client& client = clients_[std::size_t(h)];
    client.SetData("", length);
    const char padding = base == op::kGetGreater || base == op::kGetGreaterOrEqual ? '\0'
                         : base == op::kGetLess || base == op::kGetLessOrEqual     ? '\xFF'
                                                                                   : ' ';
    if (value.empty() && ValidKey(k)) {
      client.SetKey("", padding);
      client.keyLength = uint8_t(layout_.keys[std::size_t(k)].Length());
    } else {
      client.SetKey(value, padding);
    }
    const Client before = client;
    const std::string what = "read " + std::to_string(base + bias) + " on key " +
                             std::to_string(k) + (value.empty() ? "" : " value " + Hex(value)) +
                             " buffer " + std::to_string(length);
    const int16_t engine = Call(h, uint16_t(base + bias), k);

    HandleModel& s = State(h);
    int16_t model = 0;
    uint64_t serial = 0;
    if (!s.open) {
      model = status::kFileNotOpen;
    } else if (!ValidKey(k)) {
      model = status::kInvalidKeyNumber;
    } else {
      s.locked.reset();  // a lock lasts until the next read
      const std::string form = value.empty()
                                   ? std::string()
                                   : CollatingFormOf(layout_, layout_.keys[std::size_t(k)], value);
      std::tie(model, serial) = Target(h, base, k, form);
      if (model == 0 && bias != 0 && LockedByOther(h, serial)) model = status::kRecordInUse;
      if (model == 0) {
        if (bias != 0) s.locked = serial;
        Place(h, k, serial);
        if (length < layout_.recordLength) model = status::kDataBufferTooShort;
      }
    }
    if (!Expect(what, engine, model)) return engine;
    const bool reached = model == 0 || model == status::kDataBufferTooShort;
    CheckBuffers(what, h, before, reached, serial, k);
    return engine;
  }

  // First (or Last) and then Next (or Previous) to the end, each read compared.
  void Walk(int h, int8_t k, bool forward) {
    if (!State(h).open) Open(h, 0);
    int16_t st = Read(h, forward ? op::kGetFirst : op::kGetLast, 0, k, "", kDataBuffer);
    for (std::size_t n = 0; st == 0 && n <= file_.LiveCount() && !failure_; ++n)
      st = Read(h, forward ? op::kGetNext : op::kGetPrevious, 0, k, "", kDataBuffer);
  }

  void Position(int h, uint16_t length) {
    Client& client = clients_[std::size_t(h)];
    client.SetData(std::string(4, '\0'), length);
    client.SetKey("", '\0');
    const Client before = client;
    const int16_t engine = Call(h, op::kGetPosition, 0);
    const HandleModel& s = State(h);
    int16_t model = 0;
    if (!s.open)
      model = status::kFileNotOpen;
    else if (!s.onRecord)
      model = status::kInvalidPositioning;
    else if (length < 4)
      model = status::kDataBufferTooShort;
    if (!Expect("get position", engine, model)) return;
    if (model != 0) {
      CheckBuffers("get position", h, before, false, 0, 0);
      return;
    }
    uint32_t position = 0;
    for (int i = 3; i >= 0; --i) position = (position << 8) | uint8_t(client.data[std::size_t(i)]);
    Log("  at position " + std::to_string(position) + ", record " + std::to_string(s.serial));
    if (client.dataLength != 4)
      Fail("get position: data length " + std::to_string(client.dataLength));
    ModelRecord& r = file_.Records().at(s.serial);
    if (!r.live) {
      if (r.position && *r.position != position)
        Fail("get position of a deleted record: " + std::to_string(position) + ", it was at " +
             std::to_string(*r.position));
      return;
    }
    if (!file_.Learn(s.serial, position))
      Fail("get position: " + std::to_string(position) + " for record " + std::to_string(s.serial) +
           ", which the model has " +
           (r.position ? "at " + std::to_string(*r.position) : "seen given to another record"));
  }

  void Direct(Choices& c, int h) {
    const std::set<uint32_t>& known = file_.KnownPositions();
    uint32_t position = 0;
    const uint32_t pick = c.Below(10);
    if (pick < 7 && !known.empty())
      position = *std::next(known.begin(), c.Below(uint32_t(known.size())));
    else if (pick < 9)
      position = 1 + c.Below(300);
    const int8_t k = KeyNumber(c);
    const uint16_t bias = Bias(c);
    // A short buffer only where the model knows what is there.
    uint16_t length = uint16_t(kDataBuffer);
    if (file_.OwnerOf(position) && c.OneIn(8))
      length = uint16_t(c.Below(layout_.recordLength + 1u));
    Client& client = clients_[std::size_t(h)];
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[std::size_t(i)] = char((position >> (8 * i)) & 0xFF);
    client.SetData(bytes, length);
    client.SetKey("", ' ');
    const Client before = client;
    const std::string what = "get direct " + std::to_string(op::kGetDirect + bias) + " at " +
                             std::to_string(position) + " on key " + std::to_string(k) +
                             " buffer " + std::to_string(length);
    const int16_t engine = Call(h, uint16_t(op::kGetDirect + bias), k);

    HandleModel& s = State(h);
    int16_t model = 0;
    uint64_t serial = 0;
    bool reached = false;
    if (!s.open) {
      model = status::kFileNotOpen;
    } else if (length < 4) {
      model = status::kDataBufferTooShort;
    } else if (!ValidKey(k)) {
      model = status::kInvalidKeyNumber;
    } else {
      s.locked.reset();
      std::optional<uint64_t> owner = file_.OwnerOf(position);
      if (!owner && position != 0) owner = Identify(h, engine, position);
      if (!owner) {
        model = status::kInvalidRecordAddress;
      } else if (bias != 0 && LockedByOther(h, *owner)) {
        model = status::kRecordInUse;
      } else {
        serial = *owner;
        reached = true;
        if (bias != 0) s.locked = serial;
        Place(h, k, serial);
        if (length < layout_.recordLength) model = status::kDataBufferTooShort;
      }
    }
    if (!Expect(what, engine, model)) return;
    CheckBuffers(what, h, before, reached, serial, k);
  }

  // A position the model has not been told: the engine may find a live record
  // there whose position the model does not know yet; the serial bytes of the
  // record read (or the other handle's lock) tell which one.
  std::optional<uint64_t> Identify(int h, int16_t engine, uint32_t position) {
    std::optional<uint64_t> serial;
    const Client& client = clients_[std::size_t(h)];
    if (engine == status::kSuccess && client.dataLength == layout_.recordLength) {
      const uint64_t s = uint8_t(client.data[layout_.Body()]) |
                         (uint64_t(uint8_t(client.data[layout_.Body() + 1])) << 8);
      for (const auto& [candidate, r] : file_.Records())
        if (r.live && !r.position && (candidate & 0xFFFF) == s) serial = candidate;
    } else if (engine == status::kRecordInUse) {
      const HandleModel& o = State(Other(h));
      if (o.open && o.locked && file_.Live(*o.locked) && !file_.Records().at(*o.locked).position)
        serial = *o.locked;
    }
    if (serial && !file_.Learn(*serial, position)) serial.reset();
    return serial;
  }

  void Stat(int h) {
    Client& client = clients_[std::size_t(h)];
    client.SetData("", int(kDataBuffer));
    client.SetKey("", '\0');
    const int16_t engine = Call(h, op::kStat, 0);
    if (!Expect("stat", engine, State(h).open ? 0 : status::kFileNotOpen) || engine != 0) return;
    std::string expected = layout_.CreationBuffer();
    auto put32 = [&](std::size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) expected[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    put32(6, uint32_t(file_.LiveCount()));
    std::size_t at = 16;
    for (std::size_t k = 0; k < layout_.keys.size(); ++k)
      for (std::size_t i = 0; i < layout_.keys[k].segments.size(); ++i, at += 16)
        put32(at + 6, file_.Distinct(k));
    const std::string got(client.data.data(), client.dataLength);
    if (got != expected) Fail("stat: " + Hex(got) + ", the model " + Hex(expected));
  }

  // The file, its lock file and the database of its folder, which is the
  // run's own.
  void RemoveFiles() {
    std::error_code ignored;
    const std::string database = std::filesystem::path(path_).parent_path() / "Fitxers.db";
    for (const char* suffix : {"", "-wal", "-shm", "-journal", ".lck"}) {
      std::filesystem::remove(path_ + suffix, ignored);
      std::filesystem::remove(database + suffix, ignored);
    }
  }

  std::string path_;
  Layout layout_;
  FileModel file_;
  Factory factory_;
  Options options_;
  std::unique_ptr<RecordManager> engine_;
  std::array<Client, 2> clients_{};
  std::array<HandleModel, 2> handles_{};
  // The records as the open transaction found them.
  std::optional<FileModel::Saved> transaction_;
  bool joined_ = false;  // the open transaction has written the file
  uint64_t serial_ = 0;
  uint64_t calls_ = 0;
  std::deque<std::string> log_;
  std::optional<std::string> failure_;
};

}  // namespace vur::model
