/*
 * Tests the report spool, which writes a report as CRLF-ended records into vurprint.tmp in the
 * session's work folder. OpenSpool writes a DEVICE record, and the Spool* calls then add PAGE,
 * text, control (*) and JUS records. Each test ends the spool with CloseSpool or DiscardSpool
 * before reading the file back. The tests also fix how page counters carry across spools, that the
 * file only changes when a spool is closed whole, and which errno a failing spool reports while
 * its calls keep running.
 */
#include "report/spool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "tests/records/records_test_support.h"
#include "tests/support/scratch_mount.h"
#include "tests/support/temp_folder.h"

namespace vur {
namespace {

// Each test gets its own temporary folder and a session whose WorkFolder points at it, so the
// spool's file lands where File() looks.
struct SpoolFixture {
  testing::TempFolder work;
  Session session;
  Spool spool;
  explicit SpoolFixture(const std::string& name) : work(name) {
    session.WorkFolder = work.Folder();
  }
  std::filesystem::path File() const { return work.path / "vurprint.tmp"; }
};

TEST(Spool, RecordsAreWrittenByteForByte) {
  struct Case {
    const char* what;
    std::function<void(Spool&)> write;
    std::string records;  // after the device record
  };
  // A text record is number, comma, text, comma, number, with each number as SpoolNumber writes
  // it: a blank before a value that is not negative, and one after. So 68 and 0 give " 68 ,   < A
  // >, 0 ".
  const Case cases[] = {
      {"text after a page",
       [](Spool& s) {
         SpoolPage(s, 66);
         SpoolText(s, 68, "   < A >", 0);
       },
       "PAGE 66 \r\n 68 ,   < A >, 0 \r\n"},
      {"control bytes become blanks, commas and high bytes stay",
       [](Spool& s) {
         SpoolPage(s, 66);
         // The explicit length of 18 keeps the NUL byte and everything after it; built from the
         // literal alone, the string would end at "d". Tab, newline, carriage return, NUL, 0x1f,
         // 0x7f and 0xff all come out as blanks.
         SpoolText(s, 1,
                   std::string("a\tb\nc\rd\0e\x1f"
                               "f\x7fg\xffh,\x80\xfe",
                               18),
                   2);
       },
       std::string("PAGE 66 \r\n 1 ,a b c d e f g h,\x80\xfe, 2 \r\n")},
      {"negative numbers",
       [](Spool& s) {
         SpoolPage(s, 10);
         SpoolText(s, -5, "x", -1);
       },
       "PAGE 10 \r\n-5 ,x,-1 \r\n"},
      {"the first text of a run gets a page record of length 0",
       [](Spool& s) { SpoolText(s, 1, "x", 0); }, "PAGE 0 \r\n 1 ,x, 0 \r\n"},
      {"control records",
       [](Spool& s) {
         SpoolCommand(s, "@e");
         SpoolCommand(s, "q");
       },
       "*@e\r\n*q\r\n"},
      {"a full page starts a new one",
       [](Spool& s) {
         // Lines are counted by each text record's last number: 60 + 5 + 1 = 66 reaches the page
         // length, so the next text first writes a new PAGE 66.
         SpoolPage(s, 66);
         SpoolText(s, 1, "a", 60);
         SpoolText(s, 1, "b", 5);
         SpoolText(s, 1, "c", 1);  // 66 lines now
         SpoolText(s, 1, "d", 0);
         SpoolText(s, 1, "e", 0);
       },
       "PAGE 66 \r\n 1 ,a, 60 \r\n 1 ,b, 5 \r\n 1 ,c, 1 \r\nPAGE 66 \r\n 1 ,d, 0 \r\n 1 ,e, 0 "
       "\r\n"},
  };
  // A fresh fixture and spool per case keep one case's counters from starting the next one
  // mid-page.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpoolFixture f("spool_records");
    // The device name goes right after DEVICE as given, with its leading blank.
    OpenSpool(f.spool, f.session, " LPT1");
    c.write(f.spool);
    CloseSpool(f.spool);
    EXPECT_EQ(testing::ReadWholeFile(f.File()), "DEVICE LPT1\r\n" + c.records);
  }
}

TEST(Spool, JustificationCodesAreNormalised) {
  // Word codes fold to one letter, blanks ignored: right, r and d give D; c and Centre give C; a
  // and b give A; anything else, empty included, gives E. An N code becomes N, a number, a blank
  // and the mask between backslashes. The sign and fraction are dropped (-3 gives 3, 12.7 gives
  // 12), a missing number is 0 and text after the closing backslash goes. An unclosed mask stays,
  // and an overlarge number stops at 2147483647.
  const std::pair<std::string, std::string> cases[] = {
      {"right", "D"},
      {"r", "D"},
      {" D ", "D"},
      {"d", "D"},
      {"c", "C"},
      {"Centre", "C"},
      {"a", "A"},
      {"b", "A"},
      {"x", "E"},
      {"", "E"},
      {"   ", "E"},
      {"N2\\##0,00\\", "N 2 \\##0,00\\"},
      {"  n 12.7 \\ZZ9\\ and more", "N 12 \\ZZ9\\"},
      {"N-3", "N 3 "},
      {"N", "N 0 "},
      {"N5\\open", "N 5 \\open"},
      {"N99999999999", "N 2147483647 "},
  };
  SpoolFixture f("spool_justify");
  OpenSpool(f.spool, f.session, "PANTALLA");
  std::string expected = "DEVICEPANTALLA\r\n";
  for (const auto& [input, normalised] : cases) {
    std::string code = input;
    // SpoolJustify rewrites the code in place and also writes a JUS record with the result.
    SpoolJustify(f.spool, code);
    EXPECT_EQ(code, normalised) << "from \"" << input << "\"";
    expected += "JUS" + normalised + "\r\n";
  }
  CloseSpool(f.spool);
  EXPECT_EQ(testing::ReadWholeFile(f.File()), expected);
}

TEST(Spool, PageCountersCarryOverToTheNextSpool) {
  SpoolFixture f("spool_counters");
  OpenSpool(f.spool, f.session, "LPT1");
  SpoolPage(f.spool, 66);
  // 64 lines on a page of 66 at close; both counters stay in the Spool object afterwards.
  SpoolText(f.spool, 1, "a", 64);
  CloseSpool(f.spool);
  EXPECT_EQ(f.spool.SpoolLinesOnPage, 64);
  EXPECT_EQ(f.spool.SpoolPageLength, 66);

  OpenSpool(f.spool, f.session, "LPT1");
  // 64 + 2 = 66 fills the carried page, so "c" is preceded by PAGE 66, and no PAGE 0 starts this
  // spool.
  SpoolText(f.spool, 1, "b", 2);
  SpoolText(f.spool, 1, "c", 0);
  CloseSpool(f.spool);
  EXPECT_EQ(testing::ReadWholeFile(f.File()),
            "DEVICELPT1\r\n 1 ,b, 2 \r\nPAGE 66 \r\n 1 ,c, 0 \r\n")
      << "the second spool starts from nothing but keeps the counts";
}

TEST(Spool, ANewSpoolReplacesTheOldOneOnlyWhenClosedWhole) {
  SpoolFixture f("spool_replace");
  f.work.Write("vurprint.tmp", "DEVICEOLD\r\n");
  OpenSpool(f.spool, f.session, "LPT1");
  SpoolText(f.spool, 1, "x", 0);
  // The print program, were it started now, would still find the old one whole.
  EXPECT_EQ(testing::ReadWholeFile(f.File()), "DEVICEOLD\r\n");
  CloseSpool(f.spool);
  EXPECT_TRUE(f.spool.ok());
  EXPECT_EQ(testing::ReadWholeFile(f.File()), "DEVICELPT1\r\nPAGE 0 \r\n 1 ,x, 0 \r\n");
  EXPECT_EQ((std::filesystem::status(f.File()).permissions() & std::filesystem::perms::all),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
      << "owners' names and tax ids are for the user alone";

  // Dropped (a report cut short), it leaves the last one and nothing else.
  OpenSpool(f.spool, f.session, "LPT2");
  SpoolText(f.spool, 1, "partial", 0);
  DiscardSpool(f.spool);
  EXPECT_EQ(testing::ReadWholeFile(f.File()), "DEVICELPT1\r\nPAGE 0 \r\n 1 ,x, 0 \r\n");
  // Exactly one entry in the folder: the discarded spool leaves no other file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.work.path),
                          std::filesystem::directory_iterator()),
            1);
}

