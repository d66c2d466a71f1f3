// The real record manager with one fault planted: after it is armed, the
// n-th read of the data file whose name holds a given text answers a given
// status instead of its record, as the engine does for a damaged record or a
// failing disk. Everything else goes through unchanged.
#pragma once

#include <cstring>
#include <map>
#include <string>

#include "recman/record_manager.h"

namespace vur::test {

class FaultyEngine : public RecordManager {
 public:
  explicit FaultyEngine(RecordManager& real) : real_(real) {}

  void FailRead(const std::string& fileName, int nth, int16_t answer) {
    fileName_ = fileName;
    nth_ = nth;
    answer_ = answer;
    reads_ = 0;
  }

  int16_t Call(uint16_t operation, void* positionBlock, void* dataBuffer, uint16_t* dataLength,
               void* keyBuffer, uint8_t keyLength, int8_t keyNumber) override {
    const uint16_t base = operation % 100;
    if (base == op::kOpen) {
      const char* path = static_cast<const char*>(keyBuffer);
      names_[positionBlock] = std::string(path, strnlen(path, keyLength));
    }
    const bool read = (base >= op::kGetEqual && base <= op::kGetLast) || base == op::kGetDirect;
    if (read && nth_ > 0 && Names(positionBlock).find(fileName_) != std::string::npos &&
        ++reads_ == nth_)
      return answer_;
    return real_.Call(operation, positionBlock, dataBuffer, dataLength, keyBuffer, keyLength,
                      keyNumber);
  }
  int16_t UseDataServer(const DataServer& server) override { return real_.UseDataServer(server); }

 private:
  std::string Names(void* positionBlock) const {
    const auto it = names_.find(positionBlock);
    return it == names_.end() ? std::string() : it->second;
  }

  RecordManager& real_;
  std::map<void*, std::string> names_;
  std::string fileName_;
  int nth_ = 0;
  int16_t answer_ = 0;
  int reads_ = 0;
};

}  // namespace vur::test
