// The file both record manager benchmarks measure: 100,000 records of 400
// bytes, a 4-byte code as key 0 and a 30-byte name through an alternate
// collating table as key 1, inserted in shuffled order as an aged file holds
// them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "recman/file_layout.h"

namespace vur::bench {

constexpr int kRecords = 100000;
constexpr uint16_t kRecordLength = 400;

std::string KeyOf(int i) {
  // Packed-digit style codes: every byte 128 + two decimal digits.
  const int digits[4] = {i / 1000000 % 100, i / 10000 % 100, i / 100 % 100, i % 100};
  std::string k(4, '\0');
  for (int j = 0; j < 4; ++j) k[j] = static_cast<char>(128 + digits[j]);
  return k;
}

std::string NameOf(int i) {
  static const char* const first[] = {"Anna", "jordi", "Marta", "pere", "N\xa4ria", "Oriol"};
  static const char* const last[] = {"Vila", "sol\x82", "Puig", "ferrer", "Serra", "Roca"};
  std::string name =
      std::string(first[i % 6]) + " " + last[(i / 6) % 6] + " " + std::to_string(i % 5000);
  name.resize(30, ' ');
  return name;
}

std::string LayoutBytes() {
  vur::recman::FileLayout layout;
  layout.recordLength = kRecordLength;
  layout.pageSize = 4096;
  layout.keys.push_back({{{0, 4, 0}}, 4, false, false, 0});
  layout.keys.push_back(
      {{{8, 30, vur::recman::flag::kAlternateTable | vur::recman::flag::kDuplicates}},
       30,
       true,
       false,
       0});
  vur::recman::CollatingTable table;
  table.name = "UPPER   ";
  for (int b = 0; b < 256; ++b)
    table.weights[b] = static_cast<uint8_t>(b >= 'a' && b <= 'z' ? b - 32 : b);
  layout.table = table;
  return vur::recman::LayoutBytes(layout);
}

// The records in the shuffled order they are inserted in.
std::vector<std::string> ShuffledRecords() {
  std::vector<int> order(kRecords);
  for (int i = 0; i < kRecords; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  std::vector<std::string> records;
  records.reserve(kRecords);
  for (int i : order) {
    std::string record(kRecordLength, ' ');
    record.replace(0, 4, KeyOf(i));
    record.replace(8, 30, NameOf(i));
    // Every field keeps its width: the record stays 400 bytes.
    std::string address = "CARRER MAJOR " + std::to_string(i);
    address.resize(20, ' ');
    record.replace(100, 20, address);
    records.push_back(record);
  }
  return records;
}

}  // namespace vur::bench
