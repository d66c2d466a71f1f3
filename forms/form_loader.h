// Reading the form definition file FORMS\<module>.VFR into the form tables.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/session.h"
#include "forms/form_tables.h"

namespace vur {

struct Catalogue;

// Limits past which a form file is taken as broken rather than read.
inline constexpr int16_t kMaxFormPages = 99;
inline constexpr int16_t kMaxFormFields = 99;
inline constexpr int16_t kMaxFormLookups = 99;
inline constexpr int16_t kMaxFieldLength = 2000;
inline constexpr int16_t kMaxFormCoordinate = 99;

enum class FormLoadError : int16_t {
  kNone = 0,
  kCannotOpen,        // missing, unreadable or not a plain file
  kMissingValue,      // the file ends before the form is complete
  kTooManyFields,     // a page with more fields than MaxFields
  kValueOutOfRange,   // a count, length, width or coordinate no form can have
  kBadReference,      // a page or lookup number that the form does not hold
  kContinuationLoop,  // continuation pages that lead back to themselves
};

struct FormLoadResult {
  FormLoadError error = FormLoadError::kNone;
  std::string file;  // the form file as a suite path
  int32_t line = 0;  // line of the file where the fault was seen; 0 when none
  int16_t page = 0;  // page concerned, when the fault belongs to one
  bool ok() const { return error == FormLoadError::kNone; }
};

using TranslateFunction = std::function<std::string(std::string_view)>;

// "FORMS\" + ModuleName + ".VFR" under the root folder.
std::string FormFilePath(const Session& session);

// Reads a whole form file held in memory. Labels, option lists and headings
// pass through `translate` (none when it is empty). On an error the tables
// are left empty.
FormLoadResult ReadFormText(std::string_view bytes, FormTables& tables,
                            const TranslateFunction& translate);
// Reads a form file from a suite path.
FormLoadResult ReadFormFile(const std::string& suitePath, FormTables& tables,
                            const TranslateFunction& translate);

// The module's form: the file of the session's module, its texts translated
// through the catalogue into the session's language.
FormLoadResult LoadForm(FormTables& tables, Catalogue& catalogue, const Session& session);

// The error in the session's language, as code page 850 bytes. Empty when there is no error.
std::string FormErrorMessage(const FormLoadResult& result, const Session& session);

}  // namespace vur
