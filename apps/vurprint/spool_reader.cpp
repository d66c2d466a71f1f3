/*
 * Turns spool bytes into records. ReadSpool cuts the bytes at line feeds, strips a trailing
 * carriage return, takes line one as the device record and passes each later non-blank line to
 * ParseRecord. ParseRecord tries the PAGE, "*" and JUS prefixes in that order and leaves anything
 * else to ParseTextRecord; numbers go through ParseSpoolNumber. The first line that fails ends the
 * reading, and only its number and bytes are kept.
 */
#include "apps/vurprint/spool_reader.h"

namespace vur {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A text record: the column runs up to the first comma, the line feeds follow
// the last one, and everything between (commas included) is the text.
std::optional<SpoolRecord> ParseTextRecord(std::string_view record) {
  const std::size_t first = record.find(',');
  const std::size_t last = record.rfind(',');
  // With a single comma, first equals last and there is no text field, so the record is refused;
  // "5,A,B,1" gives column 5, line feeds 1 and text "A,B".
  if (first == std::string_view::npos || first == last) return std::nullopt;
  const auto column = ParseSpoolNumber(record.substr(0, first));
  const auto lineFeeds = ParseSpoolNumber(record.substr(last + 1));
  if (!column || !lineFeeds) return std::nullopt;
  SpoolRecord parsed;
  parsed.kind = SpoolRecordKind::kText;
  parsed.column = *column;
  parsed.number = *lineFeeds;
  parsed.text = std::string(record.substr(first + 1, last - first - 1));
  return parsed;
}

std::optional<SpoolRecord> ParseRecord(std::string_view record) {
  SpoolRecord parsed;
  if (StartsWith(record, "PAGE")) {
    const auto length = ParseSpoolNumber(record.substr(4));
    if (!length) return std::nullopt;
    parsed.kind = SpoolRecordKind::kPage;
    parsed.number = *length;
    return parsed;
  }
  if (StartsWith(record, "*")) {
    parsed.kind = SpoolRecordKind::kControl;
    parsed.text = std::string(record.substr(1));
    return parsed;
  }
  if (StartsWith(record, "JUS")) {
    parsed.kind = SpoolRecordKind::kJustify;
    parsed.text = std::string(record.substr(3));
    return parsed;
  }
  return ParseTextRecord(record);
}

}  // namespace

std::optional<int16_t> ParseSpoolNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  const std::size_t digitsFrom = i;
  int32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Stopping above 32768 keeps the int32 from overflowing on long digit runs; 32768 itself
    // passes because "-32768" is in range, and the check below refuses "+32768".
    if (value > 32768) return std::nullopt;
  }
  if (i == digitsFrom) return std::nullopt;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i != text.size()) return std::nullopt;
  if (negative) value = -value;
  if (value > 32767 || value < -32768) return std::nullopt;
  return int16_t(value);
}

SpoolReadResult ReadSpool(std::string_view bytes) {
  SpoolReadResult result;
  int32_t line = 0;
  std::size_t at = 0;
  auto fail = [&](std::string_view record) {
    result.records.clear();
    result.errorLine = line;
    result.errorRecord = std::string(record);
    return result;
  };
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view record = bytes.substr(at, end - at);
    at = end + 1;
    ++line;
    // Without this, a CR LF spool would end each last number with '\r' and ParseSpoolNumber would
    // refuse it.
    if (!record.empty() && record.back() == '\r') record.remove_suffix(1);
    if (line == 1) {
      // The device check comes before the blank-line skip, so a blank first line fails.
      if (!StartsWith(record, "DEVICE")) return fail(record);
      result.records.push_back(
          {SpoolRecordKind::kDevice, line, std::string(record.substr(6)), 0, 0});
      continue;
    }
    if (record.empty()) continue;
    std::optional<SpoolRecord> parsed = ParseRecord(record);
    if (!parsed) return fail(record);
    parsed->line = line;
    result.records.push_back(std::move(*parsed));
  }
  if (line == 0) {
    // Not even a device record: the module could not write its spool.
    line = 1;
    return fail("");
  }
  return result;
}

}  // namespace vur
