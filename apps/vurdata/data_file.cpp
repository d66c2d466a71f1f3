/*
 * Wraps the record manager for one data file at a time and turns its statuses into messages. An
 * OpenedFile keeps the position block that every engine call on that file passes, so a file must
 * be opened through it before Stat, Read, Insert, Update, Delete or SetOwner, and it is closed
 * only if Open succeeded. OpenAndCheck runs open, stat, layout parse and field check in that
 * order. WalkFile drives Read from the first record to the last in key 0 order, and ReadStopped
 * turns the status that ended the walk into a message.
 */
#include "apps/vurdata/data_file.h"

#include <algorithm>
#include <cstdio>

#include "apps/vurdata/fields.h"

namespace vur::vurdata {
namespace {

// Every Stat and Read hands the engine a buffer this long, then trims it to the length the engine
// reports.
constexpr std::size_t kBufferSize = 1536;  // the largest record the suite's layer moves

// The file's layout must hold every field this tool reads or writes, with
// key 0 as the dictionary has it.
std::optional<Message> CheckLayout(const recman::FileLayout& layout,
                                   const DataFileDictionary& dictionary,
                                   const std::string& hostPath) {
  // A field at offset 10 with length 30 needs records of at least 40 bytes.
  for (const RecordField& f : dictionary.fields)
    if (f.offset + f.length > layout.recordLength)
      return Say(Msg::kRecordsTooShortForField,
                 {hostPath, std::to_string(layout.recordLength), std::string(f.name)});
  // keys[0] is looked at only when the layout has a key, by short-circuit; a file with no keys
  // fails here too.
  if (layout.keys.empty() || layout.keys[0].length != KeyLength(dictionary, 0))
    return Say(Msg::kKeyZeroNotCode,
               {hostPath, std::to_string(KeyLength(dictionary, 0)), std::string(dictionary.name)});
  return std::nullopt;
}

}  // namespace

// Each step returns at its first failure. A file that opened stays open even when a later step
// fails, and the destructor closes it. `layout` is set before the check, so the caller has it even
// when the check fails.
std::optional<Message> OpenAndCheck(OpenedFile& file, const std::string& hostPath,
                                    const std::string& ownerName, int8_t mode,
                                    const DataFileDictionary& dictionary,
                                    recman::FileLayout& layout) {
  if (int16_t s = file.Open(hostPath, ownerName, mode)) return OpenFailure(hostPath, s);
  std::string buffer;
  if (int16_t s = file.Stat(buffer))
    return Say(Msg::kCannotDescribe, {hostPath, std::to_string(s)});
  recman::ParsedLayout parsed = recman::ParseCreationLayout(buffer);
  if (parsed.status != status::kSuccess) return Say(Msg::kDescriptionCutShort, {hostPath});
  layout = std::move(parsed.layout);
  return CheckLayout(layout, dictionary, hostPath);
}

// The close status is ignored: a destructor has no way to report it.
OpenedFile::~OpenedFile() {
  if (!open_) return;
  uint16_t length = 0;
  engine_.Call(op::kClose, block_.data(), nullptr, &length, nullptr, 0, 0);
}

// Owner and path are passed NUL-terminated; the length passed with the owner counts its NUL, while
// the path's count leaves it out. A path of 10 characters gives a size of 11 and a count of 10.
int16_t OpenedFile::Open(const std::string& hostPath, const std::string& ownerName, int8_t mode) {
  std::string owner = ownerName + '\0';
  std::string path = hostPath + '\0';
  // Capping the path plus its NUL at 256 keeps the count at 255 or less, so the uint8_t cast
  // cannot wrap.
  if (path.size() > 256) return status::kFileNotFound;
  uint16_t length = static_cast<uint16_t>(owner.size());
  int16_t s = engine_.Call(op::kOpen, block_.data(), owner.data(), &length, path.data(),
                           static_cast<uint8_t>(path.size() - 1), mode);
  open_ = s == status::kSuccess;
  return s;
}

// The key buffer is 256 spaces, of which 255 are offered. Taking the smaller of the reported
// length and the buffer size means a length reported too large never grows the buffer.
int16_t OpenedFile::Stat(std::string& buffer) {
  buffer.assign(kBufferSize, '\0');
  std::string key(256, ' ');
  uint16_t length = static_cast<uint16_t>(buffer.size());
  int16_t s = engine_.Call(op::kStat, block_.data(), buffer.data(), &length, key.data(), 255, 0);
  buffer.resize(std::min<std::size_t>(length, buffer.size()));
  return s;
}

// The caller's key is padded with NULs to 256 bytes. Only key.size() bytes are copied back, so the
// size of the key passed in sets the size of the key returned: a 3-byte key gets the first 3 bytes
// read. On failure `key` is left unchanged, but `record` is still trimmed.
int16_t OpenedFile::Read(uint16_t operation, std::string& key, std::string& record) {
  std::string keyBuffer = key;
  keyBuffer.resize(256, '\0');
  record.assign(kBufferSize, '\0');
  uint16_t length = static_cast<uint16_t>(record.size());
  int16_t s = engine_.Call(operation, block_.data(), record.data(), &length, keyBuffer.data(),
                           static_cast<uint8_t>(keyLength_), 0);
  record.resize(std::min<std::size_t>(length, record.size()));
  if (s == status::kSuccess) key = keyBuffer.substr(0, key.size());
  return s;
}

// The copy gives the engine a writable buffer, since `record` is const. The 256-byte key buffer is
// scratch space.
int16_t OpenedFile::Insert(const std::string& record) {
  std::string data = record;
  std::string key(256, '\0');
  uint16_t length = static_cast<uint16_t>(data.size());
  return engine_.Call(op::kInsert, block_.data(), data.data(), &length, key.data(),
                      static_cast<uint8_t>(keyLength_), 0);
}

int16_t OpenedFile::Update(const std::string& record) {
  std::string data = record;
  std::string key(256, '\0');
  uint16_t length = static_cast<uint16_t>(data.size());
  return engine_.Call(op::kUpdate, block_.data(), data.data(), &length, key.data(),
                      static_cast<uint8_t>(keyLength_), 0);
}

// No record bytes are passed, so which record is removed depends on where earlier calls left the
// position block.
int16_t OpenedFile::Delete() {
  uint16_t length = 0;
  std::string key(256, '\0');
  return engine_.Call(op::kDelete, block_.data(), nullptr, &length, key.data(),
                      static_cast<uint8_t>(keyLength_), 0);
}

int16_t OpenedFile::SetOwner(const std::string& ownerName) {
  std::string owner = ownerName + '\0';
  uint16_t length = static_cast<uint16_t>(owner.size());
  std::string key(256, '\0');
  return engine_.Call(op::kSetOwner, block_.data(), owner.data(), &length, key.data(), 0, 0);
}

// Uses a fresh zeroed block that belongs to no OpenedFile. The layout is padded with spaces to the
// full buffer size. A path too long to fit gives the create I/O status without calling the engine.
// The last argument is 0 when `replace` is set and -1 otherwise.
int16_t CreateDataFile(RecordManager& engine, const std::string& hostPath,
                       const std::string& layout, bool replace) {
  std::array<char, kPositionBlockSize> block{};
  std::string data = layout;
  data.resize(kBufferSize, ' ');
  std::string path = hostPath + '\0';
  if (path.size() > 256) return status::kCreateIoError;
  uint16_t length = static_cast<uint16_t>(data.size());
  return engine.Call(op::kCreate, block.data(), data.data(), &length, path.data(),
                     static_cast<uint8_t>(path.size() - 1), replace ? 0 : -1);
}

Message OpenFailure(const std::string& hostPath, int16_t s) {
  switch (s) {
    case status::kFileNotFound:
      return Say(Msg::kDataFileMissing, {hostPath});
    case status::kFileInUse:
      return Say(Msg::kFileHeldAtOpen, {hostPath});
    case status::kInvalidOwner:
      return Say(Msg::kWrongOwnerName, {hostPath});
    case status::kNotARecordManagerFile:
      return Say(Msg::kNotADataFile, {hostPath});
    case status::kAccessDenied:
      return Say(Msg::kAccessDenied, {hostPath});
    case status::kIoError:
      return Say(Msg::kOpenIoError, {hostPath});
    default:
      // Any status not listed keeps its number in the message.
      return Say(Msg::kCannotOpen, {hostPath, std::to_string(s)});
  }
}

std::optional<Message> CheckOwnerName(const std::string& ownerName) {
  // A name of exactly kOwnerNameLimit bytes passes; one byte more is refused.
  if (ownerName.size() <= kOwnerNameLimit) return std::nullopt;
  return Say(Msg::kOwnerNameTooLong, {std::to_string(kOwnerNameLimit)});
}

int16_t WalkFile(OpenedFile& file, const std::function<bool(const std::string&)>& visit,
                 std::string* lastGood) {
  // The key starts as 255 NULs, so each Read copies back up to 255 bytes of the key it read.
  std::string key(255, '\0'), record;
  // Cleared first, so an empty `lastGood` after the walk means no record was read.
  if (lastGood) lastGood->clear();
  int16_t s = file.Read(op::kGetFirst, key, record);
  while (s == status::kSuccess) {
    // Stored before `visit` runs, so a record that visit stops on still counts as read whole.
    if (lastGood) *lastGood = record;
    if (!visit(record)) return status::kSuccess;
    s = file.Read(op::kGetNext, key, record);
  }
  return s;
}

Message ReadStopped(const std::string& hostPath, const DataFileDictionary& dictionary, int16_t s,
                    const std::string& lastGood) {
  const std::string code = std::to_string(s);
  // With no record read, the message names the file only; otherwise it names the last good record,
  // after which reading failed.
  if (lastGood.empty()) return Say(Msg::kFirstRecordUnreadable, {hostPath, code});
  return Say(Msg::kRecordAfterUnreadable, {hostPath, code}, {RecordName(dictionary, lastGood)});
}

Message HeldByAnother(const Message& what, int16_t s) {
  // Only kFileInUse gives the message for a held file; every other status gives the message for a
  // held record.
  return Say(s == status::kFileInUse ? Msg::kFileHeld : Msg::kRecordHeld, {std::to_string(s)},
             {what});
}

}  // namespace vur::vurdata
