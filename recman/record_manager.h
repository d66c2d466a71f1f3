// The record manager: keyed record files reached through one call with the
// classic shape (operation, position block, data buffer and length, key
// buffer and length, key number) returning a 16-bit status.
#pragma once

#include <cstdint>
#include <memory>

namespace vur {

// Operation codes.
namespace op {
inline constexpr uint16_t kOpen = 0, kClose = 1, kInsert = 2, kUpdate = 3, kDelete = 4,
                          kGetEqual = 5, kGetNext = 6, kGetPrevious = 7, kGetGreater = 8,
                          kGetGreaterOrEqual = 9, kGetLess = 10, kGetLessOrEqual = 11,
                          kGetFirst = 12, kGetLast = 13, kCreate = 14, kStat = 15,
                          kGetPosition = 22, kGetDirect = 23, kUnlock = 27, kReset = 28,
                          kSetOwner = 29, kClearOwner = 30;
// Added to a read: single-record lock, waiting / not waiting.
inline constexpr uint16_t kLockWait = 100, kLockNoWait = 200;
}  // namespace op

// Statuses.
namespace status {
inline constexpr int16_t kSuccess = 0, kInvalidOperation = 1, kIoError = 2, kFileNotOpen = 3,
                         kKeyNotFound = 4, kDuplicateKey = 5, kInvalidKeyNumber = 6,
                         kInvalidPositioning = 8, kEndOfFile = 9, kFileNotFound = 12,
                         kDataBufferTooShort = 22, kCreateIoError = 25, kInvalidKeyPosition = 27,
                         kInvalidRecordLength = 28, kInvalidKeyLength = 29,
                         kNotARecordManagerFile = 30, kInvalidRecordAddress = 43,
                         kAccessDenied = 46, kInvalidOwner = 51, kFileExists = 59,
                         kRecordInUse = 84, kFileInUse = 85;
// Update: a key without the modifiable flag would change.
inline constexpr int16_t kKeyNotModifiable = 10;
// Update/Delete: the current record was deleted by another user since it was read.
inline constexpr int16_t kConflict = 80;
}  // namespace status

inline constexpr std::size_t kPositionBlockSize = 128;

// Buffers: the position block is kPositionBlockSize bytes and names the open
// file to the engine. A key buffer passed to a keyed call must have room for
// the key's full length whatever keyLength says (key values are read and
// returned whole, as the data layer's 256-byte key buffer always allows).
// Get operations return the whole record and set *dataLength to the bytes
// copied (status 22 when the buffer was shorter than the record).
class RecordManager {
 public:
  virtual ~RecordManager() = default;
  virtual int16_t Call(uint16_t operation, void* positionBlock, void* dataBuffer,
                       uint16_t* dataLength, void* keyBuffer, uint8_t keyLength,
                       int8_t keyNumber) = 0;
};

// A new engine on SQLite with its own open files, cursors and locks.
std::unique_ptr<RecordManager> NewRecordManager();

}  // namespace vur

// The classic C entry point, over one engine per process (the record
// manager's own client state, like any client library).
extern "C" int16_t BTRCALL(uint16_t operation, void* positionBlock, void* dataBuffer,
                           uint16_t* dataLength, void* keyBuffer, uint8_t keyLength,
                           int8_t keyNumber);
