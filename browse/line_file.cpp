/*
 * Stores the browse's line records as little-endian bytes appended at the end of one work file,
 * and reads them back by positions counted from 1. Open prepares the file or falls back to memory,
 * Append writes a record and returns where it starts, ReadRecord and RecordLengthAt decode the
 * record at a position, and CloseAndDelete ends the run. size_ is shared by all of them: it bounds
 * every read and sets where the next record goes. After a failed write, MoveToMemory copies what
 * was written into memory_, and later calls work on that string with the same positions.
 */
#include "browse/line_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/private_file.h"

namespace vur {
namespace {

// Previous position (4 bytes), record position (4) and text length (2).
constexpr std::size_t kHeaderSize = 10;
// The length field is two signed bytes, so longer texts are cut to 32767 bytes.
constexpr std::size_t kMaxText = std::size_t(std::numeric_limits<int16_t>::max());

// Lowest byte first: 300 in 2 bytes is written as 0x2C then 0x01.
void PutInt(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(char(uint8_t(value >> (8 * i))));
}

// Walks from the last byte down, shifting each in below the earlier ones: bytes 0x2C 0x01 give
// 0x012C = 300.
uint32_t GetInt(std::string_view bytes, std::size_t at, int length) {
  uint32_t value = 0;
  for (int i = length; i-- > 0;) value = value << 8 | uint8_t(bytes[at + std::size_t(i)]);
  return value;
}

}  // namespace

// Negative values go through uint32_t as their two's-complement bytes, so the int32_t casts in
// ReadRecord give them back unchanged.
std::string LineRecordBytes(const LineRecord& record) {
  const std::size_t n = std::min(record.text.size(), kMaxText);
  std::string bytes;
  bytes.reserve(kHeaderSize + n);
  PutInt(bytes, uint32_t(record.previous), 4);
  PutInt(bytes, uint32_t(record.recordPosition), 4);
  PutInt(bytes, uint32_t(n), 2);
  bytes.append(record.text, 0, n);
  return bytes;
}

void LineFile::Open(const std::string& hostPath, bool empty) {
  // A second Open first deletes the file this object already holds.
  CloseAndDelete();
  path_ = hostPath;
  open_ = true;
  inMemory_ = false;
  memory_.clear();
  size_ = 0;
  // Never through a link, never into a file that is not plainly this
  // user's own: such a file is left as it is and the lines kept in memory.
  const WorkFile file = OpenWorkFile(path_, empty ? WorkFileOpen::kEmpty : WorkFileOpen::kCreate);
  fd_ = file.fd;
  if (fd_ < 0) {
    inMemory_ = true;
    return;
  }
  // From here on, the file opened here is removed if a signal ends the run.
  removal_ = RemovedOnSignal(path_);
  struct stat info {};
  // Without the file's size there is no position for the next record, so the records go to memory.
  if (::fstat(fd_, &info) != 0) {
    ::close(fd_);
    fd_ = -1;
    removal_.Release();
    inMemory_ = true;
    return;
  }
  // Positions are 32-bit; whatever lies beyond them cannot be reached.
  size_ = int32_t(std::min<off_t>(info.st_size, std::numeric_limits<int32_t>::max() - 1));
}

void LineFile::CloseAndDelete() {
  // Closing twice, or before any Open, does nothing.
  if (!open_) return;
  open_ = false;
  // The file exists only while a lookup window is open; only the one opened
  // here is deleted, never whatever else stands under its name.
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
  }
  removal_.Release();
  memory_.clear();
  size_ = 0;
  inMemory_ = false;
}

bool LineFile::ReadBytes(int32_t position, std::size_t n, std::string& out) {
  // A range must lie wholly inside the size_ bytes held: with size_ 30, position 21 and n 10 cover
  // bytes 21 to 30 and pass, n 11 fails.
  if (position < 1 || int64_t(position) - 1 + int64_t(n) > int64_t(size_)) return false;
  const std::size_t at = std::size_t(position - 1);
  if (inMemory_) {
    out.assign(memory_, at, n);
    return true;
  }
  out.resize(n);
  std::size_t done = 0;
  // pread may return fewer bytes than asked, so it is repeated; EINTR is retried, while 0 (end of
  // file) or another error fails the read.
  while (done < n) {
    const ssize_t got = ::pread(fd_, out.data() + done, n - done, off_t(at + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += std::size_t(got);
  }
  return true;
}

bool LineFile::ReadRecord(int32_t position, LineRecord& record) {
  std::string header;
  if (!ReadBytes(position, kHeaderSize, header)) return false;
  const int16_t n = int16_t(GetInt(header, 8, 2));
  // A length read as negative means no record starts here.
  if (n < 0) return false;
  std::string text;
  if (!ReadBytes(int32_t(position + int32_t(kHeaderSize)), std::size_t(n), text)) return false;
  // The record is filled only once header and text were both read.
  record.previous = int32_t(GetInt(header, 0, 4));
  record.recordPosition = int32_t(GetInt(header, 4, 4));
  record.text = std::move(text);
  return true;
}

int32_t LineFile::RecordLengthAt(int32_t position) {
  std::string header;
  if (!ReadBytes(position, kHeaderSize, header)) return 0;
  const int16_t n = int16_t(GetInt(header, 8, 2));
  // A text length of 5 gives 15.
  return n < 0 ? 0 : int32_t(kHeaderSize) + n;
}

void LineFile::MoveToMemory() {
  std::string held;
  const int32_t size = size_;
  if (!ReadBytes(1, std::size_t(size), held)) held.clear();
  // What could not be read back reads as blank lines rather than shifting
  // every later position.
  held.resize(std::size_t(size), '\0');
  ::close(fd_);
  fd_ = -1;
  ::unlink(path_.c_str());
  removal_.Release();
  memory_ = std::move(held);
  inMemory_ = true;
}

// Offsets here count from 0, unlike read positions; Append passes size_ for the byte after the
// last.
bool LineFile::WriteAt(int32_t offset, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, off_t(offset) + off_t(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += std::size_t(put);
  }
  return true;
}

int32_t LineFile::Append(const LineRecord& record) {
  const std::string bytes = LineRecordBytes(record);
  // The first record lands at 1; with the text "AB" it takes 12 bytes and the next one lands at
  // 13.
  const int32_t position = size_ + 1;
  // A failed write switches to memory; the same record then goes into memory_, so no record is
  // lost.
  if (!inMemory_ && !WriteAt(size_, bytes)) MoveToMemory();
  if (inMemory_) {
    // Drops any bytes of the failed write so the record starts at size_.
    memory_.resize(std::size_t(size_));
    memory_ += bytes;
  }
  size_ = int32_t(size_ + int32_t(bytes.size()));
  return position;
}

}  // namespace vur
