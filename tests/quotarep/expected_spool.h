// The spool a report should give, worked out in the test from the record
// layout (columns, line feeds, page breaks at 55 units) and the fixture's CSV
// files, without the module's own code: a second opinion to compare against.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp850.h"

namespace vur::test {

// One row of properties.csv: the code, the name, and then the six bases in columns 2 to 7.
struct FixtureProperty {
  int code = 0;
  std::string name;              // UTF-8
  std::array<int32_t, 6> bases;  // groups B to G, ten-thousandths
};

// One row of owners.csv: property, unit, designation, owner, NIF, and then seven coefficients in
// columns 5 to 11.
struct FixtureUnit {
  int property = 0;
  int unit = 0;
  std::string designation, owner, nif;  // UTF-8
  std::array<int32_t, 7> coefficients;  // groups A to G
};

struct Fixture {
  std::vector<FixtureProperty> properties;  // in code order
  std::vector<FixtureUnit> units;           // in property, unit order
};

// One CSV line: fields split at commas, "..." quoting with "" for a quote.
inline std::vector<std::string> CsvFields(const std::string& line) {
  // The result starts with one empty field, so an empty line gives one field and "a,,b" gives
  // three.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // Inside quotes, "" adds one quote and skips the second, and a lone quote closes the
      // quoting. The quote characters themselves never reach the field.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c != '\r') {
      fields.back() += c;
    }
  }
  return fields;
}

// "12.5" as ten-thousandths (125000); the fixture holds no negatives.
inline int32_t TenThousandths(const std::string& text) {
  const std::size_t point = text.find('.');
  int32_t whole = std::stoi(text.substr(0, point));
  std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  // For "12.5", the whole part is 12 and "5" pads to "5000", giving 125000. A fraction longer than
  // four digits is cut, so "1.23456" gives 12345.
  fraction.resize(4, '0');
  return whole * 10000 + std::stoi(fraction);
}

inline std::vector<std::vector<std::string>> CsvRows(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  // The header line is skipped, as is every empty line after it.
  std::getline(in, line);  // header
  while (std::getline(in, line))
    if (!line.empty()) rows.push_back(CsvFields(line));
  return rows;
}

// properties.csv and owners.csv of a fixture folder.
inline Fixture LoadFixture(const std::string& folder) {
  Fixture f;
  for (const auto& r : CsvRows(folder + "/properties.csv")) {
    FixtureProperty p;
    // at() throws std::out_of_range on a short row, so a malformed fixture stops the load.
    p.code = std::stoi(r.at(0));
    p.name = r.at(1);
    for (std::size_t k = 0; k < 6; ++k) p.bases[k] = TenThousandths(r.at(2 + k));
    f.properties.push_back(p);
  }
  for (const auto& r : CsvRows(folder + "/owners.csv")) {
    FixtureUnit u;
    u.property = std::stoi(r.at(0));
    u.unit = std::stoi(r.at(1));
    u.designation = r.at(2);
    u.owner = r.at(3);
    u.nif = r.at(4);
    for (std::size_t k = 0; k < 7; ++k) u.coefficients[k] = TenThousandths(r.at(5 + k));
    f.units.push_back(u);
  }
  return f;
}

struct ExpectedOptions {
  // device is used as it is, while installationLine is converted to code page 850.
  std::string device;            // code page 850
  std::string installationLine;  // UTF-8
  std::string language = "CAT";
  char decimal = ',';
};

// The report's headings in each language, as the catalogue gives them.
inline std::map<std::string, std::string> Headings(const std::string& language) {
  // Any language other than "SPA" gets the Catalan headings.
  if (language == "SPA")
    return {{"page", "PÁGINA "},   {"property", "FINCA "},     {"code", "COD"},
            {"unit", "DEPART."},   {"owner", "COPROPIETARIO"}, {"nif", "N.I.F."},
            {"totals", "TOTALES"}, {"bases", "BASES"}};
  return {{"page", "PÀGINA "},  {"property", "FINCA "},    {"code", "COD"},
          {"unit", "DEPART."},  {"owner", "COPROPIETARI"}, {"nif", "N.I.F."},
          {"totals", "TOTALS"}, {"bases", "BASES"}};
}

class ExpectedSpoolWriter {
 public:
  explicit ExpectedSpoolWriter(const ExpectedOptions& o) : o_(o), words_(Headings(o.language)) {
    Record("DEVICE" + o.device);
  }

