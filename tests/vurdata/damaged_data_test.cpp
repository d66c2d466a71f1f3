// vurdata check and stat over an installation whose data file was damaged
// under it: one byte changed inside a unit's record (its coefficients, where
// no key looks), or two pages of the file swapped. Both report the damage,
// naming the file, and exit non-zero; nothing is listed as if whole.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include "apps/vurdata/vurdata.h"
#include "tests/support/temp_folder.h"

namespace vur::vurdata {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int code = 0;
  std::string out, err;
};

Outcome RunTool(const std::vector<std::string>& args) {
  std::unique_ptr<RecordManager> engine = NewRecordManager();
  std::ostringstream out, err;
  ToolContext context{*engine, out, err, "20240229"};
  Outcome o;
  o.code = RunVurdata(context, args);
  o.out = out.str();
  o.err = err.str();
  return o;
}

void ChangeOneByteOfAUnit(const std::string& database) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
  // A byte near the record's end: a coefficient, outside every key.
  EXPECT_EQ(sqlite3_exec(db,
                         "UPDATE \"PropietH.dat\" SET data = CAST(substr(data, 1, length(data) - 8)"
                         " || 'Z' || substr(data, length(data) - 6) AS BLOB)"
                         " WHERE pos = (SELECT min(pos) + 7 FROM \"PropietH.dat\")",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

// Two pages holding rows (b-tree leaves) swapped, the file otherwise whole.
void SwapTwoLeafPages(const std::string& database) {
  std::string bytes;
  {
    std::ifstream in(database, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::size_t page = std::size_t((uint8_t(bytes[16]) << 8) | uint8_t(bytes[17]));
  std::vector<std::size_t> leaves;
  for (std::size_t p = 1; (p + 1) * page <= bytes.size(); ++p)
    if (bytes[p * page] == 0x0a) leaves.push_back(p);
  ASSERT_GE(leaves.size(), 4u);
  std::swap_ranges(bytes.begin() + std::ptrdiff_t(leaves[1] * page),
                   bytes.begin() + std::ptrdiff_t((leaves[1] + 1) * page),
                   bytes.begin() + std::ptrdiff_t(leaves[leaves.size() - 2] * page));
  std::ofstream out(database, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

TEST(DamagedData, CheckAndStatReportADamagedFile) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> damage;
  } cases[] = {
      {"one byte of a unit", ChangeOneByteOfAUnit},
      {"two pages swapped", SwapTwoLeafPages},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    testing::TempFolder folder;
    const std::string root = folder.File("inst");
    ASSERT_EQ(RunTool({"init", root}).code, 0);
    ASSERT_EQ(RunTool({"sample", root, "--properties", "30", "--units", "12"}).code, 0);
    ASSERT_EQ(RunTool({"check", root}).code, 0);
    k.damage((fs::path(root) / "DADES" / "Fitxers.db").string());
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"check", root}, {"stat", root, "PropietH"}}) {
      const Outcome o = RunTool(command);
      EXPECT_NE(o.code, 0) << command[0] << " said: " << o.out;
      // The file met damaged first: the units, or the properties when a
      // swapped page was theirs.
      EXPECT_TRUE(o.err.find("PropietH.dat") != std::string::npos ||
                  o.err.find("FinquesH.dat") != std::string::npos)
          << command[0] << ": " << o.err;
    }
  }
}

}  // namespace
}  // namespace vur::vurdata
