// Test helpers for the data layer: a scripted record manager that records
// every call, a Stat buffer builder and hooks that log. (The fuzz targets use
// it too, so no test framework here.)
#pragma once

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "recman/file_layout.h"
#include "recman/little_endian.h"
#include "records/data_layer.h"

namespace vur::test {

// One key segment of a creation layout / Stat buffer.
struct SegmentPart {
  uint16_t position = 1;  // 1-based
  uint16_t length = 0;
  uint16_t flags = 0;
};

// A creation layout (also the Stat layout): file part, then the
// segments of all keys; `keys` counts keys (segments with flag 0x10 continue
// one key). An alternate collating table follows when one is given.
inline std::string CreationLayout(uint16_t recordLength, uint16_t keys,
                                  const std::vector<SegmentPart>& segments,
                                  const std::string& collatingTable = {}) {
  recman::FileLayout layout;
  layout.recordLength = recordLength;
  layout.pageSize = 4096;
  recman::KeyDef key;
  for (const SegmentPart& s : segments) {
    key.segments.push_back({uint16_t(s.position - 1), s.length, s.flags});
    if (!(s.flags & 0x10)) {
      layout.keys.push_back(key);
      key = recman::KeyDef{};
    }
  }
  if (!key.segments.empty()) layout.keys.push_back(key);
  if (!collatingTable.empty()) {
    recman::CollatingTable table{"UPPER   ", {}};
    std::memcpy(table.weights.data(), collatingTable.data(),
                std::min<std::size_t>(collatingTable.size(), 256));
    layout.table = table;
  }
  std::string bytes = recman::LayoutBytes(layout);
  WriteLe16(bytes.data() + 4, keys);  // as the test says, even when it disagrees
  return bytes;
}

struct RecordedCall {
  uint16_t operation = 0;
  std::string data;  // the data buffer as passed, dataLength bytes
  uint16_t dataLength = 0;
  std::string key;  // the whole 256-byte key buffer, when one was passed
  uint8_t keyLength = 0;
  int8_t keyNumber = 0;
};

// Answers every call through `respond` (status 0 when unset) and keeps the
// calls. respond may fill the data and key buffers as the engine would.
class ScriptedRecordManager : public RecordManager {
 public:
  using Responder = std::function<int16_t(const RecordedCall& call, uint8_t* data,
                                          uint16_t* dataLength, uint8_t* key)>;

  int16_t Call(uint16_t operation, void* positionBlock, void* dataBuffer, uint16_t* dataLength,
               void* keyBuffer, uint8_t keyLength, int8_t keyNumber) override {
    (void)positionBlock;
    RecordedCall call;
    call.operation = operation;
    call.dataLength = dataLength ? *dataLength : 0;
    if (dataBuffer && dataLength) call.data.assign(static_cast<char*>(dataBuffer), *dataLength);
    if (keyBuffer) call.key.assign(static_cast<char*>(keyBuffer), 256);
    call.keyLength = keyLength;
    call.keyNumber = keyNumber;
    calls.push_back(call);
    if (log) log->push_back("call " + std::to_string(operation));
    if (!respond) return 0;
    return respond(call, static_cast<uint8_t*>(dataBuffer), dataLength,
                   static_cast<uint8_t*>(keyBuffer));
  }

  std::vector<RecordedCall> calls;
  Responder respond;
  std::vector<std::string>* log = nullptr;

  std::vector<uint16_t> Operations() const {
    std::vector<uint16_t> ops;
    for (const auto& c : calls) ops.push_back(c.operation);
    return ops;
  }
};

// A responder for Open, Stat and Reset of files described by one Stat buffer.
inline int16_t AnswerStat(const std::string& stat, uint8_t* data, uint16_t* dataLength) {
  std::memcpy(data, stat.data(), std::min<std::size_t>(stat.size(), *dataLength));
  return 0;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A dictionary file: 2-byte length, then the layout.
inline std::string Dictionary(const std::string& layout) {
  std::string bytes(2, '\0');
  WriteLe16(bytes.data(), uint16_t(layout.size()));
  return bytes + layout;
}

// The end of the process, intercepted.
struct ProcessEnded {};

// Wires every hook of the layer to a log of events.
inline void LogHooks(DataLayer& layer, std::vector<std::string>& log, bool endThrows = false) {
  layer.showMessage = [&log](int16_t row, const std::string& text) {
    log.push_back("show " + std::to_string(row) + " " + text);
  };
  layer.removeMessage = [&log] { log.emplace_back("remove"); };
  layer.beep = [&log] { log.emplace_back("beep"); };
  layer.discardTypedKeys = [&log] { log.emplace_back("discard"); };
  layer.waitForKey = [&log] { log.emplace_back("wait key"); };
  layer.closeOrdinaryFiles = [&log] { log.emplace_back("close files"); };
  layer.endProcess = [&log, endThrows] {
    log.emplace_back("end");
    if (endThrows) throw ProcessEnded{};
  };
}

}  // namespace vur::test
