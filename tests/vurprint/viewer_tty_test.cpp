// The print program's screen view in a real terminal, over a report of 999
// communities on 1,998 pages: a search that goes on to a later page, a page
// by its number and a community by its code.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/temp_folder.h"
#include "tests/support/tmux_session.h"

namespace vur {
namespace {

// Two pages per community, each headed as the report heads them, with a
// unit line and, further down, a totals line, so that a screen shows one
// page at a time. Community 3 and community 700 have an owner called Muñoz
// (code page 850), written in other letter cases.
std::string ThousandPageSpool() {
  std::string spool = "DEVICE\r\n";
  int page = 0;
  for (int code = 1; code <= 999; ++code) {
    char community[64];
    std::snprintf(community, sizeof community, "FINCA %03d - Carrer %d", code, code);
    for (int half = 0; half < 2; ++half) {
      ++page;
      std::string owner = "Anna Puig";
      if (half == 1 && code == 3) owner = "Jordi Mu\xa4oz";
      if (half == 0 && code == 700) owner = "MARTA MU\xa5OZ";
      spool += "PAGE 66 \r\n*@e\r\n 1 ,FINQUES EXEMPLE, 0 \r\n 85 ,P\xb7GINA " +
               std::to_string(page) + ", 2 \r\n 1 ," + community + ", 2 \r\n*q\r\n" +
               " 1 ,COD    DEPART., 1 \r\n 1 ," + std::string(135, '-') + ", 1 \r\n" + " 1 ,00" +
               std::to_string(half + 1) + "    Pis " + std::to_string(half + 1) + "      " + owner +
               ", 30 \r\n 20 ,TOTALS, 1 \r\n";
    }
  }
  return spool;
}

class ViewerInTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    work_.Write("OrvoTerm.ini", "[Sistema]\r\nSortida=\r\nIdioma=CAT\r\n");
    work_.Write("vurprint.tmp", ThousandPageSpool());
  }

  std::unique_ptr<tty::TmuxSession> Start() {
    tty::TmuxOptions options;
    options.environment = {{"VURTMP", work_.Folder()}};
    return std::make_unique<tty::TmuxSession>("viewer", std::string(VUR_BIN_DIR) + "/VURPRINT",
                                              options);
  }

  testing::TempFolder work_;
};

TEST_F(ViewerInTerminal, SearchGoesOnToTheNextPlaceOnALaterPage) {
  auto s = Start();
  ASSERT_TRUE(s->Started());
  ASSERT_TRUE(s->WaitForText("P\u00c0GINA 1/1998")) << s->Capture();
  EXPECT_NE(s->Row(25).find("F3 Cerca"), std::string::npos) << s->Row(25);

  // Typed in small letters without the tilde: found all the same.
  s->SendKeys({"F3"});
  ASSERT_TRUE(s->WaitForText("Cerca:")) << s->Capture();
  s->SendText("munoz");
  s->SendKeys({"Enter"});
  ASSERT_TRUE(s->WaitForText("P\u00c0GINA 6/1998")) << s->Capture();
  EXPECT_NE(s->Row(1).find("Jordi Mu\u00f1oz"), std::string::npos) << s->Capture();

  // Again: the second place, 1,393 pages further on.
  s->SendKeys({"F4"});
  ASSERT_TRUE(s->WaitForText("P\u00c0GINA 1399/1998")) << s->Capture();
  EXPECT_NE(s->Row(1).find("MARTA MU\u00d1OZ"), std::string::npos) << s->Capture();

  // And again: round to the first.
  s->SendKeys({"F4"});
  ASSERT_TRUE(s->WaitForText("P\u00c0GINA 6/1998")) << s->Capture();

  // A text printed nowhere is said so, and the view stays.
  s->SendKeys({"F3"});
  ASSERT_TRUE(s->WaitForText("Cerca: munoz")) << s->Capture();
  s->SendKeys({"C-h", "C-h", "C-h", "C-h", "C-h"});
  s->SendText("Garcia");
  s->SendKeys({"Enter"});
  ASSERT_TRUE(s->WaitForText("NO S'HA TROBAT: Garcia")) << s->Capture();
  EXPECT_NE(s->Row(1).find("Jordi Mu\u00f1oz"), std::string::npos) << s->Capture();

  s->SendKeys({"Escape"});
  EXPECT_EQ(s->WaitForExit(), 0) << s->Capture();
}

TEST_F(ViewerInTerminal, GoesToAPageAndToACommunity) {
  auto s = Start();
  ASSERT_TRUE(s->Started());
  ASSERT_TRUE(s->WaitForText("P\u00c0GINA 1/1998")) << s->Capture();

  s->SendKeys({"F6"});
  ASSERT_TRUE(s->WaitForText("Finca:")) << s->Capture();
  s->SendText("500");
  s->SendKeys({"Enter"});
  ASSERT_TRUE(s->WaitForText("P\u00c0GINA 999")) << s->Capture();
  EXPECT_EQ(s->Row(1), "FINCA 500 - Carrer 500") << s->Capture();

  s->SendKeys({"F5"});
  ASSERT_TRUE(s->WaitForText("P\u00e0gina:")) << s->Capture();
  s->SendText("1234");
  s->SendKeys({"Enter"});
  ASSERT_TRUE(s->WaitForText("P\u00c0GINA 1234/1998")) << s->Capture();
  // Its head from the top: the second page of community 617.
  EXPECT_EQ(s->Row(1), "FINQUES EXEMPLE") << s->Capture();
  EXPECT_EQ(s->Row(3), "FINCA 617 - Carrer 617") << s->Capture();

  // Neither a page nor a community that the report does not hold moves it.
  s->SendKeys({"F5"});
  s->SendText("1999");
  s->SendKeys({"Enter"});
  ASSERT_TRUE(s->WaitForText("NO HI HA LA P\u00c0GINA 1999")) << s->Capture();
  s->SendKeys({"F6"});
  s->SendText("1000");
  s->SendKeys({"Enter"});
  ASSERT_TRUE(s->WaitForText("NO HI HA LA FINCA 1000")) << s->Capture();
  s->SendKeys({"Down"});
  ASSERT_TRUE(s->WaitForText("P\u00c0GINA 1234/1998")) << s->Capture();

  s->SendKeys({"Escape"});
  EXPECT_EQ(s->WaitForExit(), 0) << s->Capture();
}

}  // namespace
}  // namespace vur
