/*
 * Picks a desktop clipboard tool once, at construction, from the environment and PATH, and runs it
 * on each Get and Put with a time limit. Put keeps the text in the process's own buffer before
 * handing its UTF-8 form to the tool. Get prefers the tool's output, converted back to code page
 * 850, and falls back to that buffer when there is no tool or RunTool does not return 0.
 */
#include "platform/desktop_clipboard.h"

#include <cstdlib>

#include "platform/cp850.h"
#include "platform/posix_processes.h"

namespace vur {
namespace {

// A clipboard tool that hangs (an unreachable display) must not freeze the form.
constexpr int kToolTimeoutMs = 3000;

bool InstalledInPath(const std::string& name) {
  // An unset PATH is searched as an empty string.
  const char* path = std::getenv("PATH");
  return !ResolveProgram(name, path ? path : "").empty();
}

}  // namespace

std::optional<ClipboardTool> FindClipboardTool(
    const Environment& environment, const std::function<bool(const std::string&)>& installed) {
  // Wayland wins over X when both are set and needs both of its programs; under X, xclip is taken
  // before xsel.
  if (!environment.Get("WAYLAND_DISPLAY").empty() && installed("wl-copy") && installed("wl-paste"))
    return ClipboardTool{{"wl-copy"}, {"wl-paste", "--no-newline"}};
  if (!environment.Get("DISPLAY").empty()) {
    if (installed("xclip"))
      return ClipboardTool{{"xclip", "-selection", "clipboard", "-in"},
                           {"xclip", "-selection", "clipboard", "-out"}};
    if (installed("xsel"))
      return ClipboardTool{{"xsel", "--clipboard", "--input"}, {"xsel", "--clipboard", "--output"}};
  }
  return std::nullopt;
}

DesktopClipboard::DesktopClipboard()
    : tool_(FindClipboardTool(ProcessEnvironment(), &InstalledInPath)) {}

std::string DesktopClipboard::Get() {
  if (tool_) {
    std::string text;
    if (RunTool(tool_->paste, "", &text, kToolTimeoutMs) == 0) {
      std::string bytes;
      std::size_t pos = 0;
      while (pos < text.size()) {
        const auto c = DecodeUtf8(text, pos);
        // Unlike Utf8ToCp850Lossy, bytes that are not valid UTF-8 are skipped here, as are
        // characters without a code page 850 byte.
        if (!c) continue;
        if (auto b = UnicodeToCp850(*c)) bytes.push_back(char(*b));
      }
      return bytes;
    }
  }
  return buffer_;
}

void DesktopClipboard::Put(const std::string& text) {
  // The buffer is set first, so Get still has this text when the tool cannot answer.
  buffer_ = text;
  // Converted without glyphs, so bytes below 32 go to the desktop as control characters.
  if (tool_) RunTool(tool_->copy, Cp850ToUtf8(text), nullptr, kToolTimeoutMs);
}

}  // namespace vur
