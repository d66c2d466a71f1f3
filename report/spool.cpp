#include "report/spool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "core/text.h"
#include "platform/private_file.h"
#include "platform/suite_path.h"

namespace vur {
namespace {

// One record (its line end included), one write. The first failure stops
// the spool: it can no longer be put in place.
void WriteLine(Spool& spool, const std::string& record) {
  if (!spool.file || spool.error != 0) return;
  if (!spool.file->Write(record)) spool.error = spool.file->error();
}

void ReleaseSpool(Spool& spool) {
  spool.file.reset();  // an uncommitted spool is removed here
  if (spool.lockFd >= 0) ::close(spool.lockFd);
  spool.lockFd = -1;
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
  switch (AsciiUpper(trimmed[0])) {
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

namespace {

// Whether the lock kept from this run's last report is still on the spool
// in place (nobody has put another file there since).
bool HoldsSpoolInPlace(const Spool& spool) {
  if (spool.lockFd < 0) return false;
  struct stat held {
  }, there{};
  return ::fstat(spool.lockFd, &held) == 0 && ::lstat(spool.path.c_str(), &there) == 0 &&
         held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

}  // namespace

Spool::~Spool() {
  if (lockFd >= 0) ::close(lockFd);
}

void OpenSpool(Spool& spool, const Session& session, std::string_view device) {
  spool.file.reset();  // an unfinished spool of an earlier report goes
  spool.error = 0;
  spool.path = HostPath(session.WorkFolder + "vurprint.tmp");
  if (!HoldsSpoolInPlace(spool)) {
    if (spool.lockFd >= 0) ::close(spool.lockFd);
    // The spool in place is what another writer holds; there is nothing to
    // hold when there is none yet. Never through a link, never a FIFO's wait.
    spool.lockFd = OpenPrivateFile(spool.path, O_RDONLY | O_NONBLOCK);
    if (spool.lockFd < 0 && errno != ENOENT) {
      spool.error = errno;
      return;
    }
    if (spool.lockFd >= 0 && ::flock(spool.lockFd, LOCK_EX | LOCK_NB) != 0) {
      spool.error = errno;
      ReleaseSpool(spool);
      return;
    }
  }
  spool.file = std::make_unique<ReplacingFile>(spool.path);
  if (!spool.file->ok()) {
    spool.error = spool.file->error();
    ReleaseSpool(spool);
    return;
  }
  WriteRecord(spool, "DEVICE" + std::string(device));
}

void CloseSpool(Spool& spool) {
  if (spool.file && spool.error == 0) {
    // The new spool is held from before it is in place until the next
    // report or the end of the run: while the print program reads it too.
    const int held = OpenPrivateFile(spool.file->FreshPath(), O_RDONLY | O_NONBLOCK);
    if (held >= 0) ::flock(held, LOCK_EX | LOCK_NB);
    if (spool.file->Commit()) {
      spool.file.reset();
      if (spool.lockFd >= 0) ::close(spool.lockFd);
      spool.lockFd = held;
      return;
    }
    spool.error = spool.file->error();
    if (held >= 0) ::close(held);
  }
  ReleaseSpool(spool);
}

void DiscardSpool(Spool& spool) {
  ReleaseSpool(spool);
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
