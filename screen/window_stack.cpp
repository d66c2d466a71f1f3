#include "screen/window_stack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/private_file.h"
#include "platform/suite_path.h"
#include "screen/text_utils.h"

namespace vur {
namespace {

// Digits of the numbers in a record: the file's are fixed; the in-memory
// stack is wider so that any console size restores exactly.
struct RecordDigits {
  int coordinate;
  int length;
};
constexpr RecordDigits kFileDigits{2, 5};
constexpr RecordDigits kMemoryDigits{3, 7};
constexpr int32_t kEmptyNextFree = 5;

// One window's record: the cursor and outer window to give back, the
// window's own frame and the cells under it.
struct SavedWindow {
  int16_t cursorRow = 0;
  int16_t cursorColumn = 0;
  std::array<int16_t, 4> outer{};  // top, left, bottom, right
  std::array<int16_t, 4> own{};
  std::string cells;  // character, attribute, row by row
};

long CellCount(const std::array<int16_t, 4>& frame) {
  const long rows = long(frame[2]) - frame[0] + 1;
  const long columns = long(frame[3]) - frame[1] + 1;
  return rows > 0 && columns > 0 ? rows * columns : 0;
}

long RecordLength(long cells, RecordDigits digits) {
  return 10L * digits.coordinate + 2 * cells + digits.length;
}

bool FitsFileRecord(const SavedWindow& w) {
  auto fits = [](int16_t v) { return v >= 0 && v <= 99; };
  if (!fits(w.cursorRow) || !fits(w.cursorColumn)) return false;
  for (int16_t v : w.outer)
    if (!fits(v)) return false;
  for (int16_t v : w.own)
    if (!fits(v)) return false;
  return true;
}

std::string EncodeRecord(const SavedWindow& w, RecordDigits digits) {
  const int16_t d = int16_t(digits.coordinate);
  std::string record = ZeroPad(w.cursorRow, d) + ZeroPad(w.cursorColumn, d);
  for (int16_t v : w.outer) record += ZeroPad(v, d);
  for (int16_t v : w.own) record += ZeroPad(v, d);
  record += w.cells;
  record += ZeroPad(double(record.size() + std::size_t(digits.length)), int16_t(digits.length));
  return record;
}

std::optional<long> ReadDigits(std::string_view field) {
  long value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// A record read back whole, or nothing when it does not hold together.
std::optional<SavedWindow> DecodeRecord(std::string_view record, RecordDigits digits) {
  const std::size_t d = std::size_t(digits.coordinate);
  if (record.size() < 10 * d + std::size_t(digits.length)) return std::nullopt;
  std::array<long, 10> numbers{};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const auto n = ReadDigits(record.substr(i * d, d));
    if (!n) return std::nullopt;
    numbers[i] = *n;
  }
  SavedWindow w;
  w.cursorRow = int16_t(numbers[0]);
  w.cursorColumn = int16_t(numbers[1]);
  for (std::size_t i = 0; i < 4; ++i) {
    w.outer[i] = int16_t(numbers[2 + i]);
    w.own[i] = int16_t(numbers[6 + i]);
  }
  const long cells = CellCount(w.own);
  if (RecordLength(cells, digits) != long(record.size())) return std::nullopt;
  w.cells = std::string(record.substr(10 * d, std::size_t(2 * cells)));
  return w;
}

std::string NextFreeBytes(int32_t position) {
  const uint32_t v = uint32_t(position);
  return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}

int32_t NextFreeValue(std::string_view bytes) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(bytes[std::size_t(i)]);
  return int32_t(v);
}

// Where the stack's bytes live: the save file or the in-memory buffer.
// Offsets are 0-based; the format's positions are 1-based.
class SaveStore {
 public:
  virtual ~SaveStore() = default;
  virtual long Size() const = 0;
  virtual bool Read(long offset, std::size_t count, std::string& out) const = 0;
  virtual bool Write(long offset, std::string_view bytes) = 0;
};

class FileStore : public SaveStore {
 public:
  explicit FileStore(int fd) : fd_(fd) {}
  ~FileStore() override { ::close(fd_); }
  FileStore(const FileStore&) = delete;
  FileStore& operator=(const FileStore&) = delete;

