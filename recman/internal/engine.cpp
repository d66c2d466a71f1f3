// The record manager engine: open files by handle, currency per handle and
// key, key order, record and file locks, transactions, read snapshots,
// statuses. Storage is a Store, one per file and engine, shared by the
// handles on the file.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "recman/file_layout.h"
#include "recman/internal/owner_seal.h"
#include "recman/internal/pg_store.h"
#include "recman/internal/storage.h"
#include "recman/little_endian.h"
#include "recman/record_manager.h"

namespace vur {
namespace {

using recman::FileLayout;
using recman::FileLocks;
using recman::Seek;
using recman::Store;
using recman::StoreCursor;

// Open modes (the key number of Open).
constexpr int8_t kModeNormal = 0, kModeReadOnly = -2, kModeExclusive = -4;

// What the position block holds: this engine's mark and the handle number.
constexpr uint32_t kBlockMark = 0x31484256;  // "VBH1"
struct BlockContent {
  uint32_t mark;
  uint32_t handle;
  uint64_t engine;
};
static_assert(sizeof(BlockContent) <= kPositionBlockSize);

// A file path from a key buffer: up to the first NUL, within keyLength bytes
// (or within 255 when no length is given).
std::string PathOf(const void* keyBuffer, uint8_t keyLength) {
  if (keyBuffer == nullptr) return {};
  const char* p = static_cast<const char*>(keyBuffer);
  const std::size_t limit = keyLength ? keyLength : 255;
  return std::string(p, strnlen(p, limit));
}

bool IsRecordRead(uint16_t base) {
  return (base >= op::kGetEqual && base <= op::kGetLast) || base == op::kGetDirect;
}

// One data file as this engine has it open, shared by all its handles on it:
// its locks and the store (so every handle reads what the others wrote, and
// a transaction writes each file through one connection).
struct OpenFile {
  std::unique_ptr<FileLocks> lock;
  std::unique_ptr<Store> store;
  int handles = 0;
  bool exclusive = false;
  bool readOnlyStore = false;                // the file could not be opened for writing
  bool inTransaction = false;                // written in the active transaction
  std::map<uint32_t, uint32_t> recordLocks;  // position -> handle holding it
};

// The file's identity in its storage, whatever path names it.
using FileId = std::string;

struct Handle {
  uint32_t id = 0;
  FileId file{};
  bool readOnly = false;
  FileLayout layout;
  Store* store = nullptr;                             // the file's, kept by its OpenFile
  std::vector<std::unique_ptr<StoreCursor>> cursors;  // per key, made on first use

  // Currency: a place in the order of one key, and whether a record is there
  // (after Delete the place stays, so Next and Previous go on from it).
  bool placed = false;
  bool onRecord = false;
  int key = 0;
  uint32_t position = 0;
  std::string collated;
  // +1 / -1 while cursors[key] sits on the current record walking that way.
  int liveDirection = 0;

