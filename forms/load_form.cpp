#include "core/catalogue.h"
#include "forms/form_loader.h"

namespace vur {

FormLoadResult LoadForm(FormTables& tables, Catalogue& catalogue, const Session& session) {
  // The file is written in the catalogue's key language; what is shown comes
  // from the catalogue.
  const TranslateFunction translate = [&](std::string_view text) {
    return TranslateText(catalogue, session, text);
  };
  return ReadFormFile(FormFilePath(session), tables, translate);
}

}  // namespace vur
