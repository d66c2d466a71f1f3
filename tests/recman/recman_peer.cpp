// A second process for the record manager tests. Reads one command a line on
// standard input, makes the call through the entry point and writes the
// status; after a read that found a record, a blank and the record's first
// eight bytes follow.
//   open PATH MODE OWNER      (OWNER "-" for none)
//   get OPERATION KEYNUMBER KEY   (KEY "-" for none; OPERATION may carry a lock bias)
//   insert RECORD
//   unlock | close | begin | end | abort
//   server SCHEMA ROOT        (from then on, an engine with its files on the
//                              test server VUR_PG_CONNINFO names)
// Records and keys are plain text tokens.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "recman/record_manager.h"

int main() {
  std::array<char, vur::kPositionBlockSize> block{};
  std::array<char, 1536> data{};
  std::array<char, 256> key{};
  // The process's own engine behind the entry point, or one on the server.
  std::unique_ptr<vur::RecordManager> server;
  auto call = [&server](uint16_t operation, void* positionBlock, void* dataBuffer,
                        uint16_t* dataLength, void* keyBuffer, uint8_t keyLength,
                        int8_t keyNumber) {
    return server ? server->Call(operation, positionBlock, dataBuffer, dataLength, keyBuffer,
                                 keyLength, keyNumber)
                  : ::BTRCALL(operation, positionBlock, dataBuffer, dataLength, keyBuffer,
                              keyLength, keyNumber);
  };
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    uint16_t length = 0;
    int16_t status = -1;
    std::string found;
    auto put = [](std::array<char, 256>& buffer, const std::string& text) {
      buffer.fill('\0');
      if (text != "-") text.copy(buffer.data(), buffer.size() - 1);
      return static_cast<uint8_t>(text == "-" ? 0 : text.size());
    };
    auto control = [&](uint16_t operation) {
      return call(operation, nullptr, nullptr, &length, nullptr, 0, 0);
    };
    if (command == "open") {
      std::string path, owner;
      int mode = 0;
      in >> path >> mode >> owner;
      data.fill('\0');
      if (owner != "-") owner.copy(data.data(), 8);
      length = 9;
      const uint8_t keyLength = put(key, path);
      status = call(vur::op::kOpen, block.data(), data.data(), &length, key.data(), keyLength,
                    static_cast<int8_t>(mode));
    } else if (command == "get") {
      int operation = 0, keyNumber = 0;
      std::string value;
      in >> operation >> keyNumber >> value;
      const uint8_t keyLength = put(key, value);
      length = static_cast<uint16_t>(data.size());
      status = call(static_cast<uint16_t>(operation), block.data(), data.data(), &length,
                    key.data(), keyLength, static_cast<int8_t>(keyNumber));
      if (status == 0) found = " " + std::string(data.data(), std::min<uint16_t>(length, 8));
    } else if (command == "insert") {
      std::string record;
      in >> record;
      record.copy(data.data(), data.size());
      length = static_cast<uint16_t>(record.size());
      status = call(vur::op::kInsert, block.data(), data.data(), &length, key.data(), 255, 0);
    } else if (command == "unlock") {
      status = call(vur::op::kUnlock, block.data(), data.data(), &length, key.data(), 0, 0);
    } else if (command == "close") {
      status = call(vur::op::kClose, block.data(), data.data(), &length, key.data(), 0, 0);
    } else if (command == "begin") {
      status = control(vur::op::kBeginTransaction);
    } else if (command == "end") {
      status = control(vur::op::kEndTransaction);
    } else if (command == "abort") {
      status = control(vur::op::kAbortTransaction);
    } else if (command == "server") {
      vur::RecordManagerOptions options;
      const char* connection = std::getenv("VUR_PG_CONNINFO");
      options.server.connection = connection ? connection : "";
      in >> options.server.schema >> options.server.root;
      server = vur::NewRecordManager(options);
      status = 0;
    }
    std::cout << status << found << std::endl;
  }
  return 0;
}
