#include "apps/vurdata/csv.h"

namespace vur::vurdata {

CsvTable ParseCsv(std::string_view text) {
  CsvTable table;
  std::size_t pos = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  int32_t line = 1;

  auto lineBreak = [&](std::size_t at) -> std::size_t {  // length of a break at `at`, or 0
    if (at >= text.size()) return 0;
    if (text[at] == '\n') return 1;
    if (text[at] == '\r') return (at + 1 < text.size() && text[at + 1] == '\n') ? 2 : 1;
    return 0;
  };

  while (pos < text.size()) {
    if (std::size_t br = lineBreak(pos)) {  // an empty line
      pos += br;
      ++line;
      continue;
    }
    CsvRow row;
    row.line = line;
    for (;;) {
      std::string field;
      const std::size_t column = row.fields.size() + 1;
      if (pos < text.size() && text[pos] == '"') {
        const int32_t openedOn = line;
        ++pos;
        for (;;) {
          if (pos >= text.size()) {
            table.error = "line " + std::to_string(openedOn) + ", column " +
                          std::to_string(column) + ": the quoted field is never closed";
            return table;
          }
          if (text[pos] == '"') {
            if (pos + 1 < text.size() && text[pos + 1] == '"') {
              field += '"';
              pos += 2;
              continue;
            }
            ++pos;
            break;
          }
          if (std::size_t br = lineBreak(pos)) {
            field.append(text.substr(pos, br));
            pos += br;
            ++line;
            continue;
          }
          field += text[pos++];
        }
        if (pos < text.size() && text[pos] != ',' && !lineBreak(pos)) {
          table.error = "line " + std::to_string(line) + ", column " + std::to_string(column) +
                        ": text after the closing quote";
          return table;
        }
      } else {
        while (pos < text.size() && text[pos] != ',' && !lineBreak(pos)) {
          if (text[pos] == '"') {
            table.error = "line " + std::to_string(line) + ", column " + std::to_string(column) +
                          ": a quote inside a field that does not start with one";
            return table;
          }
          field += text[pos++];
        }
      }
      row.fields.push_back(std::move(field));
      if (pos < text.size() && text[pos] == ',') {
        ++pos;
        continue;
      }
      break;
    }
    table.rows.push_back(std::move(row));
    if (std::size_t br = lineBreak(pos)) {
      pos += br;
      ++line;
    }
  }
  return table;
}

std::string CsvLine(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    const std::string& f = fields[i];
    // A lone empty field is quoted, or the row would read as an empty line.
    bool quote = f.find_first_of(",\"\r\n") != std::string::npos ||
                 (!f.empty() && (f.front() == ' ' || f.back() == ' ')) ||
                 (f.empty() && fields.size() == 1) ||
                 f.rfind("\xEF\xBB\xBF", 0) == 0;  // read back as a byte-order mark
    if (!quote) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += "\r\n";
  return out;
}

}  // namespace vur::vurdata
