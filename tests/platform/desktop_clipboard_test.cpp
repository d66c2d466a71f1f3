/*
 * Checks the desktop clipboard in two parts. FindClipboardTool picks copy and paste programs from
 * the environment and from a test of which programs are installed: Wayland needs both of its
 * tools, X takes xclip before xsel, and with no display nothing is chosen. DesktopClipboard then
 * turns code page text into UTF-8 on Put and back on Get through the tool it was given. It keeps
 * its own buffer when it has no tool or the tool fails.
 */
#include "platform/desktop_clipboard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace vur {
namespace {

namespace fs = std::filesystem;

TEST(ClipboardToolTest, PicksTheDesktopsTool) {
  const struct {
    const char* name;
    std::map<std::string, std::string> environment;
    std::set<std::string> installed;
    std::string copyProgram;  // "" when the in-process buffer is used
  } cases[] = {
      {"wayland",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
       {"wl-copy", "wl-paste", "xclip"},
       "wl-copy"},
      {"wayland without its tools falls to x",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
       {"wl-copy", "xclip"},
       "xclip"},
      {"x with xclip", {{"DISPLAY", ":0"}}, {"xclip", "xsel"}, "xclip"},
      {"x with xsel", {{"DISPLAY", ":0"}}, {"xsel"}, "xsel"},
      {"x without tools", {{"DISPLAY", ":0"}}, {}, ""},
      {"no desktop", {}, {"wl-copy", "wl-paste", "xclip", "xsel"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MemoryEnvironment environment(c.environment);
    const auto tool = FindClipboardTool(
        environment, [&](const std::string& name) { return c.installed.count(name) > 0; });
    if (c.copyProgram.empty()) {
      EXPECT_FALSE(tool.has_value());
      continue;
    }
    ASSERT_TRUE(tool.has_value());
    EXPECT_EQ(tool->copy.at(0), c.copyProgram);
    // Only the first two letters of the paste program are compared, since wl-paste differs from
    // wl-copy. This still tells the wl, xc and xs tools apart.
    EXPECT_EQ(tool->paste.at(0).substr(0, 2), c.copyProgram.substr(0, 2));
  }
}

class DesktopClipboardTest : public testing::Test {
 protected:
  void SetUp() override {
    file_ =
        fs::temp_directory_path() / ("vur_clip_" + std::to_string(getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { fs::remove(file_); }
  // A stand-in desktop: the clipboard is a file.
  ClipboardTool FileTool() const {
    // Copy runs sh so that the redirect writes standard input into the file; paste reads the file
    // back with cat.
    return {{"/bin/sh", "-c", "cat > '" + file_.string() + "'"}, {"/bin/cat", file_.string()}};
  }
  std::string FileText() const {
    std::ifstream in(file_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path file_;
};

TEST_F(DesktopClipboardTest, ConvertsBetweenCodePageAndUtf8) {
  DesktopClipboard clipboard(FileTool());
  EXPECT_TRUE(clipboard.UsesDesktop());
  clipboard.Put(
      "Pla\x87"
      "a \xa5");  // "Plaça Ñ"
  EXPECT_EQ(FileText(),
            "Pla\xc3\xa7"
            "a \xc3\x91");
  EXPECT_EQ(clipboard.Get(),
            "Pla\x87"
            "a \xa5");
  // Text copied elsewhere: a character the code page lacks is dropped.
  std::ofstream(file_) << "5 \xe2\x82\xac \xc3\xa0";
  EXPECT_EQ(clipboard.Get(), "5  \x85");
}

TEST_F(DesktopClipboardTest, FallsBackToItsOwnBuffer) {
  DesktopClipboard none(std::nullopt);
  EXPECT_FALSE(none.UsesDesktop());
  EXPECT_EQ(none.Get(), "");
  none.Put("abc\x87");
  EXPECT_EQ(none.Get(), "abc\x87");
  // A tool that fails leaves the text put here readable.
  DesktopClipboard broken(ClipboardTool{{"/bin/false"}, {"/bin/false"}});
  broken.Put("xyz");
  EXPECT_EQ(broken.Get(), "xyz");
}

}  // namespace
}  // namespace vur