// A spool that cannot be written or put in place says why and changes
// nothing: the old spool stays as it was, and no file appears elsewhere.
TEST(Spool, ASpoolThatCannotBeWrittenSaysWhyAndLosesNothing) {
  const std::string old = "DEVICEOLD\r\n";
  // A report far larger than the scratch disk.
  auto writeReport = [](Spool& s) {
    // 2000 lines of 60 characters, about 120000 bytes of text before record framing.
    SpoolPage(s, 66);
    for (int i = 0; i < 2000; ++i) SpoolText(s, 1, std::string(60, 'x'), 1);
  };
  {
    SCOPED_TRACE("full disk");
    testing::ScratchMount disk(64);
    VUR_REQUIRE_MOUNT(disk);
    disk.folder().Write("vurprint.tmp", old);
    Session session;
    session.WorkFolder = disk.Folder();
    Spool spool;
    OpenSpool(spool, session, "LPT1");
    // Filled after OpenSpool, so the open succeeds and the failure comes from writing or from
    // putting the file in place.
    disk.Fill();
    writeReport(spool);
    CloseSpool(spool);
    EXPECT_EQ(spool.error, ENOSPC);
    EXPECT_EQ(disk.folder().Read("vurprint.tmp"), old);
    // path still names the target file, although it was never replaced.
    EXPECT_EQ(spool.path, disk.File("vurprint.tmp"));
  }
  {
    SCOPED_TRACE("read-only disk");
    testing::ScratchMount disk(64);
    VUR_REQUIRE_MOUNT(disk);
    disk.folder().Write("vurprint.tmp", old);
    ASSERT_TRUE(disk.MakeReadOnly());
    Session session;
    session.WorkFolder = disk.Folder();
    Spool spool;
    OpenSpool(spool, session, "LPT1");
    writeReport(spool);
    CloseSpool(spool);
    EXPECT_EQ(spool.error, EROFS);
    EXPECT_EQ(disk.folder().Read("vurprint.tmp"), old);
  }
  {
    SCOPED_TRACE("held by another process");
    SpoolFixture f("spool_held");
    f.work.Write("vurprint.tmp", old);
    OpenSpool(f.spool, f.session, "LPT1");
    Spool second;
    // A second spool on the same folder while the first is still open cannot be had; CloseSpool
    // reports EWOULDBLOCK.
    OpenSpool(second, f.session, "LPT2");
    writeReport(second);
    CloseSpool(second);
    EXPECT_EQ(second.error, EWOULDBLOCK);
    DiscardSpool(f.spool);
    EXPECT_EQ(testing::ReadWholeFile(f.File()), old);
    // Once let go, it can be had.
    OpenSpool(second, f.session, "LPT2");
    CloseSpool(second);
    EXPECT_TRUE(second.ok());
    EXPECT_EQ(testing::ReadWholeFile(f.File()), "DEVICELPT2\r\n");
  }
  {
    SCOPED_TRACE("a symbolic link in its place");
    SpoolFixture f("spool_link");
    f.work.Write("elsewhere.txt", "precious");
    // vurprint.tmp is a symbolic link, which the spool must neither write through nor remove.
    std::filesystem::create_symlink(f.work.path / "elsewhere.txt", f.File());
    OpenSpool(f.spool, f.session, "LPT1");
    writeReport(f.spool);
    CloseSpool(f.spool);
    EXPECT_EQ(f.spool.error, ELOOP);
    EXPECT_EQ(f.work.Read("elsewhere.txt"), "precious");
    EXPECT_TRUE(std::filesystem::is_symlink(f.File()));
  }
  {
    SCOPED_TRACE("a missing work folder");
    testing::TempFolder work("spool_missing");
    Session session;
    session.WorkFolder = work.Folder() + "no such folder/";
    Spool spool;
    OpenSpool(spool, session, "LPT1");
    // The error shows at OpenSpool already; every later call is still made and must go on working.
    EXPECT_EQ(spool.error, ENOENT);
    SpoolPage(spool, 66);
    SpoolText(spool, 1, "lost", 1);
    SpoolCommand(spool, "q");
    std::string code = "r";
    SpoolJustify(spool, code);
    EXPECT_EQ(code, "D");
    CloseSpool(spool);
    EXPECT_EQ(spool.error, ENOENT);
    EXPECT_EQ(spool.SpoolLinesOnPage, 1) << "the counts go on as for a written spool";
    EXPECT_FALSE(std::filesystem::exists(work.path / "no such folder"));
  }
}

TEST(Spool, SpoolNumberFormat) {
  const std::pair<int32_t, std::string> cases[] = {
      {66, " 66 "}, {0, " 0 "}, {-7, "-7 "}, {-32768, "-32768 "}, {INT32_MIN, "-2147483648 "}};
  for (const auto& [value, text] : cases) EXPECT_EQ(SpoolNumber(value), text);
}

}  // namespace
}  // namespace vur
