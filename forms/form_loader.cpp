/*
 * Loads a form file into FormTables and turns a failed load into a message in the session's
 * language. ReadFormFile reads the whole file, refusing anything that is not a regular file or is
 * over 1 MiB, and ReadFormText parses it with a FormReader. The reader pulls values from a
 * ValueReader in a fixed order: header, each page with its fields, then the lookups, and finally
 * checks that references exist and continuation chains end. A failure records error, page and line
 * and leaves the tables empty; a success presets the first two fields of page 1.
 */
#include "forms/form_loader.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "input/exit_keys.h"
#include "platform/suite_path.h"

namespace vur {
namespace {

// A form file bigger than this is not a form file.
constexpr std::uintmax_t kMaxFormFileBytes = 1u << 20;

// The form file as a stream of values: blanks before a value are skipped; a
// quoted value runs to the next quote; any other value runs to the next comma
// or line end. Line ends are CR LF (a lone CR or LF is taken as one too).
class ValueReader {
 public:
  // Data is cut at the first 0x1A byte, so nothing after it is read.
  explicit ValueReader(std::string_view data) : data_(data.substr(0, data.find('\x1a'))) {}

  bool AtEnd() const { return pos_ >= data_.size(); }

  // Skips comment lines (first non-blank "'") and blank lines before a step.
  void SkipCommentLines() {
    while (!AtEnd()) {
      // A line of only blanks and tabs, or whose first non-blank is a quote, is skipped with its
      // line end; the first other line stops the skip with pos_ unchanged, leaving its blanks for
      // ReadText.
      std::size_t p = pos_;
      while (p < data_.size() && (data_[p] == ' ' || data_[p] == '\t')) ++p;
      const bool lineEnd = p >= data_.size() || data_[p] == '\r' || data_[p] == '\n';
      if (!lineEnd && data_[p] != '\'') return;
      while (p < data_.size() && data_[p] != '\r' && data_[p] != '\n') ++p;
      pos_ = p;
      SkipLineEnd();
    }
  }

  bool ReadText(std::string& out) {
    out.clear();
    while (!AtEnd() && (data_[pos_] == ' ' || data_[pos_] == '\t')) ++pos_;
    // valueStart_ is set before the end check, so a missing value still reports the line where it
    // was looked for.
    valueStart_ = pos_;
    if (AtEnd()) return false;
    // A quoted value keeps blanks, commas and tabs, and an unclosed quote runs to the end of the
    // data; in a value written "A,B" x the text is A,B and the x is dropped.
    if (data_[pos_] == '"') {
      const std::size_t close = data_.find('"', pos_ + 1);
      const std::size_t end = close == std::string_view::npos ? data_.size() : close;
      out.assign(data_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = end == data_.size() ? end : end + 1;
      // Whatever stands between the closing quote and the separator is dropped.
      while (!AtEnd() && data_[pos_] != ',' && data_[pos_] != '\r' && data_[pos_] != '\n') ++pos_;
    } else {
      // An unquoted value keeps inner and trailing blanks but drops tabs.
      while (!AtEnd() && data_[pos_] != ',' && data_[pos_] != '\r' && data_[pos_] != '\n') {
        if (data_[pos_] != '\t') out.push_back(data_[pos_]);
        ++pos_;
      }
    }
    // Exactly one comma or one line end is consumed, so two commas in a row give an empty value,
    // and values carry on across lines.
    if (!AtEnd() && data_[pos_] == ',')
      ++pos_;
    else
      SkipLineEnd();
    return true;
  }

  enum class Number { kRead, kMissing, kOutOfRange };

  // A value that is not a whole number reads as 0.
  Number ReadNumber(int16_t& out) {
    // Blank or sign-only text, and text with any other character, read as 0 without an error.
    std::string text;
    if (!ReadText(text)) return Number::kMissing;
    out = 0;
    std::size_t b = text.find_first_not_of(' ');
    std::size_t e = text.find_last_not_of(' ');
    if (b == std::string::npos) return Number::kRead;
    std::string_view t(text.data() + b, e - b + 1);
    bool negative = false;
    if (t.front() == '+' || t.front() == '-') {
      negative = t.front() == '-';
      t.remove_prefix(1);
    }
    if (t.empty()) return Number::kRead;
    int32_t value = 0;
    for (char c : t) {
      if (c < '0' || c > '9') return Number::kRead;
      value = value * 10 + (c - '0');
      // Stopping above 32768 keeps the int32_t from overflowing while still allowing "-32768";
      // "32768" itself fails the later check.
      if (value > 32768) return Number::kOutOfRange;
    }
    if (negative) value = -value;
    if (value > 32767) return Number::kOutOfRange;
    out = int16_t(value);
    return Number::kRead;
  }

  // The line on which the last value read (or looked for) starts.
  int32_t Line() const {
    int32_t line = 1;
    const std::size_t end = valueStart_ < data_.size() ? valueStart_ : data_.size();
    for (std::size_t i = 0; i < end; ++i) {
      if (data_[i] == '\n' || (data_[i] == '\r' && (i + 1 >= data_.size() || data_[i + 1] != '\n')))
        ++line;
    }
    return line;
  }

 private:
  void SkipLineEnd() {
    if (!AtEnd() && data_[pos_] == '\r') ++pos_;
    if (!AtEnd() && data_[pos_] == '\n') ++pos_;
  }

  std::string_view data_;
  std::size_t pos_ = 0;
  std::size_t valueStart_ = 0;
};

class FormReader {
 public:
  FormReader(std::string_view bytes, FormTables& tables, const TranslateFunction& translate)
      : in_(bytes), tables_(tables), translate_(translate) {}

