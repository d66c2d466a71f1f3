// The tool's side of the record manager: one data file open on the engine,
// creating a data file from its layout, and what the engine's open statuses
// mean to the user.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "apps/vurdata/dictionaries.h"
#include "apps/vurdata/file_layout.h"
#include "apps/vurdata/messages.h"
#include "recman/record_manager.h"

namespace vur::vurdata {

// Open modes (the key number of Open).
inline constexpr int8_t kOpenNormal = 0, kOpenReadOnly = -2, kOpenExclusive = -4;

// A data file open on the engine; closed when it goes out of scope.
class OpenedFile {
 public:
  explicit OpenedFile(RecordManager& engine) : engine_(engine) {}
  ~OpenedFile();
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  // The owner name is the files' password: passed on, never shown.
  int16_t Open(const std::string& hostPath, const std::string& ownerName, int8_t mode);
  int16_t Stat(std::string& buffer);
  // A read by key 0; `key` in: the value sought, out: the key read.
  int16_t Read(uint16_t operation, std::string& key, std::string& record);
  int16_t Insert(const std::string& record);
  int16_t Update(const std::string& record);
  int16_t Delete();
  // Seals the file with an owner name: opening it asks for the name from then on.
  int16_t SetOwner(const std::string& ownerName);
  // How the engine keeps the file's records; nullopt when it does not say.
  std::optional<StoredLayout> Layout() { return engine_.LayoutOf(block_.data()); }

 private:
  RecordManager& engine_;
  std::array<char, kPositionBlockSize> block_{};
  bool open_ = false;
  uint16_t keyLength_ = 255;
};

// Opens the file and checks that its layout holds every field of the
// dictionary, with key 0 as the dictionary has it. False with `error` set.
std::optional<Message> OpenAndCheck(OpenedFile& file, const std::string& hostPath,
                                    const std::string& ownerName, int8_t mode,
                                    const DataFileDictionary& dictionary,
                                    recman::FileLayout& layout);

// Creates an empty data file from a creation layout; fails (59) when
// the file exists, unless `replace` (then an existing file nobody has open
// is made anew, empty).
int16_t CreateDataFile(RecordManager& engine, const std::string& hostPath,
                       const std::string& layout, bool replace = false);

// The message for a status the engine gave while opening a data file.
Message OpenFailure(const std::string& hostPath, int16_t status);

// The record manager keeps at most this many bytes of an owner name.
inline constexpr std::size_t kOwnerNameLimit = 8;
// A longer owner name is refused, never cut: a cut name would open files
// set with another name that starts alike.
std::optional<Message> CheckOwnerName(const std::string& ownerName);

// Reads every record in key 0 order; `visit` returning false stops. Returns
// the status that ended the walk (9 at the end of the file, 0 when stopped);
// `lastGood` holds the last record read whole.
int16_t WalkFile(OpenedFile& file, const std::function<bool(const std::string&)>& visit,
                 std::string* lastGood = nullptr);
// The message for a walk that ended with another status than 9.
Message ReadStopped(const std::string& hostPath, const DataFileDictionary& dictionary,
                    int16_t status, const std::string& lastGood);
// The message for a record another program holds (84) or a file (85).
Message HeldByAnother(const Message& what, int16_t status);

}  // namespace vur::vurdata
