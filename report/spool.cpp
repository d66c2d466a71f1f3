#include "report/spool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "platform/suite_path.h"

namespace vur {
namespace {

// One record (its line end included), one write: the file never holds half
// a record of ours.
void WriteLine(Spool& spool, const std::string& record) {
  if (spool.fd < 0) return;
  std::size_t done = 0;
  while (done < record.size()) {
    const ssize_t n = ::write(spool.fd, record.data() + done, record.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += std::size_t(n);
  }
}

void WriteRecord(Spool& spool, std::string record) {
  record += "\r\n";
  WriteLine(spool, record);
}

// The number form (sign or blank, digits, blank) written at `out`; returns
// the place after it. At most 13 bytes.
char* PutNumber(char* out, int32_t value) {
  const int64_t wide = value;
  *out++ = wide < 0 ? '-' : ' ';
  out = std::to_chars(out, out + 11, wide < 0 ? -wide : wide).ptr;
  *out++ = ' ';
  return out;
}

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}

// The value of the text's leading number, fraction cut off and sign dropped.
int32_t LeadingWholeNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), INT32_MAX);
  return int32_t(value);
}

std::string NormalisedJustification(const std::string& code) {
  const std::size_t first = code.find_first_not_of(' ');
  if (first == std::string::npos) return "E";
  const std::size_t last = code.find_last_not_of(' ');
  const std::string_view trimmed = std::string_view(code).substr(first, last - first + 1);
  switch (UpperAscii(trimmed[0])) {
    case 'C':
      return "C";
    case 'D':
    case 'R':
      return "D";
    case 'A':
    case 'B':
      return "A";
    case 'N': {
      std::string number = SpoolNumber(LeadingWholeNumber(trimmed.substr(1)));
      number.pop_back();  // no trailing blank here
      std::string mask;
      const std::size_t open = code.find('\\');
      if (open != std::string::npos) {
        const std::size_t close = code.find('\\', open + 1);
        mask = close == std::string::npos ? code.substr(open) : code.substr(open, close - open + 1);
      }
      return "N" + number + " " + mask;
    }
    default:
      return "E";
  }
}

}  // namespace

std::string SpoolNumber(int32_t value) {
  const int64_t wide = value;
  std::string text(1, wide < 0 ? '-' : ' ');
  text += std::to_string(wide < 0 ? -wide : wide);
  text += ' ';
  return text;
}

void OpenSpool(Spool& spool, const Session& session, std::string_view device) {
  CloseSpool(spool);
  const std::string path = HostPath(session.WorkFolder + "vurprint.tmp");
  // Emptied only once it is ours: a spool another process holds is left alone.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return;
  }
  spool.fd = fd;
  WriteRecord(spool, "DEVICE" + std::string(device));
}

void CloseSpool(Spool& spool) {
  if (spool.fd < 0) return;
  ::close(spool.fd);
  spool.fd = -1;
}

void SpoolText(Spool& spool, int16_t column, std::string_view text, int16_t lineFeeds) {
  // Built in one buffer kept in the spool: this is the report's innermost step.
  std::string& record = spool.record;
  record.resize(text.size() + 32);
  char* out = PutNumber(record.data(), column);
  *out++ = ',';
  for (char c : text) {
    const auto byte = uint8_t(c);
    *out++ = byte < 32 || byte == 127 || byte == 255 ? ' ' : c;
  }
  *out++ = ',';
  out = PutNumber(out, lineFeeds);
  *out++ = '\r';
  *out++ = '\n';
  record.resize(std::size_t(out - record.data()));
  if (spool.SpoolLinesOnPage >= spool.SpoolPageLength) SpoolPage(spool, spool.SpoolPageLength);
  WriteLine(spool, record);
  if (lineFeeds != 0) spool.SpoolLinesOnPage = int16_t(spool.SpoolLinesOnPage + lineFeeds);
}

void SpoolPage(Spool& spool, int16_t length) {
  WriteRecord(spool, "PAGE" + SpoolNumber(length));
  spool.SpoolPageLength = length;
  spool.SpoolLinesOnPage = 0;
}

void SpoolCommand(Spool& spool, std::string_view controlText) {
  WriteRecord(spool, "*" + std::string(controlText));
}

void SpoolJustify(Spool& spool, std::string& code) {
  code = NormalisedJustification(code);
  WriteRecord(spool, "JUS" + code);
}

}  // namespace vur
