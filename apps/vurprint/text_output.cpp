#include "apps/vurprint/text_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/text.h"
#include "platform/cp850.h"

namespace vur {

std::string RenderListingText(const PrintJob& job) {
  std::string out;
  for (std::size_t i = 0; i < job.pages.size(); ++i) {
    const PrintedPage& page = job.pages[i];
    if (i > 0) out += '\f';
    for (int32_t line = 0; line < page.UsedLines(); ++line) {
      out += Cp850ToUtf8(TrimTrailingBlanks(page.Line(line).text));
      out += '\n';
    }
  }
  return out;
}

bool WriteWholeFile(const std::string& hostPath, std::string_view bytes) {
  const int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += std::size_t(n);
  }
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace vur
