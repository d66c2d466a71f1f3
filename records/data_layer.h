// The layer over the record manager: the table of open data files, opening
// (and creating from the dictionary), lock options and the call core that
// every read goes through. The only code that calls the record manager.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/session.h"
#include "platform/services.h"
#include "recman/record_manager.h"

namespace vur {

// The layer's own statuses, beside the record manager's.
namespace layer_status {
inline constexpr int16_t kFileNotOpen = 3;
inline constexpr int16_t kAlreadyOpen = 1002;
inline constexpr int16_t kTableFull = 1003;
inline constexpr int16_t kNoSuchKey = 1004;
// OpenDataFile: the owner name setting is longer than the record manager's
// 8 bytes (it is never cut to fit; the open fails with this status shown).
inline constexpr int16_t kOwnerNameTooLong = 1005;
}  // namespace layer_status

inline constexpr int16_t kDataFileSlots = 40;
inline constexpr std::size_t kDataBufferSize = 1536;
inline constexpr std::size_t kKeyBufferSize = 256;
inline constexpr std::size_t kMaxKeyLength = 255;
inline constexpr std::size_t kMaxFilePath = 255;
inline constexpr std::size_t kMaxOwnerName = 8;

struct FileSlot {
  int16_t fileId = 0;  // 0 = free
  std::array<uint8_t, kPositionBlockSize> positionBlock{};
  // The caller's record area; must hold kDataBufferSize bytes (or at least
  // the record length) while the file is open.
  uint8_t* recordBuffer = nullptr;
  int32_t recordLength = 0;
  // -(k+1): a range set on key k whose first record is not read yet.
  int16_t keyNumber = 0;
  std::string keyValue;
  // 0 no lock, 1 lock and wait out kRecordInUse / kFileInUse, 2 lock and report
  int16_t lockMode = 0;
  std::string rangeLow;
  std::string rangeHigh;
  // The record length and every key's length, as the file's Stat gave them
  // once it was open: they cannot change while it stays open, and asking
  // again would cost a count of the file (a round trip on a server).
  bool layoutKnown = false;
  int16_t layoutRecordLength = 0;
  std::vector<int16_t> keyLengths;
};

struct DataFileTable {
  std::array<FileSlot, kDataFileSlots> slots{};  // slot n is Slots[n - 1]
  std::array<uint8_t, kPositionBlockSize> scratchPositionBlock{};
};

// The layer's state for one run, and the hooks the module hands down for what
// lies above it (message boxes, keyboard, the end of the process).
struct DataLayer {
  RecordManager& recman;
  Clock& clock;
  const Session& session;

  // Comes into existence on the first OpenDataFile or ResetDataFiles.
  std::optional<DataFileTable> table{};
  // Pairs of bytes (slot number, saved lock mode).
  std::string LockModeStack{};
  // The owner name the data files are opened with (a setting). Never shown
  // or logged.
  std::string ownerName{};
  // Where the data files are: read from the installation's settings when the
  // first file of the run opens. Messages name its host, nothing else of it.
  DataServer server{};

  std::function<void(int16_t row, const std::string& text)> showMessage{};
  std::function<void()> removeMessage{};
  std::function<void()> beep{};
  std::function<void()> discardTypedKeys{};
  std::function<void()> waitForKey{};
  std::function<void()> closeOrdinaryFiles{};
  // Ends the program with exit code 0. When it returns (tests), OpenDataFile
  // returns the failure status with the slot freed.
  std::function<void()> endProcess{};
};

// The data files' owner name: Orvo.ini [Dades] Propietari in the root folder
// (a suite folder with its trailing separator). A secret: never show or log it.
std::string DataOwnerName(const std::string& rootFolder);

// Where the installation keeps its data files: on a database server when
// Orvo.ini [Dades] Servidor holds a connection setting (a libpq connection
// string or URI, never a password), in the installation's schema there
// ([Dades] Esquema, or one named after the root folder when that is empty);
// otherwise (empty or absent) the files under the root folder, and the
// result is empty.
DataServer DataServerSetting(const std::string& rootFolder);

// The slot holding fileId; if none, minus the highest-numbered free slot; 0
// when every slot is in use.
// What the data server answered, in the language, for a status the record
// manager gave with that trouble (91 and the server's refusals; 12, 25 or 46
// at a file's making: the installation's schema missing, or a right): the
// host, database, user and schema named, never the password. Empty for any
// other status or cause.
std::string ServerTroubleText(const ServerTrouble& trouble, int16_t status, Language language);

// The refusal of a password in Orvo.ini [Dades] Servidor, pointing to the
// user's password file; the password itself is never shown.
std::string ServerPasswordText(Language language);

// A data file's name as messages give it: the name as opened, or on a
// server the installation's schema and the name under the installation
// ("vur_adv.DADES/FinquesH").
std::string DataFileShownName(const DataLayer& layer, const std::string& fileName);

int16_t FindFileSlot(DataLayer& layer, int16_t fileId);

// Opens (creating it from its dictionary when missing) the data file and binds
// it to fileId. A file held exclusively by another user is waited for, with
// the lock message shown after the first wait. A file that can be neither
// opened nor created ends the program with a message. recordBuffer must hold
// kDataBufferSize bytes.
int16_t OpenDataFile(DataLayer& layer, int16_t fileId, const std::string& fileName,
                     uint8_t* recordBuffer);

// Closes every record-manager file of the run; on success empties all slots.
int16_t ResetDataFiles(DataLayer& layer);

// The record length and the length of key keyNumber (0 when the file has no
// such key or is not open).
void ReadKeyInfo(DataLayer& layer, int16_t fileId, int16_t keyNumber, int16_t& keyLength,
                 int16_t& recordLength);

// Applies the letters D, A, B, + and - in turn. kFileNotOpen when the file is
// not open, otherwise kSuccess.
int16_t SetLockOptions(DataLayer& layer, int16_t fileId, std::string_view options);

// The call core for reads: lock bias, lock waits and the lock message, the
// record copied into the caller's buffer and the key value carried over.
int16_t RunFileOperation(DataLayer& layer, int16_t slot, int16_t operation);

// The slot's fields by slot number (1 to 40), or null when the table does not
// exist or the number is out of range.
FileSlot* SlotAt(DataLayer& layer, int16_t slot);
// The slot holding an open fileId, or null.
FileSlot* OpenSlot(DataLayer& layer, int16_t fileId);

// The record manager's Stat buffer for an open slot (zero-filled first, so a
// failed Stat reads as a file without keys).
std::array<uint8_t, kDataBufferSize> StatBuffer(DataLayer& layer, FileSlot& slot);

}  // namespace vur
