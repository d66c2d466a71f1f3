// The clipboard of the desktop the terminal runs in, through its command-line
// tool (wl-copy/wl-paste under Wayland, xclip or xsel under X), or a buffer
// inside the process when there is no desktop or no tool. Texts are code page
// 850 bytes here and UTF-8 on the desktop.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/services.h"

namespace vur {

// The commands that put text on the clipboard (from standard input) and get
// it back (on standard output).
struct ClipboardTool {
  std::vector<std::string> copy;
  std::vector<std::string> paste;
};

// The tool to use: Wayland when WAYLAND_DISPLAY is set and wl-copy/wl-paste
// are installed, else X when DISPLAY is set and xclip or xsel is installed.
// `installed` tells whether a program name is found in PATH.
std::optional<ClipboardTool> FindClipboardTool(
    const Environment& environment, const std::function<bool(const std::string&)>& installed);

class DesktopClipboard : public Clipboard {
 public:
  // Looks for the desktop's tool in the process environment and PATH.
  DesktopClipboard();
  explicit DesktopClipboard(std::optional<ClipboardTool> tool) : tool_(std::move(tool)) {}

  // The desktop's text when the tool answers, else the text last put here.
  // Characters without a code page 850 byte are dropped.
  std::string Get() override;
  // Keeps the text here and hands it to the desktop's tool, if any.
  void Put(const std::string& text) override;
  bool UsesDesktop() const { return tool_.has_value(); }

 private:
  std::optional<ClipboardTool> tool_;
  std::string buffer_;
};

}  // namespace vur