  FormLoadResult Read() {
    // The reads follow the file's layout: header, then PageCount pages, then the lookup count and
    // that many lookups, each block allowed leading comment lines.
    if (!ReadHeader()) return result_;
    for (int16_t p = 1; p <= tables_.PageCount; ++p) {
      in_.SkipCommentLines();
      if (!ReadPage(p)) return result_;
    }
    in_.SkipCommentLines();
    int16_t count = 0;
    if (!Number(count, 0, kMaxFormLookups)) return result_;
    tables_.ResetLookups(count);
    // A form without lookups ends here; nothing after the last lookup is read.
    for (int16_t n = 1; n <= count; ++n) {
      in_.SkipCommentLines();
      if (!ReadLookup(n)) return result_;
    }
    CheckReferences();
    return result_;
  }

 private:
  bool Fail(FormLoadError error, int16_t page = 0) {
    result_.error = error;
    result_.line = in_.Line();
    result_.page = page;
    return false;
  }

  // Out of int16_t range and outside [low, high] give the same error; a non-number reads as 0, so
  // it fails only where 0 is below low, as for the page count.
  bool Number(int16_t& out, int16_t low, int16_t high, int16_t page = 0) {
    switch (in_.ReadNumber(out)) {
      case ValueReader::Number::kMissing:
        return Fail(FormLoadError::kMissingValue, page);
      case ValueReader::Number::kOutOfRange:
        return Fail(FormLoadError::kValueOutOfRange, page);
      case ValueReader::Number::kRead:
        break;
    }
    if (out < low || out > high) return Fail(FormLoadError::kValueOutOfRange, page);
    return true;
  }

  bool Text(std::string& out, bool translated, int16_t page = 0) {
    if (!in_.ReadText(out)) return Fail(FormLoadError::kMissingValue, page);
    // Only non-empty texts go through the translation callback; without one the text stays as
    // read.
    if (translated && translate_ && !out.empty()) out = translate_(out);
    return true;
  }

  bool Box(int16_t& top, int16_t& left, int16_t& bottom, int16_t& right, int16_t page) {
    return Number(top, 0, kMaxFormCoordinate, page) && Number(left, 0, kMaxFormCoordinate, page) &&
           Number(bottom, 0, kMaxFormCoordinate, page) &&
           Number(right, 0, kMaxFormCoordinate, page);
  }

  bool ReadHeader() {
    in_.SkipCommentLines();
    int16_t pages = 0, fields = 0;
    // At least one page and one field are required; Reset must come before Page and Field are used
    // below.
    if (!Number(pages, 1, kMaxFormPages) || !Number(fields, 1, kMaxFormFields)) return false;
    tables_.Reset(pages, fields);
    return true;
  }

