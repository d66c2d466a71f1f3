/*
 * Navigates the open-file slots by key. It sets a key range and steps through it, finds a record
 * by key, skips records, reads or jumps to a stored position, and turns a key value into its
 * collating form. Most reads go through RunFileOperation, which sends the slot's keyValue and
 * keyNumber and writes the returned key back into keyValue. Each call therefore leaves the slot
 * positioned for the next. Key lengths come from ReadKeyInfo's cached layout, and a key whose
 * length is 0 is refused as kNoSuchKey.
 */
#include "records/key_navigation.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "recman/file_layout.h"
#include "recman/little_endian.h"

namespace vur {
namespace {

// Key values compare as unsigned bytes; std::string_view does exactly that
// (a prefix is smaller).
bool KeyLess(std::string_view a, std::string_view b) {
  return a.compare(b) < 0;
}

// Cuts or pads the value to exactly the key length: zero-byte padding makes a low bound, 0xff
// padding a high one. Example: "AB" at length 4 with 0xff gives "AB" followed by two 0xff bytes.
std::string FitKey(std::string_view value, std::size_t length, char padding) {
  std::string key(value.substr(0, length));
  key.resize(length, padding);
  return key;
}

std::size_t KeyLengthOf(DataLayer& layer, int16_t fileId, int16_t keyNumber) {
  int16_t keyLength = 0, recordLength = 0;
  ReadKeyInfo(layer, fileId, keyNumber, keyLength, recordLength);
  return std::size_t(std::clamp<int16_t>(keyLength, 0, kMaxKeyLength));
}

int16_t SlotNumberOf(DataLayer& layer, int16_t fileId) {
  if (fileId == 0) return 0;
  const int16_t slot = FindFileSlot(layer, fileId);
  // 0 stands for a file that is not open; SlotAt then returns null.
  return slot > 0 ? slot : 0;
}

// The key returned in a work buffer, up to its first NUL and no longer than
// the key value it replaces.
void TakeReturnedKey(FileSlot& slot, const std::array<uint8_t, kKeyBufferSize>& key) {
  const char* text = reinterpret_cast<const char*>(key.data());
  const std::size_t length = strnlen(text, kKeyBufferSize);
  // The new value is never longer than the old one, so the key length set at open or lookup stays
  // an upper bound.
  slot.keyValue = std::string(text, std::min(length, slot.keyValue.size()));
}

int16_t ReadOk(int16_t status) {
  // For reads, a too-short data buffer counts as success.
  return status == status::kDataBufferTooShort ? 0 : status;
}

}  // namespace

int16_t SetKeyRange(DataLayer& layer, int16_t fileId, int16_t keyNumber, std::string_view low,
                    std::string_view high) {
  FileSlot* slot = OpenSlot(layer, fileId);
  if (!slot) return layer_status::kFileNotOpen;
  const std::size_t length = KeyLengthOf(layer, fileId, keyNumber);
  if (length == 0) return layer_status::kNoSuchKey;
  // Stores -(k+1) so that key 0 can also mark a pending range; NextInRange turns it back into k on
  // its first call.
  slot->keyNumber = int16_t(-keyNumber - 1);
  slot->rangeLow = FitKey(low, length, '\0');
  slot->rangeHigh = FitKey(high, length, '\xff');
  return 0;
}

int16_t NextInRange(DataLayer& layer, int16_t fileId) {
  const int16_t slotNumber = SlotNumberOf(layer, fileId);
  FileSlot* slot = SlotAt(layer, slotNumber);
  if (!slot) return layer_status::kFileNotOpen;
  // A high bound below the low one walks the range backwards; equal bounds walk forwards.
  const bool forwards = !KeyLess(slot->rangeHigh, slot->rangeLow);
  int16_t operation;
  if (slot->keyNumber < 0) {
    slot->keyNumber = int16_t(-slot->keyNumber - 1);
    // The first call starts from the low bound, using greater-or-equal forwards and less-or-equal
    // backwards.
    slot->keyValue = slot->rangeLow;
    operation = forwards ? op::kGetGreaterOrEqual : op::kGetLessOrEqual;
  } else {
    operation = forwards ? op::kGetNext : op::kGetPrevious;
  }
  int16_t status = ReadOk(RunFileOperation(layer, slotNumber, operation));
  // Moving past the high bound ends the range as kEndOfFile. Any non-zero status clears both
  // bounds and resets keyNumber to 0.
  if (forwards ? KeyLess(slot->rangeHigh, slot->keyValue)
               : KeyLess(slot->keyValue, slot->rangeHigh))
    status = status::kEndOfFile;
  if (status != 0) {
    slot->keyNumber = 0;
    slot->rangeLow.clear();
    slot->rangeHigh.clear();
  }
  return status;
}

int16_t FindByKey(DataLayer& layer, int16_t fileId, int16_t keyNumber, std::string_view keyValue,
                  int16_t direction) {
  const int16_t slotNumber = SlotNumberOf(layer, fileId);
  FileSlot* slot = SlotAt(layer, slotNumber);
  if (!slot) return layer_status::kFileNotOpen;
  const std::size_t length = KeyLengthOf(layer, fileId, keyNumber);
  if (length == 0) return layer_status::kNoSuchKey;
  slot->keyNumber = keyNumber;
  // The value is padded with zero bytes to the key length.
  slot->keyValue = FitKey(keyValue, length, '\0');
  const int16_t operation = direction < 0   ? op::kGetLessOrEqual
                            : direction > 0 ? op::kGetGreaterOrEqual
                                            : op::kGetEqual;
  return ReadOk(RunFileOperation(layer, slotNumber, operation));
}

int16_t SkipRecords(DataLayer& layer, int16_t fileId, int32_t count) {
  const int16_t slotNumber = SlotNumberOf(layer, fileId);
  FileSlot* slot = SlotAt(layer, slotNumber);
  if (!slot) return layer_status::kFileNotOpen;
  const uint16_t operation = count < 0 ? op::kGetPrevious : op::kGetNext;
  // A negative count steps backwards by its magnitude, widened so that negating the smallest int32
  // fits.
  int64_t steps = count < 0 ? -int64_t(count) : int64_t(count);
  int16_t status = 0;
  // The steps before the last need no record: they run straight on the
  // record manager, without lock or copy.
  std::array<uint8_t, kKeyBufferSize> key{};
  while (steps > 1 && status == 0) {
    std::array<uint8_t, kDataBufferSize> data{};
    uint16_t dataLength = uint16_t(kDataBufferSize);
    // Each raw step sends the key buffer's text up to its first zero byte and updates keyValue
    // from what comes back.
    const std::size_t keyLength = strnlen(reinterpret_cast<const char*>(key.data()), kMaxKeyLength);
    status = layer.recman.Call(operation, slot->positionBlock.data(), data.data(), &dataLength,
                               key.data(), uint8_t(keyLength), int8_t(slot->keyNumber));
    TakeReturnedKey(*slot, key);
    status = ReadOk(status);
    --steps;
  }
  // A count of 0 does nothing and returns 0. A count of 3 makes two raw steps, then one full read
  // through RunFileOperation.
  if (steps == 0 || status != 0) return status;
  return ReadOk(RunFileOperation(layer, slotNumber, int16_t(operation)));
}

int32_t RecordPosition(DataLayer& layer, int16_t fileId, int32_t position) {
  FileSlot* slot = OpenSlot(layer, fileId);
  // With no open file, asking for position 0 gives 0 rather than an error.
  if (!slot) return position == 0 ? 0 : layer_status::kFileNotOpen;
  std::array<uint8_t, kDataBufferSize> data;
  data.fill(' ');
  uint16_t dataLength = uint16_t(kDataBufferSize);
  std::array<uint8_t, kKeyBufferSize> key{};
  // Position 0 asks for the current position; a failed call reads as 0.
  if (position == 0) {
    std::memset(data.data(), 0, 4);
    const int16_t status = layer.recman.Call(op::kGetPosition, slot->positionBlock.data(),
                                             data.data(), &dataLength, key.data(), 0, 0);
    if (status != 0) return 0;
    return int32_t(ReadLe32(data.data()));
  }
  const uint32_t where = uint32_t(position);
  // Any other value is a position to jump to, sent little-endian in the first four bytes.
  WriteLe32(data.data(), where);
  int16_t status = layer.recman.Call(op::kGetDirect, slot->positionBlock.data(), data.data(),
                                     &dataLength, key.data(), 0, int8_t(slot->keyNumber));
  TakeReturnedKey(*slot, key);
  status = ReadOk(status);
  // On success, the record is copied to the caller's buffer, up to the smaller of the record
  // length and the returned length.
  if (status == 0 && slot->recordBuffer) {
    const std::size_t record = slot->recordLength > 0 ? std::size_t(slot->recordLength) : 0;
    std::memcpy(slot->recordBuffer, data.data(),
                std::min({record, std::size_t(dataLength), kDataBufferSize}));
  }
  return status;
}

std::string KeyCollationForm(DataLayer& layer, std::string_view keyValue, int16_t fileId) {
  FileSlot* slot = OpenSlot(layer, fileId);
  if (!slot) return std::string(keyValue);
  // Takes a fresh Stat on every call rather than the cached lengths, because the collating rules
  // need the whole layout.
  const auto stat = StatBuffer(layer, *slot);
  const recman::ParsedLayout parsed = recman::ParseCreationLayout(
      std::string_view(reinterpret_cast<const char*>(stat.data()), stat.size()));
  // A file whose layout cannot be read has no collating rules to apply.
  if (parsed.status != 0 || slot->keyNumber < 0 ||
      std::size_t(slot->keyNumber) >= parsed.layout.keys.size())
    return std::string(keyValue);
  // Reached only when the layout parsed and keyNumber indexes one of its keys. Otherwise, a
  // pending range included, the value comes back unchanged.
  return recman::CollatingForm(parsed.layout, parsed.layout.keys[std::size_t(slot->keyNumber)],
                               keyValue);
}

std::string CurrentKeyCollationForm(DataLayer& layer, int16_t fileId) {
  FileSlot* slot = OpenSlot(layer, fileId);
  if (!slot) return {};
  // Uses the slot's current key value; a file that is not open gives an empty string.
  return KeyCollationForm(layer, slot->keyValue, fileId);
}

}  // namespace vur
