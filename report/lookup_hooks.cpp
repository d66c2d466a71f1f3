/*
 * Supplies the module's hooks for the browse lookup. Only lookup 1 produces text: its line and its
 * take-over both read the property record buffer, so they use whichever property record was last
 * read into it. WireLookupHooks installs these functions and the file-name mapping into the browse
 * and its forms.
 */
#include "report/lookup_hooks.h"

#include "core/packed_digits.h"
#include "forms/form_display.h"

namespace vur {
namespace {

// The last three of the code's four digits: codes run from 1 to 999.
std::string ShortCode(const ModuleFiles& files) {
  // A code unpacking to "0042" yields "042"; one with three or fewer digits is returned whole.
  const std::string digits = UnpackDigits(PropertyCode(files));
  return digits.size() > 3 ? digits.substr(digits.size() - 3) : digits;
}

}  // namespace

LookupStart LookupStartKey(int16_t /*lookup*/) {
  return {};
}

std::string LookupLineText(const ModuleFiles& files, int16_t lookup) {
  if (lookup != kPropertyLookup) return {};
  return ShortCode(files) + "  " + std::string(PropertyName(files));
}

void LookupTakeOver(Forms& forms, const ModuleFiles& files, int16_t lookup, int16_t page,
                    int16_t field) {
  if (lookup != kPropertyLookup) return;
  CheckField(forms, page, ShortCode(files), field, 0);
}

void WireLookupHooks(Browse& browse, const ModuleFiles& files) {
  browse.lookupStartKey = [](int16_t lookup) { return LookupStartKey(lookup); };
  // The files are captured by reference, so they must outlive the browse's hooks.
  browse.lookupLineText = [&files](int16_t lookup) { return LookupLineText(files, lookup); };
  // These are the same relative names OpenModuleFiles opens; any other id gets an empty name.
  browse.dataFileName = [](int16_t fileId) -> std::string {
    if (fileId == kPropertyFileId) return "DADES\\FinquesH";
    if (fileId == kOwnerFileId) return "DADES\\PropietH";
    return {};
  };
  Forms& forms = browse.forms;
  forms.lookupTakeOver = [&forms, &files](int16_t lookup, int16_t page, int16_t field) {
    LookupTakeOver(forms, files, lookup, page, field);
  };
  WireBrowseLookup(browse);
}

}  // namespace vur
