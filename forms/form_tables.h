// The form tables: the pages of the selection form, their fields and the
// lookup windows F4 opens. Filled once by LoadForm; afterwards only the field
// values change, when the operator's typing is stored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input/input.h"

namespace vur {

// Bits of FormField::flags.
namespace field_flag {
inline constexpr int16_t kBlankStart = 1;   // starts blank; a blank entry keeps the value
inline constexpr int16_t kMasked = 2;       // typed behind a mask, never shown
inline constexpr int16_t kDisplayOnly = 4;  // shown, never visited
inline constexpr int16_t kCursorAtEnd = 8;  // cursor starts after the last non-blank
}  // namespace field_flag

struct FormPage {
  ExitKeyList exitKeys;  // the keys that leave the page's fields
  int16_t fieldCount = 0;
  int16_t continuation = 0;  // page run past the last field (or on F2); 0 none
  int16_t top = 0;           // window frame; top 0 = drawn on the screen itself
  int16_t left = 0;
  int16_t bottom = 0;
  int16_t right = 0;
};

struct FormField {
  int16_t row = 0;     // relative to the page's window
  int16_t column = 0;  // where the label starts; the input area follows it
  std::string label;
  int16_t length = 0;         // bytes of the value
  int16_t lineWidth = 0;      // 0 one line, else cells per line
  int16_t trailingWidth = 0;  // blanks after the input area; extra width of a choice
  int16_t flags = 0;
  int16_t check = 0;    // 1 numeric
  int16_t lookup = 0;   // lookup definition F4 opens; 0 none
  std::string options;  // choice list "|S,Sí|N,No"; empty for a plain field
  std::string value;    // always `length` bytes
};

struct LookupDef {
  int16_t dataFile = 0;
  int16_t key = 0;
  int16_t top = 0;
  int16_t left = 0;
  int16_t bottom = 0;
  int16_t right = 0;
  int16_t filterPage = 0;
  std::string heading;  // underscores show as blanks
  int16_t nestedLookup = 0;
};

struct FormTables {
  int16_t PageCount = 0;
  int16_t MaxFields = 0;
  int16_t LookupCount = 0;
  std::vector<FormPage> pages;     // PageCount entries
  std::vector<FormField> fields;   // PageCount * MaxFields entries, page by page
  std::vector<LookupDef> lookups;  // LookupCount entries

  // Numbers are 1-based, as the form file counts them.
  bool HasPage(int16_t page) const { return page >= 1 && page <= PageCount; }
  bool HasField(int16_t page, int16_t field) const {
    return HasPage(page) && field >= 1 && field <= MaxFields;
  }
  bool HasLookup(int16_t lookup) const { return lookup >= 1 && lookup <= LookupCount; }

  // Callers check the number first; an entry out of range gives an empty
  // scratch entry rather than touching memory that is not there.
  FormPage& Page(int16_t page);
  const FormPage& Page(int16_t page) const;
  FormField& Field(int16_t page, int16_t field);
  const FormField& Field(int16_t page, int16_t field) const;
  LookupDef& Lookup(int16_t lookup);
  const LookupDef& Lookup(int16_t lookup) const;

  // Empties the tables and sizes them for P pages of F fields.
  void Reset(int16_t pageCount, int16_t maxFields);
  void ResetLookups(int16_t lookupCount);

 private:
  FormPage sparePage_;
  FormField spareField_;
  LookupDef spareLookup_;
};

// Stores a text into a fixed-length value: cut at the length or padded with blanks.
void StoreFieldValue(FormField& field, std::string_view text);

}  // namespace vur