  void Property(const FixtureProperty& p, const std::vector<FixtureUnit>& units) {
    // A property with no units writes nothing, not even its heading.
    if (units.empty()) return;
    int page = 0;
    std::array<int64_t, 7> totals{};
    for (const FixtureUnit& u : units) {
      // Heading (6 lines) and at most 55 units a page.
      if (page == 0 || lines_ > 60) Header(p, ++page);
      Text(1, Digits(u.unit, 3), 0);
      Text(8, Field(u.designation, 10), 0);
      Text(20, Field(u.owner, 30), 0);
      Text(52, Field(u.nif, 17), 0);
      Record("JUSD");
      Groups(std::vector<int64_t>(u.coefficients.begin(), u.coefficients.end()));
      for (std::size_t k = 0; k < 7; ++k) totals[k] += u.coefficients[k];
    }
    Text(68, std::string(68, '-'), 1);
    Text(20, Word("totals"), 0);
    Record("JUSD");
    Groups(std::vector<int64_t>(totals.begin(), totals.end()));
    Text(20, Word("bases"), 0);
    Record("JUSD");
    // Group A's base is always 1000000, that is 100.0000, followed by the property's bases for B
    // to G.
    std::vector<int64_t> bases{1000000};
    bases.insert(bases.end(), p.bases.begin(), p.bases.end());
    Groups(bases);
    Text(20, std::string(116, '='), 1);
  }

  const std::string& Bytes() const { return out_; }

 private:
  void Record(const std::string& cp850) { out_ += cp850 + "\r\n"; }
  static std::string Number(int n) {
    // A number comes out with a leading space or minus and a trailing space: 8 gives " 8 " and -3
    // gives "-3 ". A text record then reads " 20 ,TOTALS, 0 ".
    return (n < 0 ? "-" : " ") + std::to_string(n < 0 ? -n : n) + " ";
  }
  void Text(int column, const std::string& cp850, int feeds) {
    Record(Number(column) + "," + cp850 + "," + Number(feeds));
    // Only the feeds move lines_; text without feeds stays on the same line.
    lines_ += feeds;
  }
  std::string Word(const std::string& id) { return Utf8ToCp850Lossy(words_.at(id)); }
  static std::string Field(const std::string& utf8, std::size_t width) {
    std::string s = Utf8ToCp850Lossy(utf8);
    // The field is padded with spaces or cut to width. This is done after conversion, so the width
    // counts code page 850 bytes.
    s.resize(width, ' ');
    return s;
  }
  static std::string Digits(int value, int width) {
    char buffer[16];
    // The value is zero-padded to width, so (7, 3) gives "007".
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    return buffer;
  }
  // "ZZ9.9999" with the user's decimal character.
  std::string Fixed4(int64_t v) const {
    char buffer[32];
    // The whole part is right-aligned in three places, then comes the decimal character, then four
    // zero-padded digits: 125000 with ',' gives " 12,5000".
    std::snprintf(buffer, sizeof buffer, "%3lld%c%04lld", static_cast<long long>(v / 10000),
                  o_.decimal, static_cast<long long>(v % 10000));
    return buffer;
  }
  void Groups(const std::vector<int64_t>& values) {
    // The seven groups sit at columns 68, 78 and so on up to 128; only the last one feeds a line.
    for (int k = 0; k < 7; ++k) Text(68 + 10 * k, Fixed4(values[std::size_t(k)]), k == 6 ? 1 : 0);
  }
  void Header(const FixtureProperty& p, int page) {
    Record("PAGE 66 ");
    // The counter restarts at each page, so the heading's own feeds are counted from zero.
    lines_ = 0;
    Record("*@e");
    Text(1, Utf8ToCp850Lossy(o_.installationLine), 0);
    Record("JUSD");
    char number[8];
    // The page number is right-aligned in four places, so page 1 is appended as "   1".
    std::snprintf(number, sizeof number, "%4d", page);
    Text(85, Word("page") + number, 2);
    Text(1, Word("property") + Digits(p.code, 3) + " - " + Field(p.name, 30), 2);
    Record("*q");
    Text(1, Word("code"), 0);
    Text(8, Word("unit"), 0);
    Text(20, Word("owner"), 0);
    Text(52, Word("nif"), 0);
    Record("JUSD");
    for (int k = 0; k < 7; ++k)
      Text(68 + 10 * k, std::string("   < ") + char('A' + k) + " >", k == 6 ? 1 : 0);
    Text(1, std::string(135, '-'), 1);
  }

  ExpectedOptions o_;
  std::map<std::string, std::string> words_;
  std::string out_;
  int lines_ = 0;
};

// The spool of the properties from..to of the fixture.
inline std::string ExpectedSpool(const Fixture& f, int from, int to, const ExpectedOptions& o) {
  ExpectedSpoolWriter w(o);
  for (const FixtureProperty& p : f.properties) {
    // Only the properties from..to, inclusive, are kept; their units are gathered by property code
    // in fixture order.
    if (p.code < from || p.code > to) continue;
    std::vector<FixtureUnit> units;
    for (const FixtureUnit& u : f.units)
      if (u.property == p.code) units.push_back(u);
    w.Property(p, units);
  }
  return w.Bytes();
}

// A readable file (UTF-8, LF) as the spool's bytes (code page 850, CR LF).
inline std::string SpoolFromReadable(const std::string& utf8) {
  std::string out;
  std::istringstream in(utf8);
  std::string line;
  while (std::getline(in, line)) out += Utf8ToCp850Lossy(line) + "\r\n";
  return out;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  // A file that cannot be read gives an empty string.
  all << in.rdbuf();
  return all.str();
}

}  // namespace vur::test