  long Size() const override {
    struct stat st;
    return ::fstat(fd_, &st) == 0 ? long(st.st_size) : 0;
  }
  bool Read(long offset, std::size_t count, std::string& out) const override {
    out.assign(count, '\0');
    std::size_t done = 0;
    while (done < count) {
      const ssize_t n = ::pread(fd_, out.data() + done, count - done, off_t(offset) + off_t(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += std::size_t(n);
    }
    return true;
  }
  bool Write(long offset, std::string_view bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          ::pwrite(fd_, bytes.data() + done, bytes.size() - done, off_t(offset) + off_t(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += std::size_t(n);
    }
    return true;
  }

 private:
  int fd_;
};

class MemoryStore : public SaveStore {
 public:
  explicit MemoryStore(std::string& bytes) : bytes_(bytes) {}
  long Size() const override { return long(bytes_.size()); }
  bool Read(long offset, std::size_t count, std::string& out) const override {
    if (offset < 0 || std::size_t(offset) + count > bytes_.size()) return false;
    out = bytes_.substr(std::size_t(offset), count);
    return true;
  }
  bool Write(long offset, std::string_view bytes) override {
    if (offset < 0) return false;
    if (bytes_.size() < std::size_t(offset) + bytes.size())
      bytes_.resize(std::size_t(offset) + bytes.size(), '\0');
    bytes_.replace(std::size_t(offset), bytes.size(), bytes);
    return true;
  }

 private:
  std::string& bytes_;
};

// The next free position, or 5 when the store holds no usable stack (a
// position that points outside the store is taken as no record at all).
int32_t NextFree(const SaveStore& store) {
  const long size = store.Size();
  if (size <= 3) return kEmptyNextFree;
  std::string header;
  if (!store.Read(0, 4, header)) return kEmptyNextFree;
  const int32_t p = NextFreeValue(header);
  return p >= kEmptyNextFree && long(p) <= size + 1 ? p : kEmptyNextFree;
}

bool Append(SaveStore& store, const SavedWindow& w, RecordDigits digits) {
  const int32_t p = NextFree(store);
  const std::string record = EncodeRecord(w, digits);
  // The header moves last, so a record that failed to go in leaves the stack as it was.
  return store.Write(p - 1, record) && store.Write(0, NextFreeBytes(p + int32_t(record.size())));
}

std::string SaveFilePath(const Screen& screen) {
  return HostPath(screen.session.WorkFolder + std::string(kWindowSaveFile));
}

// The save file holds the screen's contents in a folder others may write to:
// never opened through a link planted in its place (the windows then go to
// memory), readable by its user only.
bool AppendToFile(const Screen& screen, const SavedWindow& w) {
  const int fd = OpenPrivateFile(SaveFilePath(screen), O_RDWR | O_CREAT);
  if (fd < 0) return false;
  FileStore store(fd);
  return Append(store, w, kFileDigits);
}

// The last record of the store, and where the stack ends once it is taken off.
struct LastRecord {
  SavedWindow window;
  int32_t start;  // 1-based position of the record: the new next free position
};

std::optional<LastRecord> ReadLastRecord(const SaveStore& store, RecordDigits digits) {
  const int32_t p = NextFree(store);
  if (p - kEmptyNextFree < RecordLength(0, digits)) return std::nullopt;
  std::string field;
  if (!store.Read(long(p) - 1 - digits.length, std::size_t(digits.length), field))
    return std::nullopt;
  const auto length = ReadDigits(field);
  if (!length || *length < RecordLength(0, digits) || long(p) - *length < kEmptyNextFree)
    return std::nullopt;
  const int32_t start = int32_t(long(p) - *length);
  std::string record;
  if (!store.Read(start - 1, std::size_t(*length), record)) return std::nullopt;
  auto window = DecodeRecord(record, digits);
  if (!window) return std::nullopt;
  return LastRecord{std::move(*window), start};
}

// Gives the screen back as it was under the window.
void Restore(Screen& screen, const SavedWindow& w) {
  WindowRecord& current = screen.CurrentWindow;
  current.depth = int16_t(current.depth > 0 ? current.depth - 1 : 0);
  current.top = w.outer[0];
  current.left = w.outer[1];
  current.bottom = w.outer[2];
  current.right = w.outer[3];
  Console& console = screen.console;
  const int16_t rows = console.Rows();
  const int16_t columns = console.Columns();
  std::size_t i = 0;  // the record holds two bytes for every cell of the frame
  for (int r = w.own[0]; r <= w.own[2] && i < w.cells.size(); ++r) {
    for (int c = w.own[1]; c <= w.own[3] && i < w.cells.size(); ++c, i += 2) {
      // A console that shrank since the push keeps what still fits.
      if (r < 1 || r > rows || c < 1 || c > columns) continue;
      const uint8_t attribute = uint8_t(w.cells[i + 1]);
      console.SetColour(attribute & 0x0F, uint8_t(attribute >> 4));
      console.SetCursor(int16_t(r), int16_t(c));
      console.Write(std::string_view(&w.cells[i], 1));
    }
  }
  console.SetCursor(w.cursorRow, w.cursorColumn);
}

enum class PopOutcome { kNoRecord, kPopped, kUnreadable };

// Takes the last record off the store and repaints it. Returns the store's
// next free position afterwards through `nextFree`.
PopOutcome PopFrom(Screen& screen, SaveStore& store, RecordDigits digits, int32_t& nextFree) {
  nextFree = NextFree(store);
  if (nextFree < 6) return PopOutcome::kNoRecord;
  const auto last = ReadLastRecord(store, digits);
  if (!last) return PopOutcome::kUnreadable;
  Restore(screen, last->window);
  nextFree = last->start;
  store.Write(0, NextFreeBytes(nextFree));
  return PopOutcome::kPopped;
}

void PopFromMemory(Screen& screen) {
  std::string& buffer = screen.windowSaveFallback;
  MemoryStore store(buffer);
  int32_t nextFree = kEmptyNextFree;
  const PopOutcome outcome = PopFrom(screen, store, kMemoryDigits, nextFree);
  if (outcome != PopOutcome::kPopped || nextFree < 6)
    buffer.clear();
  else
    buffer.resize(std::size_t(nextFree - 1));
}

void PopFromFile(Screen& screen) {
  const std::string path = SaveFilePath(screen);
  const int fd = OpenPrivateFile(path, O_RDWR);
  if (fd < 0) return;  // no file (or no file of ours): no window to close
  int32_t nextFree = kEmptyNextFree;
  PopOutcome outcome;
  {
    FileStore store(fd);
    outcome = PopFrom(screen, store, kFileDigits, nextFree);
  }
  // A stack that cannot be read back is of no use to anyone: start afresh.
  if (outcome != PopOutcome::kPopped || nextFree < 6) ::unlink(path.c_str());
}

void WriteAt(Console& console, int16_t row, int16_t column, std::string_view bytes) {
  console.SetCursor(row, column);
  console.Write(bytes);
}

}  // namespace

void PushWindow(Screen& screen, int16_t top, int16_t left, int16_t bottom, int16_t right) {
  const int16_t rows = ScreenRows(screen);
  const int16_t columns = ScreenColumns(screen);
  auto inside = [](int16_t v, int16_t last) { return v >= 1 && v <= last; };
  if (!inside(top, rows) || !inside(left, columns) || !inside(bottom, rows) ||
      !inside(right, columns))
    return;
  Console& console = screen.console;
  WindowRecord& current = screen.CurrentWindow;
  SavedWindow w;
  w.cursorRow = console.CursorRow();
  w.cursorColumn = console.CursorColumn();
  w.outer = {current.top, current.left, current.bottom, current.right};
  w.own = {top, left, bottom, right};
  w.cells.reserve(std::size_t(2 * CellCount(w.own)));
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      const Cell cell = console.ReadCell(int16_t(r), int16_t(c));
      w.cells.push_back(char(cell.character));
      w.cells.push_back(char(cell.attribute));
    }
  }
  // Once records are held in memory the newer ones follow them there, so
  // that the stack always closes newest first.
  const bool toFile = screen.windowSaveFallback.empty() && FitsFileRecord(w);
  if (!toFile || !AppendToFile(screen, w)) {
    MemoryStore store(screen.windowSaveFallback);
    Append(store, w, kMemoryDigits);
  }
  current = WindowRecord{int16_t(current.depth + 1), top, left, bottom, right};
}

void PopWindow(Screen& screen) {
  if (screen.windowSaveFallback.size() > 3)
    PopFromMemory(screen);
  else
    PopFromFile(screen);
}

void DrawFrame(Screen& screen, int16_t style) {
  const WindowRecord& w = screen.CurrentWindow;
  if (w.depth <= 0) return;
  struct Lines {
    char topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
  };
  Lines lines;
  switch (style) {
    case 0:
      lines = {' ', ' ', ' ', ' ', ' ', ' '};
      break;
    case 1:
      lines = {'\xda', '\xbf', '\xc0', '\xd9', '\xc4', '\xb3'};
      break;
    case 2:
      lines = {'\xc9', '\xbb', '\xc8', '\xbc', '\xcd', '\xba'};
      break;
    default:
      lines = {'\0', '\0', '\0', '\0', '\0', '\0'};
      break;
  }
  const int inner = w.right - w.left - 1;
  const std::size_t span = std::size_t(inner > 0 ? inner : 0);
  Console& console = screen.console;
  WriteAt(console, w.top, w.left,
          lines.topLeft + std::string(span, lines.horizontal) + lines.topRight);
  const std::string middle = lines.vertical + std::string(span, ' ') + lines.vertical;
  for (int r = w.top + 1; r <= w.bottom - 1; ++r) WriteAt(console, int16_t(r), w.left, middle);
  WriteAt(console, w.bottom, w.left,
          lines.bottomLeft + std::string(span, lines.horizontal) + lines.bottomRight);
}

void ScrollArea(Screen& screen, int16_t top, int16_t left, int16_t bottom, int16_t right,
                int16_t lines) {
  const int rows = ScreenRows(screen);
  const int columns = ScreenColumns(screen);
  const int firstRow = std::max(top + 1, 1);
  const int firstColumn = std::max(left + 1, 1);
  const int lastRow = std::min(bottom + 1, rows);
  const int lastColumn = std::min(right + 1, columns);
  if (firstRow > lastRow || firstColumn > lastColumn) return;
  const int height = lastRow - firstRow + 1;
  // More lines than the rectangle holds blank it all.
  int move = lines > 0 ? lines : -std::max(-int(lines), 1);
  move = std::clamp(move, -height, height);
  screen.console.Scroll(int16_t(firstRow), int16_t(firstColumn), int16_t(lastRow),
                        int16_t(lastColumn), int16_t(move));
}

void ShowMessage(Screen& screen, int16_t row, std::string_view text) {
  constexpr int16_t kWidth = 76;
  SetAttribute(screen, "+rh");
  std::vector<std::string> lines = WrapLines(text, 0, kWidth, "i");
  const int n = int(lines.size());
  int top = std::max(row - (n + 1) / 2 - 2, 1);
  int bottom = top + n + 1;
  if (bottom > ScreenRows(screen)) {
    bottom = ScreenRows(screen);
    top = bottom - n - 1;
  }
  if (top < 1) {
    SetAttribute(screen, "-");
    return;
  }
  auto trimmed = [](const std::string& line) {
    const std::size_t end = line.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : line.substr(0, end + 1);
  };
  // An empty message still gets the smallest box, so the caller's PopWindow
  // closes this box and not the window under it.
  int left = 0, right = 0;
  const std::vector<std::string> sizing = lines.empty() ? std::vector<std::string>{""} : lines;
  for (const std::string& line : sizing) {
    const int k = int(trimmed(line).size());
    if (right - left < k + 4) {
      left = 41 - (k + 1) / 2 - 2;
      right = 41 + k / 2 + 1;
    }
  }
  const int16_t depthBefore = screen.CurrentWindow.depth;
  PushWindow(screen, int16_t(top), int16_t(left), int16_t(bottom), int16_t(right));
  if (screen.CurrentWindow.depth == depthBefore) {
    // No room for the box (a console narrower than it): draw nothing over
    // whatever window is open.
    SetAttribute(screen, "-");
    return;
  }
  DrawFrame(screen, 1);
  for (int i = 0; i < n; ++i) {
    PlaceCursor(screen, int16_t(i + 1), 2);
    WriteText(screen, trimmed(lines[std::size_t(i)]));
  }
  SetAttribute(screen, "-");
}

}  // namespace vur
