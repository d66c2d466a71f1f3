/*
 * Renders a laid-out job as UTF-8 text and writes listing files: a symbolic link at the path is
 * refused, stale temporaries beside the file are removed, then ReplaceFileContents writes it.
 */
#include "apps/vurprint/text_output.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "core/text.h"
#include "platform/cp850.h"
#include "platform/private_file.h"
#include "platform/temporary_files.h"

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

int WriteListingFile(const std::string& hostPath, std::string_view bytes) {
  struct stat info {};
  // lstat sees the link itself rather than its target; a path that does not exist yet fails lstat
  // and is written normally.
  if (::lstat(hostPath.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return ELOOP;
  // A run killed while it wrote this listing left its temporary beside it.
  const std::filesystem::path path(hostPath);
  RemoveStaleTemporaries(path.parent_path().string(), path.filename().string());
  return ReplaceFileContents(hostPath, bytes);
}

}  // namespace vur