  std::optional<uint32_t> lockedPosition;
  std::string scratch, scratch2, locked;
  std::vector<std::string> keyForms;
};

class Engine : public RecordManager {
 public:
  explicit Engine(RecordManagerOptions options) : options_(std::move(options)) {
    if (options_.server.connection.empty()) {
      storage_ = recman::NewLocalStorage();
    } else {
      auto server = recman::NewServerStorage(options_.server);
      server_ = server.get();
      storage_ = std::move(server);
    }
    std::random_device random;
    id_ = (uint64_t{random()} << 32) | random();
  }
  ~Engine() override {
    {
      const std::lock_guard<std::mutex> guard(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (timer_.joinable()) timer_.join();
    ResetAll();
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  int16_t Call(uint16_t operation, void* positionBlock, void* dataBuffer, uint16_t* dataLength,
               void* keyBuffer, uint8_t keyLength, int8_t keyNumber) override;
  int16_t UseDataServer(const DataServer& server) override;
  int16_t BeginSnapshot() override;
  int16_t EndSnapshot() override;
  ServerTrouble DataServerTrouble() override {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (refused_.problem != ServerProblem::kNone) return refused_;
    return server_ ? server_->Trouble() : ServerTrouble{};
  }
  std::optional<StoredLayout> LayoutOf(const void* positionBlock) override {
    const std::lock_guard<std::mutex> guard(mutex_);
    Handle* h = HandleOf(positionBlock);
    if (!h) return std::nullopt;
    return h->store->Kind();
  }

 private:
  Handle* HandleOf(const void* positionBlock);
  int16_t Open(void* block, const void* data, uint16_t dataLength, const void* key,
               uint8_t keyLength, int8_t mode);
  int16_t Close(Handle& h, void* block);
  int16_t Create(const void* data, uint16_t dataLength, const void* key, uint8_t keyLength,
                 int8_t mode);
  int16_t Stat(Handle& h, void* data, uint16_t* dataLength);
  int16_t GetByKey(Handle& h, uint16_t base, bool lock, bool wait, void* data, uint16_t* dataLength,
                   void* key, int8_t keyNumber);
  int16_t GetDirect(Handle& h, bool lock, bool wait, void* data, uint16_t* dataLength, void* key,
                    int8_t keyNumber);
  int16_t Insert(Handle& h, const void* data, uint16_t dataLength, void* key, int8_t keyNumber);
  int16_t Update(Handle& h, const void* data, uint16_t dataLength, void* key, int8_t keyNumber);
  int16_t Delete(Handle& h);
  int16_t SetOwner(Handle& h, const void* data, uint16_t dataLength, int8_t mode);
  int16_t ClearOwner(Handle& h);

  StoreCursor& CursorOf(Handle& h, int key);
  int16_t Deliver(Handle& h, std::string_view record, int key, void* data, uint16_t* dataLength,
                  void* keyBuffer);
  void Place(Handle& h, int key, uint32_t position, std::string_view collated, int live);
  int16_t LockRecord(Handle& h, uint32_t position, bool wait);
  void UnlockRecord(Handle& h);
  bool LockedByOther(Handle& h, uint32_t position);
  void CloseHandle(uint32_t id);
  void ResetAll();
  // Converts a file of the earlier layout when this engine has it to itself.
  void ConvertIfAlone(OpenFile& file, bool exclusive);
  int16_t BeginTransaction();
  // Commits (or rolls back) every file written since Begin.
  int16_t EndTransaction(bool commit);
  // Before a write: the file joins the active transaction.
  int16_t JoinTransaction(const Handle& h);
  // Every key's collating form of the record, into h.keyForms.
  void KeyForms(Handle& h, std::string_view record);
  // Before a read: the storage's snapshot, held unless this engine's own
  // transaction is active (its reads see its own writes).
  int16_t Reading();
  // Gives the snapshot back, when one is held.
  void Release();
  // Before a write outside a transaction, which reads the latest state.
  void Writing() {
    if (!inTransaction_) Release();
  }
  // Whether writes through the handle are refused (46): opened to read, or a
  // file this user may only read.
  bool ReadOnly(const Handle& h) const { return h.readOnly || files_.at(h.file).readOnlyStore; }
  // The timer's thread: gives the snapshot back once reads have paused for
  // kFreshMilliseconds, so a program waiting for a key pins nothing.
  void Watch();
  bool ValidKey(const Handle& h, int8_t k) const {
    return k >= 0 && static_cast<std::size_t>(k) < h.layout.keys.size();
  }

  std::mutex mutex_;
  RecordManagerOptions options_;
  std::unique_ptr<recman::Storage> storage_;
  recman::ServerStorage* server_ = nullptr;  // storage_, when the files are on a server
  ServerTrouble refused_;                    // why the last server asked for was not taken
  uint64_t id_ = 0;
  bool inTransaction_ = false;
  std::vector<FileId> written_;  // files written in the transaction, in order
  uint32_t nextHandle_ = 1;
  std::map<uint32_t, Handle> handles_;
  std::map<FileId, OpenFile> files_;
  // The read snapshot: held, held to EndSnapshot, and when reads last came.
  bool held_ = false;
  bool explicit_ = false;
  int64_t lastRead_ = 0;
  std::thread timer_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

int16_t Engine::Reading() {
  if (!inTransaction_ && !held_) {
    if (int16_t st = storage_->HoldSnapshot()) return st;
    held_ = true;
    if (!timer_.joinable()) timer_ = std::thread([this] { Watch(); });
    wake_.notify_all();
  }
  lastRead_ = recman::NowMilliseconds();
  return status::kSuccess;
}

void Engine::Release() {
  if (!held_) return;
  storage_->ReleaseSnapshot();
  held_ = false;
}

void Engine::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (!held_ || explicit_) {
      wake_.wait(lock);
      continue;
    }
    const int64_t due = lastRead_ + recman::kFreshMilliseconds;
    const int64_t now = recman::NowMilliseconds();
    if (now >= due) {
      Release();
      continue;
    }
    wake_.wait_for(lock, std::chrono::milliseconds(due - now));
  }
}

int16_t Engine::BeginSnapshot() {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (explicit_) return status::kTransactionActive;
  // The state the scope sees is the one at its first read, not an older one
  // a walk going on still holds.
  Release();
  explicit_ = true;
  return status::kSuccess;
}

int16_t Engine::EndSnapshot() {
  const std::lock_guard<std::mutex> guard(mutex_);
  if (!explicit_) return status::kNoTransaction;
  explicit_ = false;
  Release();
  return status::kSuccess;
}

int16_t Engine::Call(uint16_t operation, void* positionBlock, void* dataBuffer,
                     uint16_t* dataLength, void* keyBuffer, uint8_t keyLength, int8_t keyNumber) {
  const std::lock_guard<std::mutex> guard(mutex_);
  const uint16_t bias = operation / 100 * 100;
  const uint16_t base = operation % 100;
  if (bias != 0 && bias != op::kLockWait && bias != op::kLockNoWait)
    return status::kInvalidOperation;
  if (bias != 0 && !IsRecordRead(base)) return status::kInvalidOperation;
  uint16_t noLength = 0;
  if (dataLength == nullptr) dataLength = &noLength;
  if (dataBuffer == nullptr) *dataLength = 0;

  switch (base) {
    case op::kOpen:
      if (positionBlock == nullptr) return status::kInvalidOperation;
      return Open(positionBlock, dataBuffer, *dataLength, keyBuffer, keyLength, keyNumber);
    case op::kCreate:
      return Create(dataBuffer, *dataLength, keyBuffer, keyLength, keyNumber);
    case op::kReset:
      ResetAll();
      return status::kSuccess;
    case op::kBeginTransaction:
      return BeginTransaction();
    case op::kEndTransaction:
      return EndTransaction(true);
    case op::kAbortTransaction:
      return EndTransaction(false);
    default:
      break;
  }
  Handle* h = HandleOf(positionBlock);
  const bool lock = bias != 0, wait = bias == op::kLockWait;
  switch (base) {
    case op::kClose:
      if (!h) return status::kFileNotOpen;
      return Close(*h, positionBlock);
    case op::kInsert:
      if (!h) return status::kFileNotOpen;
      return Insert(*h, dataBuffer, *dataLength, keyBuffer, keyNumber);
    case op::kUpdate:
      if (!h) return status::kFileNotOpen;
      return Update(*h, dataBuffer, *dataLength, keyBuffer, keyNumber);
    case op::kDelete:
      if (!h) return status::kFileNotOpen;
      return Delete(*h);
    case op::kGetEqual:
    case op::kGetNext:
    case op::kGetPrevious:
    case op::kGetGreater:
    case op::kGetGreaterOrEqual:
    case op::kGetLess:
    case op::kGetLessOrEqual:
    case op::kGetFirst:
    case op::kGetLast:
      if (!h) return status::kFileNotOpen;
      return GetByKey(*h, base, lock, wait, dataBuffer, dataLength, keyBuffer, keyNumber);
    case op::kStat:
      if (!h) return status::kFileNotOpen;
      return Stat(*h, dataBuffer, dataLength);
    case op::kGetPosition:
      if (!h) return status::kFileNotOpen;
      if (!h->onRecord) return status::kInvalidPositioning;
      if (*dataLength < 4) return status::kDataBufferTooShort;
      WriteLe32(dataBuffer, h->position);
      *dataLength = 4;
      return status::kSuccess;
    case op::kGetDirect:
      if (!h) return status::kFileNotOpen;
      return GetDirect(*h, lock, wait, dataBuffer, dataLength, keyBuffer, keyNumber);
    case op::kUnlock:
      if (!h) return status::kFileNotOpen;
      UnlockRecord(*h);
      return status::kSuccess;
    case op::kSetOwner:
      if (!h) return status::kFileNotOpen;
      return SetOwner(*h, dataBuffer, *dataLength, keyNumber);
    case op::kClearOwner:
      if (!h) return status::kFileNotOpen;
      return ClearOwner(*h);
    default:
      return status::kInvalidOperation;
  }
}

int16_t Engine::UseDataServer(const DataServer& server) {
  const std::lock_guard<std::mutex> guard(mutex_);
  refused_ = {};
  if (server == options_.server) return server_ ? server_->Reach() : status::kSuccess;
  if (!handles_.empty() || inTransaction_) return status::kFileInUse;
  Release();
  files_.clear();  // none but those a transaction kept, and none is active
  if (server.connection.empty()) {
    storage_ = recman::NewLocalStorage();
    server_ = nullptr;
  } else {
    auto next = recman::NewServerStorage(server);
    if (int16_t st = next->Reach()) {
      refused_ = next->Trouble();  // why, for the message the caller gives
      return st;
    }
    server_ = next.get();
    storage_ = std::move(next);
  }
  options_.server = server;
  return status::kSuccess;
}

Handle* Engine::HandleOf(const void* positionBlock) {
  if (positionBlock == nullptr) return nullptr;
  BlockContent content;
  std::memcpy(&content, positionBlock, sizeof content);
  if (content.mark != kBlockMark || content.engine != id_) return nullptr;
  auto it = handles_.find(content.handle);
  return it == handles_.end() ? nullptr : &it->second;
}

int16_t Engine::Open(void* block, const void* data, uint16_t dataLength, const void* key,
                     uint8_t keyLength, int8_t mode) {
  if (mode != kModeNormal && mode != kModeReadOnly && mode != kModeExclusive)
    return status::kInvalidOperation;
  // A block that still names an open file of ours is reused: that file closes.
  if (Handle* old = HandleOf(block)) Close(*old, block);
  // Files made by others since the snapshot began are found.
  Release();
  const std::string path = PathOf(key, keyLength);
  if (path.empty()) return status::kFileNotFound;
  FileId fileId;
  if (int16_t st = storage_->Find(path, &fileId)) return st;
  OpenFile* file = nullptr;
  if (!fileId.empty()) {
    auto it = files_.find(fileId);
    if (it != files_.end()) file = &it->second;
  }
  const bool exclusive = mode == kModeExclusive;
  bool newFile = false;
  if (file) {
    // A file kept open for the transaction after its last handle closed is
    // nobody's alone any more: this process may open it again, though not
    // exclusively before the transaction's end.
    if ((file->exclusive && file->handles > 0) || exclusive) return status::kFileInUse;
  } else {
    std::unique_ptr<FileLocks> lock;
    if (int16_t st = storage_->OpenLocks(path, &fileId, &lock)) return st;
    switch (lock->LockOpen(exclusive)) {
      case FileLocks::Result::kTaken:
        break;
      case FileLocks::Result::kHeldByOther:
        return status::kFileInUse;
      case FileLocks::Result::kFailed:
        return status::kIoError;
    }
    file = &files_[fileId];
    file->lock = std::move(lock);
    newFile = true;
  }

  Handle h;
  h.readOnly = mode == kModeReadOnly;
  int16_t st = status::kSuccess;
  // A file this user may only read opens for reading whatever the mode:
  // writes through it then answer 46.
  if (newFile) {
    st = storage_->OpenStore(path, h.readOnly, &file->store, &file->readOnlyStore);
    if (st == status::kSuccess && !h.readOnly && !file->readOnlyStore)
      ConvertIfAlone(*file, exclusive);
  }
  if (st == status::kSuccess) {
    const auto owner = file->store->Owner();
    // A name longer than a name can be matches no seal.
    const auto name = recman::OwnerNameOf(data, dataLength);
    if (owner && (!name || !recman::OwnerNameMatches(*owner, *name))) st = status::kInvalidOwner;
  }
  if (st != status::kSuccess) {
    if (newFile) files_.erase(fileId);  // closes the lock file, dropping its lock
    return st;
  }
  file->handles += 1;
  file->exclusive = exclusive;
  h.store = file->store.get();
  h.layout = h.store->Layout();
  h.id = nextHandle_++;
  h.file = fileId;
  h.cursors.resize(h.layout.keys.size());
  const uint32_t id = h.id;
  handles_.emplace(id, std::move(h));
  BlockContent content{kBlockMark, id, id_};
  std::memset(block, 0, kPositionBlockSize);
  std::memcpy(block, &content, sizeof content);
  return status::kSuccess;
}

void Engine::ConvertIfAlone(OpenFile& file, bool exclusive) {
  if (!options_.convertEarlierFiles || file.store->Kind() != StoredLayout::kEarlier) return;
  // Only while no other process has the file open; otherwise it is read in
  // place, and converted at a later open.
  if (!exclusive && file.lock->LockOpen(true) != FileLocks::Result::kTaken) return;
  // A conversion that fails leaves the file as it was, read in place.
  file.store->ConvertLayout();
  if (!exclusive) file.lock->LockOpen(false);
}

int16_t Engine::Close(Handle& h, void* block) {
  CloseHandle(h.id);
  std::memset(block, 0, sizeof(BlockContent));
  return status::kSuccess;
}

void Engine::CloseHandle(uint32_t id) {
  auto it = handles_.find(id);
  if (it == handles_.end()) return;
  Handle& h = it->second;
  UnlockRecord(h);
  const FileId fileId = h.file;
  handles_.erase(it);
  auto f = files_.find(fileId);
  // A file written in the active transaction stays open until its end.
  if (f != files_.end() && --f->second.handles <= 0 && !f->second.inTransaction) files_.erase(f);
  if (files_.empty()) Release();
}

void Engine::ResetAll() {
  if (inTransaction_) EndTransaction(false);
  Release();
  explicit_ = false;
  while (!handles_.empty()) CloseHandle(handles_.begin()->first);
  files_.clear();
}

int16_t Engine::BeginTransaction() {
  if (inTransaction_) return status::kTransactionActive;
  // The transaction reads the latest state and its own writes.
  Release();
  inTransaction_ = true;
  return status::kSuccess;
}

int16_t Engine::JoinTransaction(const Handle& h) {
  if (!inTransaction_) return status::kSuccess;
  OpenFile& file = files_.at(h.file);
  if (file.inTransaction) return status::kSuccess;
  if (int16_t st = file.store->BeginWrite()) return st;
  file.inTransaction = true;
  written_.push_back(h.file);
  return status::kSuccess;
}

int16_t Engine::EndTransaction(bool commit) {
  if (!inTransaction_) return status::kNoTransaction;
  int16_t result = status::kSuccess;
  for (const FileId& id : written_) {
    OpenFile& file = files_.at(id);
    // After a failed commit the files not yet committed are rolled back.
    const int16_t st =
        commit && result == status::kSuccess ? file.store->Commit() : file.store->Rollback();
    if (result == status::kSuccess) result = st;
    file.inTransaction = false;
  }
  // What the storage began for the transaction (files created in it) ends too.
  const int16_t all =
      commit && result == status::kSuccess ? storage_->CommitAll() : storage_->RollbackAll();
  if (result == status::kSuccess) result = all;
  written_.clear();
  inTransaction_ = false;
  // Files closed while the transaction ran close now.
  for (auto it = files_.begin(); it != files_.end();)
    it = it->second.handles <= 0 ? files_.erase(it) : std::next(it);
  return result;
}

int16_t Engine::Create(const void* data, uint16_t dataLength, const void* key, uint8_t keyLength,
                       int8_t mode) {
  if (mode != 0 && mode != -1) return status::kInvalidOperation;
  const std::string_view buffer(static_cast<const char*>(data), data ? dataLength : 0);
  recman::ParsedLayout parsed = recman::ParseCreationLayout(buffer);
  if (parsed.status != status::kSuccess) return parsed.status;
  FileLayout layout = std::move(parsed.layout);
  // Counts belong to Stat; what Create was given is not kept.
  layout.records = 0;
  for (recman::KeyDef& key : layout.keys) key.distinct = 0;
  const std::string path = PathOf(key, keyLength);
  if (path.empty()) return status::kCreateIoError;
  Writing();
  // Inside a transaction the file is made in it (where the storage can: a
  // server's), so a transaction that does not end leaves no file behind.
  if (inTransaction_) {
    if (int16_t st = storage_->BeginAll()) return st;
  }
  return storage_->Create(path, layout, mode == -1,
                          [this](const FileId& id) { return files_.count(id) > 0; });
}

int16_t Engine::Stat(Handle& h, void* data, uint16_t* dataLength) {
  if (int16_t st = Reading()) return st;
  uint32_t records = 0;
  std::vector<uint32_t> distinct;
  if (int16_t st = h.store->Count(&records, &distinct)) return st;
  FileLayout counted = h.layout;
  counted.records = records;
  for (std::size_t k = 0; k < counted.keys.size(); ++k)
    counted.keys[k].distinct = k < distinct.size() ? distinct[k] : 0;
  const std::string out = recman::LayoutBytes(counted);
  const std::size_t n = std::min<std::size_t>(out.size(), *dataLength);
  if (n) std::memcpy(data, out.data(), n);
  *dataLength = static_cast<uint16_t>(n);
  return n < out.size() ? status::kDataBufferTooShort : status::kSuccess;
}

StoreCursor& Engine::CursorOf(Handle& h, int key) {
  auto& c = h.cursors[static_cast<std::size_t>(key)];
  if (!c) c = h.store->NewCursor(key);
  return *c;
}

void Engine::Place(Handle& h, int key, uint32_t position, std::string_view collated, int live) {
  h.placed = h.onRecord = true;
  h.key = key;
  h.position = position;
  h.collated.assign(collated);
  h.liveDirection = live;
}

int16_t Engine::Deliver(Handle& h, std::string_view record, int key, void* data,
                        uint16_t* dataLength, void* keyBuffer) {
  const std::size_t n = std::min<std::size_t>(record.size(), *dataLength);
  if (n) std::memcpy(data, record.data(), n);
  *dataLength = static_cast<uint16_t>(n);
  if (keyBuffer && record.size() >= h.layout.recordLength) {
    // The caller's key buffer has room for the whole key, as it must for
    // every keyed call.
    char* out = static_cast<char*>(keyBuffer);
    for (const recman::KeySegment& s : h.layout.keys[static_cast<std::size_t>(key)].segments) {
      std::memcpy(out, record.data() + s.offset, s.length);
      out += s.length;
    }
  }
  return n < record.size() ? status::kDataBufferTooShort : status::kSuccess;
}

int16_t Engine::GetByKey(Handle& h, uint16_t base, bool lock, bool wait, void* data,
                         uint16_t* dataLength, void* key, int8_t keyNumber) {
  if (!ValidKey(h, keyNumber)) return status::kInvalidKeyNumber;
  UnlockRecord(h);  // a single-record lock lasts until the next read
  if (int16_t st = Reading()) return st;
  const recman::KeyDef& keyDef = h.layout.keys[static_cast<std::size_t>(keyNumber)];
  StoreCursor& cursor = CursorOf(h, keyNumber);
  int16_t st = status::kSuccess;
  int direction = 1;
  auto seekByValue = [&](Seek how) {
    if (key == nullptr) return status::kInvalidKeyLength;
    recman::CollatingFormInto(h.layout, keyDef,
                              std::string_view(static_cast<const char*>(key), keyDef.length),
                              h.scratch);
    return cursor.Seek(how, h.scratch);
  };
  switch (base) {
    case op::kGetFirst:
      st = cursor.Seek(Seek::kFirst);
      break;
    case op::kGetLast:
      st = cursor.Seek(Seek::kLast);
      direction = -1;
      break;
    case op::kGetEqual:
      st = seekByValue(Seek::kEqual);
      if (st == status::kEndOfFile || (st == status::kSuccess && cursor.Collated() != h.scratch))
        st = status::kKeyNotFound;
      break;
    case op::kGetGreater:
      st = seekByValue(Seek::kGreater);
      break;
    case op::kGetGreaterOrEqual:
      st = seekByValue(Seek::kGreaterOrEqual);
      break;
    case op::kGetLess:
      st = seekByValue(Seek::kLess);
      direction = -1;
      break;
    case op::kGetLessOrEqual:
      st = seekByValue(Seek::kLessOrEqual);
      direction = -1;
      break;
    case op::kGetNext:
    case op::kGetPrevious: {
      direction = base == op::kGetNext ? 1 : -1;
      if (!h.placed) return status::kInvalidPositioning;
      if (keyNumber == h.key && h.liveDirection == direction && cursor.Live()) {
        st = cursor.Step();  // the walk goes on where it is
        break;
      }
      std::string_view from = h.collated;
      if (keyNumber != h.key) {
        // Same record, another key's order: find the record's place in it.
        if (!h.onRecord) return status::kInvalidPositioning;
        if (int16_t f = h.store->Fetch(h.position, &h.scratch2))
          return f == status::kInvalidRecordAddress ? status::kInvalidPositioning : f;
        recman::CollatingFormOfRecord(h.layout, keyDef, h.scratch2, h.scratch);
        from = h.scratch;
      }
      st = cursor.Seek(direction > 0 ? Seek::kAfter : Seek::kBefore, from, h.position);
      break;
    }
    default:
      return status::kInvalidOperation;
  }
  if (st != status::kSuccess) {
    h.liveDirection = 0;  // currency stays where it was
    return st;
  }
  const uint32_t position = cursor.Position();
  if (lock) {
    if (int16_t l = LockRecord(h, position, wait)) {
      h.liveDirection = 0;
      return l;
    }
    // The record as it is now that it is locked: the walk's copy may be older
    // than the last change its previous holder made.
    if (int16_t f = h.store->Fetch(position, &h.locked)) {
      UnlockRecord(h);
      h.liveDirection = 0;
      return f == status::kInvalidRecordAddress ? status::kConflict : f;
    }
    recman::CollatingFormOfRecord(h.layout, keyDef, h.locked, h.scratch);
    Place(h, keyNumber, position, h.scratch, 0);
    return Deliver(h, h.locked, keyNumber, data, dataLength, key);
  }
  Place(h, keyNumber, position, cursor.Collated(), direction);
  return Deliver(h, cursor.Data(), keyNumber, data, dataLength, key);
}

int16_t Engine::GetDirect(Handle& h, bool lock, bool wait, void* data, uint16_t* dataLength,
                          void* key, int8_t keyNumber) {
  if (*dataLength < 4) return status::kDataBufferTooShort;
  if (!ValidKey(h, keyNumber)) return status::kInvalidKeyNumber;
  UnlockRecord(h);
  const uint32_t position = ReadLe32(data);
  if (position == 0) return status::kInvalidRecordAddress;
  if (int16_t st = Reading()) return st;
  // Locked first, so the record read is the one the lock guards.
  if (lock) {
    if (int16_t l = LockRecord(h, position, wait)) return l;
  }
  std::string record;
  if (int16_t st = h.store->Fetch(position, &record)) {
    if (lock) UnlockRecord(h);
    return st;
  }
  recman::CollatingFormOfRecord(h.layout, h.layout.keys[static_cast<std::size_t>(keyNumber)],
                                record, h.scratch);
  Place(h, keyNumber, position, h.scratch, 0);
  return Deliver(h, record, keyNumber, data, dataLength, key);
}

void Engine::KeyForms(Handle& h, std::string_view record) {
  h.keyForms.resize(h.layout.keys.size());
  for (std::size_t k = 0; k < h.layout.keys.size(); ++k)
    recman::CollatingFormOfRecord(h.layout, h.layout.keys[k], record, h.keyForms[k]);
}

int16_t Engine::Insert(Handle& h, const void* data, uint16_t dataLength, void* key,
                       int8_t keyNumber) {
  if (ReadOnly(h)) return status::kAccessDenied;
  if (data == nullptr || dataLength != h.layout.recordLength) return status::kInvalidRecordLength;
  if (keyNumber >= 0 && !ValidKey(h, keyNumber)) return status::kInvalidKeyNumber;
  const std::string_view record(static_cast<const char*>(data), dataLength);
  KeyForms(h, record);
  uint32_t position = 0;
  h.liveDirection = 0;
  Writing();
  if (int16_t st = JoinTransaction(h)) return st;
  if (int16_t st = h.store->Insert(record, h.keyForms, &position)) return st;
  if (keyNumber >= 0) {
    Place(h, keyNumber, position, h.keyForms[static_cast<std::size_t>(keyNumber)], 0);
    if (key) {
      recman::KeyValueOf(h.layout.keys[static_cast<std::size_t>(keyNumber)], record, h.scratch2);
      std::memcpy(key, h.scratch2.data(), h.scratch2.size());
    }
  }
  return status::kSuccess;
}

int16_t Engine::Update(Handle& h, const void* data, uint16_t dataLength, void* key,
                       int8_t keyNumber) {
  if (ReadOnly(h)) return status::kAccessDenied;
  if (!h.onRecord) return status::kInvalidPositioning;
  if (data == nullptr || dataLength != h.layout.recordLength) return status::kInvalidRecordLength;
  const int k = ValidKey(h, keyNumber) ? keyNumber : h.key;
  if (LockedByOther(h, h.position)) return status::kRecordInUse;
  Writing();
  std::string old;
  if (int16_t st = h.store->Fetch(h.position, &old))
    return st == status::kInvalidRecordAddress ? status::kConflict : st;
  const std::string_view record(static_cast<const char*>(data), dataLength);
  KeyForms(h, record);
  for (std::size_t i = 0; i < h.layout.keys.size(); ++i) {
    if (h.layout.keys[i].modifiable) continue;
    recman::CollatingFormOfRecord(h.layout, h.layout.keys[i], old, h.scratch);
    if (h.scratch != h.keyForms[i]) return status::kKeyNotModifiable;
  }
  h.liveDirection = 0;
  if (int16_t st = JoinTransaction(h)) return st;
  if (int16_t st = h.store->Update(h.position, record, h.keyForms))
    return st == status::kInvalidRecordAddress ? status::kConflict : st;
  Place(h, k, h.position, h.keyForms[static_cast<std::size_t>(k)], 0);
  if (key) {
    recman::KeyValueOf(h.layout.keys[static_cast<std::size_t>(k)], record, h.scratch2);
    std::memcpy(key, h.scratch2.data(), h.scratch2.size());
  }
  return status::kSuccess;
}

int16_t Engine::Delete(Handle& h) {
  if (ReadOnly(h)) return status::kAccessDenied;
  if (!h.onRecord) return status::kInvalidPositioning;
  if (LockedByOther(h, h.position)) return status::kRecordInUse;
  h.liveDirection = 0;
  Writing();
  if (int16_t st = JoinTransaction(h)) return st;
  if (int16_t st = h.store->Delete(h.position))
    return st == status::kInvalidRecordAddress ? status::kConflict : st;
  if (h.lockedPosition == h.position) UnlockRecord(h);
  h.onRecord = false;  // the place stays for Next and Previous
  return status::kSuccess;
}

int16_t Engine::SetOwner(Handle& h, const void* data, uint16_t dataLength, int8_t mode) {
  if (mode != 0) return status::kInvalidOperation;  // only "owner needed for any access"
  if (ReadOnly(h)) return status::kAccessDenied;
  const auto name = recman::OwnerNameOf(data, dataLength);
  if (!name || name->empty()) return status::kInvalidOwner;
  const std::optional<recman::OwnerSeal> seal = recman::SealOwnerName(*name);
  if (!seal) return status::kIoError;
  Writing();
  if (int16_t st = JoinTransaction(h)) return st;
  return h.store->SetOwner(seal);
}

int16_t Engine::ClearOwner(Handle& h) {
  if (ReadOnly(h)) return status::kAccessDenied;
  Writing();
  if (int16_t st = JoinTransaction(h)) return st;
  return h.store->SetOwner(std::nullopt);
}

int16_t Engine::LockRecord(Handle& h, uint32_t position, bool wait) {
  OpenFile& file = files_.at(h.file);
  auto it = file.recordLocks.find(position);
  if (it != file.recordLocks.end()) {
    // Another handle of this process: waiting here would never end.
    if (it->second != h.id) return status::kRecordInUse;
  } else {
    switch (file.lock->LockRecord(position, wait)) {
      case FileLocks::Result::kTaken:
        break;
      case FileLocks::Result::kHeldByOther:
        return status::kRecordInUse;
      case FileLocks::Result::kFailed:
        return status::kIoError;
    }
    file.recordLocks[position] = h.id;
  }
  h.lockedPosition = position;
  return status::kSuccess;
}

void Engine::UnlockRecord(Handle& h) {
  if (!h.lockedPosition) return;
  OpenFile& file = files_.at(h.file);
  const uint32_t position = *h.lockedPosition;
  h.lockedPosition.reset();
  auto it = file.recordLocks.find(position);
  if (it != file.recordLocks.end() && it->second == h.id) {
    file.recordLocks.erase(it);
    file.lock->UnlockRecord(position);
  }
}

bool Engine::LockedByOther(Handle& h, uint32_t position) {
  OpenFile& file = files_.at(h.file);
  auto it = file.recordLocks.find(position);
  if (it != file.recordLocks.end()) return it->second != h.id;
  return file.lock->RecordHeldByOther(position);
}

}  // namespace

std::unique_ptr<RecordManager> NewRecordManager(const RecordManagerOptions& options) {
  return std::make_unique<Engine>(options);
}

}  // namespace vur

extern "C" int16_t BTRCALL(uint16_t operation, void* positionBlock, void* dataBuffer,
                           uint16_t* dataLength, void* keyBuffer, uint8_t keyLength,
                           int8_t keyNumber) {
  // The client library's own state: one engine per process, made on the
  // first call and living to the process end, as the record manager's client
  // keeps its open files per process. Only this entry point reaches it; code
  // of the suite holds a RecordManager& instead.
  static const std::unique_ptr<vur::RecordManager> engine = vur::NewRecordManager();
  return engine->Call(operation, positionBlock, dataBuffer, dataLength, keyBuffer, keyLength,
                      keyNumber);
}
