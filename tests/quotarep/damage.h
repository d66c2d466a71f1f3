// Ways a data file gets damaged, done to a closed file with SQLite itself or
// with its bytes: what a crash, a bad disk or a careless hand leaves behind.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vur::test {

// Runs SQL on a data file; false (and the message in `error`) when it fails.
inline bool RunSql(const std::string& file, const std::string& sql, std::string& error) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
  char* message = nullptr;
  if (ok) ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
  if (!ok) error = message ? message : (db ? sqlite3_errmsg(db) : "cannot open");
  sqlite3_free(message);
  sqlite3_close(db);
  return ok;
}

// The log folded back into the file, so the file's bytes are the whole data.
inline bool Checkpoint(const std::string& file, std::string& error) {
  return RunSql(file, "PRAGMA wal_checkpoint(TRUNCATE)", error);
}

// The record stored at `position` cut to its first `bytes` bytes.
inline bool ShortenRecord(const std::string& file, int position, int bytes, std::string& error) {
  return RunSql(file,
                "UPDATE vur_record SET data = substr(data, 1, " + std::to_string(bytes) +
                    ") WHERE pos = " + std::to_string(position),
                error);
}

// The record at `position` made NULL, past the column's NOT NULL (the table
// definition is loosened first, as only a tool working behind the engine's
// back could).
inline bool NullRecord(const std::string& file, int position, std::string& error) {
  return RunSql(file,
                "PRAGMA writable_schema = ON;"
                "UPDATE sqlite_schema SET sql = replace(sql, 'data BLOB NOT NULL', 'data BLOB')"
                " WHERE name = 'vur_record';",
                error) &&
         RunSql(file, "UPDATE vur_record SET data = NULL WHERE pos = " + std::to_string(position),
                error);
}

// `count` bytes of 0x55 written over the file from `offset`.
inline bool OverwriteBytes(const std::string& file, std::size_t offset, std::size_t count,
                           std::string& error) {
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(std::streamoff(offset));
  out << std::string(count, '\x55');
  if (!out) error = "cannot write " + file;
  return bool(out);
}

// The file cut to `fraction` of its length.
inline bool TruncateFile(const std::string& file, double fraction, std::string& error) {
  const auto size = std::filesystem::file_size(file);
  std::error_code failure;
  std::filesystem::resize_file(file, std::uintmax_t(double(size) * fraction), failure);
  if (failure) error = failure.message();
  return !failure;
}

}  // namespace vur::test

#include <array>

#include "recman/record_manager.h"

namespace vur::test {

// Whether a fresh engine walks the whole file by its first key without a
// word, i.e. takes whatever damage it holds for good records.
inline bool EngineReadsAllAsGood(const std::string& hostPath) {
  std::unique_ptr<RecordManager> engine = NewRecordManager();
  std::array<uint8_t, kPositionBlockSize> block{};
  std::array<uint8_t, 4096> data{};
  std::array<uint8_t, 256> key{};
  std::copy(hostPath.begin(), hostPath.end(), key.begin());
  uint16_t length = 0;
  int16_t answer = engine->Call(op::kOpen, block.data(), data.data(), &length, key.data(),
                                uint8_t(hostPath.size()), -2);
  for (uint16_t operation = op::kGetFirst; answer == 0; operation = op::kGetNext) {
    length = uint16_t(data.size());
    answer = engine->Call(operation, block.data(), data.data(), &length, key.data(), 255, 0);
  }
  engine->Call(op::kReset, nullptr, nullptr, nullptr, nullptr, 0, 0);
  return answer == status::kEndOfFile;
}

}  // namespace vur::test
