// The list of participation coefficients: the selection check the form driver
// calls at the end of each screen, and the report itself, written into the
// open spool property by property.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/catalogue.h"
#include "core/session.h"
#include "format/formatting.h"
#include "forms/forms.h"
#include "records/data_layer.h"
#include "report/module_files.h"
#include "report/spool.h"

namespace vur {

// The report's state for one run. The layers it writes through belong to
// the runtime; the selection and the three tables (groups A to G, in
// ten-thousandths) are its own.
struct Report {
  DataLayer& data;
  ModuleFiles& files;
  Spool& spool;
  Catalogue& catalogue;
  const Session& session;
  const InstallationLines& installation;
  Formatting& formatting;
  Forms& forms;

  // Packed keys of the first and last property to list.
  std::string SelectionFrom{};
  std::string SelectionTo{};
  std::array<int32_t, 7> GroupBases{};
  std::array<int32_t, 7> UnitCoefficients{};
  std::array<int32_t, 7> GroupTotals{};
  // Pages of the current property; 0 until its first unit is printed.
  int16_t PageNumber = 0;
};

// The form driver's end-of-screen check: true sends the operator back into
// the screen. Screen 1 left with anything but Esc takes the two codes as the
// selection, refuses an inverted range and asks for the confirmation on
// screen 2, which only "S" gives.
bool CheckSelection(Report& report, int16_t screen, int16_t exitKey);

// How a run of the report ended.
struct ReportResult {
  // Properties listed: those of the selection that have units.
  int32_t propertiesPrinted = 0;
  // A walk that stopped on anything but the end of its range (a damaged
  // record, a read error): the file and the status it answered. The spool
  // then holds a report cut short, which must not be printed.
  int16_t failedFile = 0;
  int16_t status = 0;
  bool CutShort() const { return status != 0; }
};

// Every property of the selection that has units, each from a page 1 of its
// own, into the open spool. A walk over either file that ends on anything but
// the end of its range stops the report there.
ReportResult PrintReport(Report& report);

// The name of a module data file as the report opens it (RootFolder +
// "DADES\FinquesH" or "DADES\PropietH"), for messages.
std::string DataFileName(const Session& session, int16_t fileId);

// A coefficient, total or base (ten-thousandths) in the mask "ZZ9.9999".
// Values of 0 to 999.9999, all a report normally holds, are laid out
// straight from the integer, the same as the mask formatter would.
std::string CoefficientText(Formatting& fmt, int32_t value);

// The blocks of a page: heading, one unit, the property's totals and bases.
void PrintPageHeader(Report& report);
void PrintUnitLine(Report& report);
void PrintTotals(Report& report);

}  // namespace vur
