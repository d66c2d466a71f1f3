// Ways a data file gets damaged, done to a closed file with SQLite itself or
// with its bytes: what a crash, a bad disk or a careless hand leaves behind.
// A data file is a table of its folder's database, DADES/Fitxers.db, named
// by the file's name ("PropietH.dat"); the page damages touch that table's
// own pages, so the other file of the folder stays whole.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vur::test {

inline std::string DatabaseOf(const std::string& file) {
  return (std::filesystem::path(file).parent_path() / "Fitxers.db").string();
}
// The file's table, quoted for SQL.
inline std::string TableOf(const std::string& file) {
  return "\"" + std::filesystem::path(file).filename().string() + "\"";
}

// Runs SQL on a data file's database; false (and the message in `error`)
// when it fails.
inline bool RunSql(const std::string& file, const std::string& sql, std::string& error) {
  sqlite3* db = nullptr;
  bool ok =
      sqlite3_open_v2(DatabaseOf(file).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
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
                "UPDATE " + TableOf(file) + " SET data = substr(data, 1, " + std::to_string(bytes) +
                    ") WHERE pos = " + std::to_string(position),
                error);
}

// The record at `position` made NULL, past the column's NOT NULL (the table
// definition is loosened first, as only a tool working behind the engine's
// back could).
inline bool NullRecord(const std::string& file, int position, std::string& error) {
  const std::string name = std::filesystem::path(file).filename().string();
  return RunSql(file,
                "PRAGMA writable_schema = ON;"
                "UPDATE sqlite_schema SET sql = replace(sql, 'data BLOB NOT NULL', 'data BLOB')"
                " WHERE name = '" +
                    name + "';",
                error) &&
         RunSql(
             file,
             "UPDATE " + TableOf(file) + " SET data = NULL WHERE pos = " + std::to_string(position),
             error);
}

// The numbers of the pages of the file's table (the records, not its
// indexes), in the order SQLite lists them.
inline std::vector<std::size_t> TablePages(const std::string& file, std::string& error) {
  std::vector<std::size_t> pages;
  sqlite3* db = nullptr;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_open_v2(DatabaseOf(file).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = ?1 ORDER BY pageno", -1, &s,
                         nullptr) == SQLITE_OK) {
    const std::string name = std::filesystem::path(file).filename().string();
    sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(s) == SQLITE_ROW) pages.push_back(std::size_t(sqlite3_column_int64(s, 0)));
  } else {
    error = db ? sqlite3_errmsg(db) : "cannot open";
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return pages;
}

// `count` of the table's pages, from its `first` one on, written over with
// `with` (0x55 as a bad sector returns it, or zeros as a lost page reads).
inline bool OverwriteTablePages(const std::string& file, std::size_t first, std::size_t count,
                                char with, std::string& error) {
  const std::vector<std::size_t> pages = TablePages(file, error);
  if (pages.size() < first + count) {
    if (error.empty()) error = "the table has " + std::to_string(pages.size()) + " pages";
    return false;
  }
  constexpr std::size_t kPage = 4096;
  std::fstream out(DatabaseOf(file), std::ios::binary | std::ios::in | std::ios::out);
  for (std::size_t i = first; i < first + count; ++i) {
    out.seekp(std::streamoff((pages[i] - 1) * kPage));
    out << std::string(kPage, with);
  }
  if (!out) error = "cannot write " + DatabaseOf(file);
  return bool(out);
}

// The second half of the table's pages lost, as a file cut short loses them.
inline bool LoseTablePages(const std::string& file, std::string& error) {
  const std::size_t pages = TablePages(file, error).size();
  return pages >= 2 && OverwriteTablePages(file, pages / 2, pages - pages / 2, '\0', error);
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
