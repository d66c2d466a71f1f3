// Data files as earlier versions of the record manager wrote them, made with
// SQLite directly, for the tests that check they still open.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "recman/file_layout.h"

namespace vur::testing {

// Format marks and what each named the column of the creation layout (the
// first format's own name stands here as "creation": the engine reads the
// column by its place).
struct EarlierMark {
  const char* mark;
  const char* layoutColumn;
};
inline constexpr EarlierMark kFirstMark{"vur-recman 1", "creation"};
inline constexpr EarlierMark kSecondMark{"vur-recman 2", "layout"};

// Writes a new data file holding the records in insertion order: records in
// a table keyed by position, the collating form of every key in a column of
// its own and an index per key, in WAL mode. False when SQLite refuses.
inline bool WriteEarlierFile(const std::string& path, const std::string& layoutBytes,
                             const std::vector<std::string>& records,
                             const EarlierMark& mark = kFirstMark) {
  const recman::ParsedLayout parsed = recman::ParseCreationLayout(layoutBytes);
  if (parsed.status != 0) return false;
  const recman::FileLayout& layout = parsed.layout;
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  std::string schema =
      "PRAGMA journal_mode=WAL; BEGIN;"
      "CREATE TABLE vur_file(id INTEGER PRIMARY KEY CHECK (id = 1), format TEXT NOT NULL, " +
      std::string(mark.layoutColumn) +
      " BLOB NOT NULL, owner_salt BLOB, owner_hash BLOB);"
      "CREATE TABLE vur_record(pos INTEGER PRIMARY KEY, data BLOB NOT NULL";
  std::string columns = "data", values = "?1";
  for (std::size_t k = 0; k < layout.keys.size(); ++k) {
    schema += ", k" + std::to_string(k) + " BLOB NOT NULL";
    columns += ", k" + std::to_string(k);
    values += ", ?" + std::to_string(k + 2);
  }
  schema += ");";
  for (std::size_t k = 0; k < layout.keys.size(); ++k)
    schema += std::string("CREATE ") + (layout.keys[k].duplicates ? "" : "UNIQUE ") +
              "INDEX vur_key" + std::to_string(k) + " ON vur_record(k" + std::to_string(k) + ");";
  bool ok = sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  auto run = [&](const std::string& sql, const std::vector<std::string>& blobs,
                 const char* text = nullptr) {
    sqlite3_stmt* s = nullptr;
    ok = ok && sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK;
    int i = 1;
    if (ok && text) sqlite3_bind_text(s, i++, text, -1, SQLITE_STATIC);
    for (const std::string& b : blobs)
      if (ok) sqlite3_bind_blob(s, i++, b.data(), int(b.size()), SQLITE_TRANSIENT);
    ok = ok && sqlite3_step(s) == SQLITE_DONE;
    sqlite3_finalize(s);
  };
  run("INSERT INTO vur_file(id, format, " + std::string(mark.layoutColumn) + ") VALUES(1, ?1, ?2)",
      {recman::LayoutBytes(layout)}, mark.mark);
  for (const std::string& record : records) {
    std::vector<std::string> blobs{record};
    for (const recman::KeyDef& key : layout.keys) {
      std::string form;
      recman::CollatingFormOfRecord(layout, key, record, form);
      blobs.push_back(form);
    }
    run("INSERT INTO vur_record(" + columns + ") VALUES(" + values + ")", blobs);
  }
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  return sqlite3_close(db) == SQLITE_OK && ok;
}

// Seals the file's owner name the way earlier versions did: a salt and the
// SHA-256 of salt and name, both kept as blobs.
inline bool SealEarlierFile(const std::string& path, const std::string& salt,
                            const std::string& hash) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK;
  sqlite3_stmt* s = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "UPDATE vur_file SET owner_salt = ?1, owner_hash = ?2", -1, &s,
                                nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_bind_blob(s, 1, salt.data(), int(salt.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(s, 2, hash.data(), int(hash.size()), SQLITE_TRANSIENT);
    ok = sqlite3_step(s) == SQLITE_DONE;
  }
  sqlite3_finalize(s);
  return sqlite3_close(db) == SQLITE_OK && ok;
}

}  // namespace vur::testing
