#include "report/report.h"

#include <string_view>

#include "core/packed_digits.h"
#include "forms/form_driver.h"
#include "records/key_navigation.h"

namespace vur {
namespace {

constexpr int16_t kPageLength = 66;
// A unit line that finds more lines than this on the page starts a new one:
// 6 heading lines and 55 units, with room left for the 4 lines of totals.
constexpr int16_t kLastUnitLineCount = 60;
constexpr int16_t kFirstGroupColumn = 68;
constexpr int16_t kGroupColumnStep = 10;
constexpr std::string_view kCoefficientMask = "ZZ9.9999";
constexpr std::string_view kPageNumberMask = "ZZZ9";
constexpr int32_t kGroupABase = 1000000;  // 100.0000: group A has no stored base

constexpr std::string_view kGroupHeadings[7] = {"   < A >", "   < B >", "   < C >", "   < D >",
                                                "   < E >", "   < F >", "   < G >"};

std::string Translated(Report& report, std::string_view text) {
  return TranslateText(report.catalogue, report.session, text);
}

void Justify(Report& report) {
  std::string code = "D";
  SpoolJustify(report.spool, code);
}

// Seven values of a group table in the coefficient mask, one column each,
// ending the line.
void PrintGroupValues(Report& report, const std::array<int32_t, 7>& values) {
  for (int16_t k = 0; k < 7; ++k)
    SpoolText(report.spool, int16_t(kFirstGroupColumn + kGroupColumnStep * k),
              CoefficientText(report.formatting, values[std::size_t(k)]), k == 6 ? 1 : 0);
}

// The last `count` digits of a packed code.
std::string LastDigits(std::string_view packed, std::size_t count) {
  const std::string digits = UnpackDigits(packed);
  return digits.size() > count ? digits.substr(digits.size() - count) : digits;
}

}  // namespace

std::string CoefficientText(Formatting& fmt, int32_t value) {
  // The mask formatter reads the user's decimal character on its first call.
  if (fmt.DecimalChar == 0 || value < 0 || value > 9999999)
    return FormatNumber(fmt, kCoefficientMask, double(value) / 10000.0);
  std::string text(kCoefficientMask.size(), ' ');
  int32_t whole = value / 10000, fraction = value % 10000;
  for (std::size_t i = 7; i >= 4; --i) {
    text[i] = char('0' + fraction % 10);
    fraction /= 10;
  }
  text[3] = fmt.DecimalChar;
  // "ZZ9": the units digit always, the others only when the value has them.
  for (std::size_t i = 3; i-- > 0;) {
    text[i] = char('0' + whole % 10);
    whole /= 10;
    if (whole == 0) break;
  }
  return text;
}

bool CheckSelection(Report& report, int16_t screen, int16_t exitKey) {
  if (exitKey == key::kEsc || screen != 1) return false;
  FormTables& tables = report.forms.tables;
  report.SelectionFrom = CodeToKey("0" + tables.Field(1, 1).value);
  report.SelectionTo = CodeToKey("0" + tables.Field(1, 2).value);
  // Byte order of the packed keys is the order of the codes.
  if (report.SelectionFrom > report.SelectionTo) return true;

  StoreFieldValue(tables.Field(2, 1), "");
  RunForm(report.forms, 2);
  return tables.Field(2, 1).value != "S";
}

ReportResult PrintReport(Report& report) {
  DataLayer& data = report.data;
  ReportResult result;
  // The end of a range is the only good end of a walk: any other status
  // leaves the report incomplete, and it is said so rather than printed.
  auto stopped = [&result](int16_t fileId, int16_t walkStatus) {
    if (walkStatus == status::kEndOfFile) return false;
    result.failedFile = fileId;
    result.status = walkStatus;
    return true;
  };
  int16_t propertyStatus =
      SetKeyRange(data, kPropertyFileId, 0, report.SelectionFrom, report.SelectionTo);
  if (propertyStatus == 0) {
    while ((propertyStatus = NextInRange(data, kPropertyFileId)) == 0) {
      report.PageNumber = 0;
      report.GroupTotals.fill(0);
      report.GroupBases[0] = kGroupABase;
      for (int k = 1; k < 7; ++k)
        report.GroupBases[std::size_t(k)] = PropertyBase(report.files, k - 1);

      const std::string code(PropertyCode(report.files));
      int16_t unitStatus = SetKeyRange(data, kOwnerFileId, 0, code, code);
      if (unitStatus == 0) {
        while ((unitStatus = NextInRange(data, kOwnerFileId)) == 0) {
          for (int k = 0; k < 7; ++k)
            report.UnitCoefficients[std::size_t(k)] = UnitCoefficient(report.files, k);
          PrintUnitLine(report);
          // 32-bit sums, wrapping as the suite's integers do.
          for (std::size_t k = 0; k < 7; ++k)
            report.GroupTotals[k] =
                int32_t(uint32_t(report.GroupTotals[k]) + uint32_t(report.UnitCoefficients[k]));
        }
      }
      if (stopped(kOwnerFileId, unitStatus)) return result;
      if (report.PageNumber != 0) {
        PrintTotals(report);
        ++result.propertiesPrinted;
      }
    }
  }
  stopped(kPropertyFileId, propertyStatus);
  return result;
}

std::string DataFileName(const Session& session, int16_t fileId) {
  return session.RootFolder + (fileId == kOwnerFileId ? "DADES\\PropietH" : "DADES\\FinquesH");
}

void PrintPageHeader(Report& report) {
  Spool& spool = report.spool;
  report.PageNumber = int16_t(report.PageNumber + 1);
  SpoolPage(spool, kPageLength);
  SpoolCommand(spool, "@e");
  SpoolText(spool, 1, report.installation[0], 0);
  Justify(report);
  SpoolText(spool, 85,
            Translated(report, "P\xb7GINA ") +
                FormatNumber(report.formatting, kPageNumberMask, double(report.PageNumber)),
            2);
  SpoolText(spool, 1,
            Translated(report, "FINCA ") + LastDigits(PropertyCode(report.files), 3) + " - " +
                std::string(PropertyName(report.files)),
            2);
  SpoolCommand(spool, "q");
  SpoolText(spool, 1, Translated(report, "COD"), 0);
  SpoolText(spool, 8, Translated(report, "DEPART."), 0);
  SpoolText(spool, 20, Translated(report, "COPROPIETARI"), 0);
  SpoolText(spool, 52, Translated(report, "N.I.F."), 0);
  Justify(report);
  for (int16_t k = 0; k < 7; ++k)
    SpoolText(spool, int16_t(kFirstGroupColumn + kGroupColumnStep * k),
              kGroupHeadings[std::size_t(k)], k == 6 ? 1 : 0);
  SpoolText(spool, 1, std::string(135, '-'), 1);
}

void PrintUnitLine(Report& report) {
  Spool& spool = report.spool;
  if (report.PageNumber == 0) PrintPageHeader(report);
  if (spool.SpoolLinesOnPage > kLastUnitLineCount) PrintPageHeader(report);
  SpoolText(spool, 1, LastDigits(UnitCode(report.files), 3), 0);
  SpoolText(spool, 8, UnitDesignation(report.files), 0);
  SpoolText(spool, 20, CoOwnerName(report.files), 0);
  SpoolText(spool, 52, CoOwnerTaxId(report.files), 0);
  Justify(report);
  PrintGroupValues(report, report.UnitCoefficients);
}

void PrintTotals(Report& report) {
  Spool& spool = report.spool;
  SpoolText(spool, 68, std::string(68, '-'), 1);
  SpoolText(spool, 20, Translated(report, "TOTALS"), 0);
  Justify(report);
  PrintGroupValues(report, report.GroupTotals);
  SpoolText(spool, 20, Translated(report, "BASES"), 0);
  Justify(report);
  PrintGroupValues(report, report.GroupBases);
  SpoolText(spool, 20, std::string(116, '='), 1);
}

}  // namespace vur