  bool ReadPage(int16_t p) {
    FormPage& page = tables_.Page(p);
    std::string keyList;
    if (!Text(keyList, false, p)) return false;
    page.exitKeys = ParseKeyList(keyList);
    int16_t count = 0;
    if (!Number(count, 0, kMaxFormFields, p)) return false;
    // The field count is also held to the tables' MaxFields, with its own error.
    if (count > tables_.MaxFields) return Fail(FormLoadError::kTooManyFields, p);
    page.fieldCount = count;
    if (!Number(page.continuation, 0, kMaxFormPages, p)) return false;
    if (!Box(page.top, page.left, page.bottom, page.right, p)) return false;
    // A window needs its frame on the screen, top left before bottom right.
    if (page.top != 0 && (page.left < 1 || page.bottom < page.top || page.right < page.left))
      return Fail(FormLoadError::kValueOutOfRange, p);
    // Each field is ten values in this order: row, column, label, length, line width, trailing
    // width, flags, check, lookup, options; label and options are translated.
    for (int16_t f = 1; f <= count; ++f) {
      FormField& field = tables_.Field(p, f);
      if (!Number(field.row, 0, kMaxFormCoordinate, p) ||
          !Number(field.column, 0, kMaxFormCoordinate, p) || !Text(field.label, true, p) ||
          !Number(field.length, 0, kMaxFieldLength, p) ||
          !Number(field.lineWidth, 0, kMaxFieldLength, p) ||
          !Number(field.trailingWidth, 0, kMaxFieldLength, p) || !Number(field.flags, 0, 255, p) ||
          !Number(field.check, -32768, 32767, p) || !Number(field.lookup, 0, kMaxFormLookups, p) ||
          !Text(field.options, true, p))
        return false;
      // Every field starts as blanks of its length.
      field.value.assign(std::size_t(field.length), ' ');
    }
    return true;
  }

  bool ReadLookup(int16_t n) {
    LookupDef& def = tables_.Lookup(n);
    // Lookup values in order: data file, key (0–127), window box, filter page, translated heading,
    // nested lookup.
    return Number(def.dataFile, 0, 32767) && Number(def.key, 0, 127) &&
           Box(def.top, def.left, def.bottom, def.right, 0) &&
           Number(def.filterPage, 0, kMaxFormPages) && Text(def.heading, true) &&
           Number(def.nestedLookup, 0, kMaxFormLookups);
  }

  // Page and lookup numbers must name entries of this form, and following
  // continuations must end somewhere: the driver walks the chain.
  void CheckReferences() {
    result_.line = 0;
    for (int16_t p = 1; p <= tables_.PageCount; ++p) {
      const FormPage& page = tables_.Page(p);
      if (page.continuation > tables_.PageCount) {
        Reference(FormLoadError::kBadReference, p);
        return;
      }
      for (int16_t f = 1; f <= page.fieldCount; ++f) {
        if (tables_.Field(p, f).lookup > tables_.LookupCount) {
          Reference(FormLoadError::kBadReference, p);
          return;
        }
      }
      int16_t next = p;
      // The chain from each page must reach 0 within PageCount steps: with two pages and 1→2→1 the
      // walk exceeds the bound at step 3.
      for (int16_t steps = 0; next != 0; ++steps) {
        if (steps > tables_.PageCount) {
          Reference(FormLoadError::kContinuationLoop, p);
          return;
        }
        next = tables_.Page(next).continuation;
      }
    }
    for (int16_t n = 1; n <= tables_.LookupCount; ++n) {
      const LookupDef& def = tables_.Lookup(n);
      if (def.filterPage > tables_.PageCount || def.nestedLookup > tables_.LookupCount) {
        Reference(FormLoadError::kBadReference, 0);
        return;
      }
    }
  }

  void Reference(FormLoadError error, int16_t page) {
    result_.error = error;
    result_.page = page;
  }

