// The test server for the record manager's tests: VUR_PG_CONNINFO names it
// (the test command starts a throwaway cluster and sets it). Each test works
// in a schema of its own, so that tests run side by side, and drops it at
// the end.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "recman/file_layout.h"
#include "recman/record_manager.h"

namespace vur::testing {

// Why a server test is skipped: said once, plainly.
inline constexpr const char* kNoServer =
    "no test server: VUR_PG_CONNINFO is not set (scripts/test.sh starts one)";

inline bool ServerAvailable() {
  const char* c = std::getenv("VUR_PG_CONNINFO");
  return c && *c;
}

// Where CI runs (CI=true), a missing test server fails the test instead of
// skipping it, so a run that lost its server cannot pass for a whole one.
inline bool ServerRequired() {
  const char* c = std::getenv("CI");
  return c && std::string(c) == "true";
}

// In a test body or SetUp: skips (or, under CI, fails) without a test server.
#define VUR_REQUIRE_SERVER()                                                           \
  do {                                                                                 \
    if (!::vur::testing::ServerAvailable()) {                                          \
      if (::vur::testing::ServerRequired()) GTEST_FAIL() << ::vur::testing::kNoServer; \
      GTEST_SKIP() << ::vur::testing::kNoServer;                                       \
    }                                                                                  \
  } while (false)

inline std::string ServerConnection() {
  const char* c = std::getenv("VUR_PG_CONNINFO");
  return c ? c : "";
}

// A statement run on the test server on a connection of its own; the first
// value of the answer's first row ("" when none), or nullopt when it failed.
inline std::optional<std::string> OnServer(const std::string& sql) {
  PGconn* c = PQconnectdb(ServerConnection().c_str());
  std::optional<std::string> answer;
  if (PQstatus(c) == CONNECTION_OK) {
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    PGresult* r = PQexec(c, sql.c_str());
    const ExecStatusType t = PQresultStatus(r);
    if (t == PGRES_TUPLES_OK || t == PGRES_COMMAND_OK)
      answer = PQntuples(r) > 0 && PQnfields(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
  }
  PQfinish(c);
  return answer;
}

// A schema of the test's own; dropped with everything in it at the end.
class ServerSchema {
 public:
  ServerSchema() {
    static std::atomic<int> next{0};
    name_ = "vt_" + std::to_string(::getpid()) + "_" + std::to_string(next++);
  }
  ~ServerSchema() { OnServer("DROP SCHEMA IF EXISTS " + name_ + " CASCADE"); }
  ServerSchema(const ServerSchema&) = delete;
  ServerSchema& operator=(const ServerSchema&) = delete;

  const std::string& Name() const { return name_; }
  // Where an installation at root keeps its files in this schema, for an
  // engine that lays the installation out (it makes the schema).
  DataServer For(const std::string& root) const { return {ServerConnection(), name_, root, true}; }

 private:
  std::string name_;
};

// A new engine with its files in the schema, named from root.
inline std::unique_ptr<RecordManager> NewServerEngine(const ServerSchema& schema,
                                                      const std::string& root) {
  RecordManagerOptions options;
  options.server = schema.For(root);
  return NewRecordManager(options);
}

// The installation's schema and its list of files, empty, as the tool that
// lays installations out leaves them before it makes the data files: the
// module then finds an installation there and makes the files it misses.
inline bool LayOutSchema(const ServerSchema& schema, const std::string& root) {
  recman::FileLayout layout;
  layout.recordLength = 8;
  layout.pageSize = 4096;
  recman::KeyDef key;
  key.segments.push_back({0, 4, 0});
  key.length = 4;
  layout.keys.push_back(key);
  std::string data = recman::LayoutBytes(layout), path = root + "scratch.dat";
  std::array<char, kPositionBlockSize> block{};
  uint16_t length = static_cast<uint16_t>(data.size());
  if (NewServerEngine(schema, root)
          ->Call(op::kCreate, block.data(), data.data(), &length, path.data(),
                 static_cast<uint8_t>(path.size()), 0) != 0)
    return false;
  const std::optional<std::string> id = OnServer("SELECT id FROM " + schema.Name() + ".vur_file");
  return id && OnServer("DROP TABLE " + schema.Name() + ".vur_record_" + *id + "; DELETE FROM " +
                        schema.Name() + ".vur_file");
}

}  // namespace vur::testing
