/*
 * Maps 1-based page, field and lookup numbers onto flat vectors; a number out of range gets a
 * blank entry, a fresh scratch one on each mutable call or a shared static one for const reads, so
 * writes to it are lost. Reset sizes pages and fields together and empties the lookups, so
 * ResetLookups must come after it.
 */
#include "forms/form_tables.h"

namespace vur {

FormPage& FormTables::Page(int16_t page) {
  // The size test also covers a PageCount that no longer matches the vector.
  if (!HasPage(page) || std::size_t(page) > pages.size()) return sparePage_ = FormPage{};
  return pages[std::size_t(page - 1)];
}

const FormPage& FormTables::Page(int16_t page) const {
  static const FormPage kEmpty{};
  if (!HasPage(page) || std::size_t(page) > pages.size()) return kEmpty;
  return pages[std::size_t(page - 1)];
}

FormField& FormTables::Field(int16_t page, int16_t field) {
  // Field slots run page by page: page 2, field 3 with MaxFields 10 gives index 12.
  const std::size_t i = std::size_t(page - 1) * std::size_t(MaxFields) + std::size_t(field - 1);
  if (!HasField(page, field) || i >= fields.size()) return spareField_ = FormField{};
  return fields[i];
}

const FormField& FormTables::Field(int16_t page, int16_t field) const {
  static const FormField kEmpty{};
  const std::size_t i = std::size_t(page - 1) * std::size_t(MaxFields) + std::size_t(field - 1);
  if (!HasField(page, field) || i >= fields.size()) return kEmpty;
  return fields[i];
}

LookupDef& FormTables::Lookup(int16_t lookup) {
  if (!HasLookup(lookup) || std::size_t(lookup) > lookups.size()) return spareLookup_ = LookupDef{};
  return lookups[std::size_t(lookup - 1)];
}

const LookupDef& FormTables::Lookup(int16_t lookup) const {
  static const LookupDef kEmpty{};
  if (!HasLookup(lookup) || std::size_t(lookup) > lookups.size()) return kEmpty;
  return lookups[std::size_t(lookup - 1)];
}

void FormTables::Reset(int16_t pageCount, int16_t maxFields) {
  PageCount = pageCount < 0 ? 0 : pageCount;
  MaxFields = maxFields < 0 ? 0 : maxFields;
  pages.assign(std::size_t(PageCount), FormPage{});
  // A page's slots exist up to MaxFields whatever its fieldCount.
  fields.assign(std::size_t(PageCount) * std::size_t(MaxFields), FormField{});
  ResetLookups(0);
}

void FormTables::ResetLookups(int16_t lookupCount) {
  LookupCount = lookupCount < 0 ? 0 : lookupCount;
  lookups.assign(std::size_t(LookupCount), LookupDef{});
}

void StoreFieldValue(FormField& field, std::string_view text) {
  // A negative length is taken as zero, leaving an empty value.
  const std::size_t n = field.length > 0 ? std::size_t(field.length) : 0;
  field.value.assign(text.substr(0, n));
  // Length 5 and text "AB" give "AB" followed by three blanks.
  field.value.resize(n, ' ');
}

}  // namespace vur