  ValueReader in_;
  FormTables& tables_;
  const TranslateFunction& translate_;
  FormLoadResult result_;
};

}  // namespace

// Root "R\" and module "M" give "R\FORMS\M.VFR".
std::string FormFilePath(const Session& session) {
  return session.RootFolder + "FORMS\\" + session.ModuleName + ".VFR";
}

FormLoadResult ReadFormText(std::string_view bytes, FormTables& tables,
                            const TranslateFunction& translate) {
  FormLoadResult result = FormReader(bytes, tables, translate).Read();
  // A failed parse leaves no half-filled tables.
  if (!result.ok()) {
    tables.Reset(0, 0);
    return result;
  }
  // The default selection: the first and the last property code.
  if (tables.HasField(1, 1)) StoreFieldValue(tables.Field(1, 1), "1");
  if (tables.HasField(1, 2)) StoreFieldValue(tables.Field(1, 2), "999");
  return result;
}

FormLoadResult ReadFormFile(const std::string& suitePath, FormTables& tables,
                            const TranslateFunction& translate) {
  FormLoadResult failed;
  failed.error = FormLoadError::kCannotOpen;
  failed.file = suitePath;
  tables.Reset(0, 0);

  const std::filesystem::path path(HostPath(suitePath));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return failed;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  // A size error counts as unopenable, and the size bound keeps the whole-file read small.
  if (ec || size > kMaxFormFileBytes) return failed;
  std::ifstream in(path, std::ios::binary);
  if (!in) return failed;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only a stream error fails the read; reaching end of file is the normal stop.
  if (in.bad()) return failed;

  FormLoadResult result = ReadFormText(bytes, tables, translate);
  result.file = suitePath;
  return result;
}

namespace {

// One text per error kind, plus the words put before the page and line numbers in a message.
struct ErrorTexts {
  const char* cannotOpen;
  const char* broken;
  const char* missingValue;
  const char* tooManyFields;
  const char* outOfRange;
  const char* badReference;
  const char* loop;
  const char* page;
  const char* line;
};

// Code page 850 bytes: \xb7 À, \xb5 Á, \xd4 È, \x90 É, \xd6 Í, \xe3 Ò, \xe0 Ó, \xa5 Ñ.
constexpr ErrorTexts kCatalan{
    "NO ES POT OBRIR EL FORMULARI ",
    "ERROR EN EL FORMULARI ",
    "FALTEN VALORS",
    "LA P\xb7GINA T\x90 M\x90S CAMPS DELS PERMESOS",
    "VALOR FORA DE L\xd6MITS",
    "REFER\xd4NCIA A UNA P\xb7GINA O CONSULTA QUE NO EXISTEIX",
    "LES P\xb7GINES DE CONTINUACI\xe0 FAN UN CERCLE",
    "P\xb7GINA ",
    "L\xd6NIA ",
};
constexpr ErrorTexts kSpanish{
    "NO SE PUEDE ABRIR EL FORMULARIO ",
    "ERROR EN EL FORMULARIO ",
    "FALTAN VALORES",
    "LA P\xb5GINA TIENE M\xb5S CAMPOS DE LOS PERMITIDOS",
    "VALOR FUERA DE L\xd6MITES",
    "REFERENCIA A UNA P\xb5GINA O CONSULTA QUE NO EXISTE",
    "LAS P\xb5GINAS DE CONTINUACI\xe0N FORMAN UN C\xd6RCULO",
    "P\xb5GINA ",
    "L\xd6NEA ",
};
constexpr ErrorTexts kGalician{
    "NON SE PODE ABRIR O FORMULARIO ",
    "ERRO NO FORMULARIO ",
    "FALTAN VALORES",
    "A P\xb5XINA TEN M\xb5IS CAMPOS DOS PERMITIDOS",
    "VALOR F\xe0RA DE L\xd6MITES",
    "REFERENCIA A UNHA P\xb5XINA OU CONSULTA QUE NON EXISTE",
    "AS P\xb5XINAS DE CONTINUACI\xe0N FORMAN UN C\xd6RCULO",
    "P\xb5XINA ",
    "LI\xa5"
    "A ",
};
constexpr ErrorTexts kAranese{
    "NON SE P\xe3T DAURIR ETH FORMULARI ",
    "ERROR EN ETH FORMULARI ",
    "MANQUEN VALORS",
    "ERA P\xb7GINA A M\xd4S CAMPS QUE NON SE PERMET",
    "VALOR DEF\xe3RA DE L\xd6MITS",
    "REFER\x90NCIA A UNA P\xb7GINA O CONSULTA QUE NON EXIST\xd6S",
    "ES P\xb7GINES DE CONTINUACION FORMEN UN CERCLE",
    "P\xb7GINA ",
    "LINHA ",
};

// Indexed by the session's language.
constexpr PerLanguage<const ErrorTexts*> kTexts{&kCatalan, &kSpanish, &kGalician, &kAranese};

}  // namespace

std::string FormErrorMessage(const FormLoadResult& result, const Session& session) {
  if (result.ok()) return {};
  const ErrorTexts& t = *kTexts[session.Language];
  // The file as the system names it, "/" and all.
  const std::string file = ShownSuitePath(result.file);
  // An open failure is only the text and the file; other errors get the broken-form text, the
  // file, a colon and the error's own text.
  if (result.error == FormLoadError::kCannotOpen) return t.cannotOpen + file;
  std::string message = t.broken + file + ": ";
  switch (result.error) {
    case FormLoadError::kMissingValue:
      message += t.missingValue;
      break;
    case FormLoadError::kTooManyFields:
      message += t.tooManyFields;
      break;
    case FormLoadError::kValueOutOfRange:
      message += t.outOfRange;
      break;
    case FormLoadError::kBadReference:
      message += t.badReference;
      break;
    case FormLoadError::kContinuationLoop:
      message += t.loop;
      break;
    default:
      break;
  }
  if (result.page > 0) message += std::string(" (") + t.page + std::to_string(result.page) + ")";
  if (result.line > 0) message += std::string(" (") + t.line + std::to_string(result.line) + ")";
  return message;
}

}  // namespace vur
