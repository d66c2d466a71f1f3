#include "apps/vurdata/data_file.h"

#include <algorithm>
#include <cstdio>

namespace vur::vurdata {
namespace {

constexpr std::size_t kBufferSize = 1536;  // the largest record the suite's layer moves

// The file's layout must hold every field this tool reads or writes, with
// key 0 as the dictionary has it.
bool CheckLayout(const FileStat& stat, const DataFileDictionary& dictionary,
                 const std::string& hostPath, std::string& error) {
  for (const RecordField& f : dictionary.fields) {
    if (f.offset + f.length > stat.recordLength) {
      error = hostPath + ": records are " + std::to_string(stat.recordLength) +
              " bytes, too short for the field " + std::string(f.name);
      return false;
    }
  }
  uint16_t key0 = 0;
  for (const SegmentStat& s : stat.segments)
    if (s.keyNumber == 0) key0 += s.length;
  if (stat.keys == 0 || key0 != KeyLength(dictionary, 0)) {
    error = hostPath + ": key 0 is not the " + std::to_string(KeyLength(dictionary, 0)) +
            "-byte code of " + std::string(dictionary.name);
    return false;
  }
  return true;
}

}  // namespace

bool OpenAndCheck(OpenedFile& file, const std::string& hostPath, const std::string& ownerName,
                  int8_t mode, const DataFileDictionary& dictionary, FileStat& stat,
                  std::string& error) {
  if (int16_t s = file.Open(hostPath, ownerName, mode)) {
    error = OpenFailure(hostPath, s);
    return false;
  }
  std::string buffer;
  if (int16_t s = file.Stat(buffer)) {
    error = hostPath + ": the record manager cannot describe the file (" + StatusText(s) + ")";
    return false;
  }
  if (!ParseFileStat(buffer, stat)) {
    error = hostPath + ": the record manager gave a description cut short";
    return false;
  }
  return CheckLayout(stat, dictionary, hostPath, error);
}

OpenedFile::~OpenedFile() {
  if (!open_) return;
  uint16_t length = 0;
  engine_.Call(op::kClose, block_.data(), nullptr, &length, nullptr, 0, 0);
}

int16_t OpenedFile::Open(const std::string& hostPath, const std::string& ownerName, int8_t mode) {
  std::string owner = ownerName + '\0';
  std::string path = hostPath + '\0';
  if (path.size() > 256) return status::kFileNotFound;
  uint16_t length = static_cast<uint16_t>(owner.size());
  int16_t s = engine_.Call(op::kOpen, block_.data(), owner.data(), &length, path.data(),
                           static_cast<uint8_t>(path.size() - 1), mode);
  open_ = s == status::kSuccess;
  return s;
}

int16_t OpenedFile::Stat(std::string& buffer) {
  buffer.assign(kBufferSize, '\0');
  std::string key(256, ' ');
  uint16_t length = static_cast<uint16_t>(buffer.size());
  int16_t s = engine_.Call(op::kStat, block_.data(), buffer.data(), &length, key.data(), 255, 0);
  buffer.resize(std::min<std::size_t>(length, buffer.size()));
  return s;
}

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

int16_t OpenedFile::Delete() {
  uint16_t length = 0;
  std::string key(256, '\0');
  return engine_.Call(op::kDelete, block_.data(), nullptr, &length, key.data(),
                      static_cast<uint8_t>(keyLength_), 0);
}

int16_t CreateDataFile(RecordManager& engine, const std::string& hostPath,
                       const std::string& layout) {
  std::array<char, kPositionBlockSize> block{};
  std::string data = layout;
  data.resize(kBufferSize, ' ');
  std::string path = hostPath + '\0';
  if (path.size() > 256) return status::kCreateIoError;
  uint16_t length = static_cast<uint16_t>(data.size());
  return engine.Call(op::kCreate, block.data(), data.data(), &length, path.data(),
                     static_cast<uint8_t>(path.size() - 1), -1);
}

std::string StatusText(int16_t status) {
  return "status " + std::to_string(status);
}

std::string OpenFailure(const std::string& hostPath, int16_t s) {
  switch (s) {
    case status::kFileNotFound:
      return hostPath + ": the data file is missing (vurdata init creates it)";
    case status::kFileInUse:
      return hostPath + ": another program holds the file; try again when it has finished";
    case status::kInvalidOwner:
      return hostPath +
             ": the owner name set in Orvo.ini (Propietari, section Dades) does not open the file";
    case status::kNotARecordManagerFile:
      return hostPath + ": not a data file of the record manager";
    case status::kAccessDenied:
      return hostPath + ": access denied";
    default:
      return hostPath + ": the file cannot be opened (" + StatusText(s) + ")";
  }
}

}  // namespace vur::vurdata
