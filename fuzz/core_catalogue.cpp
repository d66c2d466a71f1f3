// Message catalogues read back. Either the input writes a catalogue entry by
// entry (each field quoted or plain, blanks before fields, text after a
// closing quote, CR LF, a lone CR or a lone LF) and every text must come back
// in each language as its first entry gives it (in code page 850 when the
// file is UTF-8 text), and unchanged when no entry has it; or the input is
// the catalogue as it stands, and a lookup must give the text itself or a
// field of the file's text.
#include <fuzzer/FuzzedDataProvider.h>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/catalogue.h"
#include "core/text.h"
#include "fuzz/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Root() {
  static const fs::path root = vur::fuzzing::ScratchFolder("catalogue");
  return root;
}

void WriteCatalogue(const std::string& content) {
  std::error_code error;
  fs::create_directories(Root() / "LOCALE", error);
  std::FILE* out = std::fopen((Root() / "LOCALE" / "QUOTAREP.LNG").c_str(), "wb");
  if (!out) std::abort();
  std::fwrite(content.data(), 1, content.size(), out);
  std::fclose(out);
}

std::string Translated(const std::string& language, const std::string& text) {
  vur::Session session;
  session.RootFolder = Root().string() + "/";
  session.ModuleName = "QUOTAREP";
  session.SetLanguage(language);
  vur::Catalogue catalogue;
  return vur::TranslateText(catalogue, session, text);
}

void Check(bool ok, const char* what, const std::string& text, const std::string& got) {
  if (ok) return;
  vur::fuzzing::RemoveFolder(Root());
  std::fprintf(stderr, "%s: [%s] gave [%s]\n", what, text.c_str(), got.c_str());
  std::abort();
}

struct Entry {
  std::string key;
  std::array<std::string, 3> translations;  // Galician, Aranese, Spanish
};

// A field as the catalogue holds it, and its text as a reader must give it.
std::string Field(FuzzedDataProvider& in, std::string& text) {
  std::string field(in.ConsumeIntegralInRange<std::size_t>(0, 2), ' ');
  text = in.ConsumeRandomLengthString(10);
  if (in.ConsumeBool()) {  // quoted: anything but the quote and Ctrl+Z
    for (char& c : text)
      if (c == '"' || c == '\x1a') c = '\'';
    std::string after = in.ConsumeBool() ? " x" : "";
    return field + "\"" + text + "\"" + after;
  }
  // Plain: no comma, line end, tab or Ctrl+Z, and no blank or quote first.
  for (char& c : text)
    if (c == ',' || c == '\r' || c == '\n' || c == '\t' || c == '\x1a') c = '.';
  if (!text.empty() && (text.front() == ' ' || text.front() == '"')) text.front() = '_';
  return field + text;
}

void Written(FuzzedDataProvider& in) {
  std::vector<Entry> entries;
  std::string content;
  const int count = in.ConsumeIntegralInRange(0, 6);
  for (int n = 0; n < count && in.remaining_bytes() > 0; ++n) {
    Entry e;
    // Keys are often taken again, so that the first entry must win.
    const std::string* again =
        entries.empty() || in.ConsumeIntegralInRange(0, 3) != 0
            ? nullptr
            : &entries[in.ConsumeIntegralInRange<std::size_t>(0, entries.size() - 1)].key;
    if (again && again->find_first_of("\"\x1a") == std::string::npos) {
      e.key = *again;
      content += "\"" + e.key + "\"";
    } else {
      content += Field(in, e.key);
    }
    for (std::string& t : e.translations) content += "," + Field(in, t);
    constexpr std::array<const char*, 3> kEnds = {"\r\n", "\r", "\n"};
    content += kEnds[in.ConsumeIntegralInRange(0, 2)];
    entries.push_back(e);
  }
  // A byte order mark at the very start would be dropped; a blank first
  // keeps the first field as written.
  if (content.rfind("\xef\xbb\xbf", 0) == 0) content.insert(0, " ");
  WriteCatalogue(content);
  // A catalogue that is UTF-8 text is read in code page 850.
  if (vur::IsUtf8Text(content.substr(0, content.find('\x1a')))) {
    for (Entry& e : entries) {
      e.key = vur::Utf8TextToCp850(e.key);
      for (std::string& t : e.translations) t = vur::Utf8TextToCp850(t);
    }
  }

  std::vector<std::string> texts;
  texts.reserve(entries.size());

  for (const Entry& e : entries) texts.push_back(e.key);
  texts.push_back(in.ConsumeRandomLengthString(10));
  struct Language {
    const char* code;
    int field;  // -1: the text itself
  };
  // Every text in the three languages of the catalogue; one text in the
  // languages that never take a translation.
  constexpr std::array<Language, 5> kLanguages = {
      {{"GLG", 0}, {"OCI", 1}, {"SPA", 2}, {"CAT", -1}, {"spa", -1}}};
  for (const std::string& text : texts) {
    for (const Language& language : kLanguages) {
      if (language.field < 0 && &text != &texts.front()) continue;
      std::string expected = text;
      if (language.field >= 0) {
        for (const Entry& e : entries) {
          if (e.key != text) continue;
          expected = e.translations[std::size_t(language.field)];
          break;
        }
      }
      const std::string got = Translated(language.code, text);
      Check(got == expected, language.code, text, got);
    }
  }
}

// Without tabs, as a plain field drops them.
std::string Squeezed(const std::string& bytes) {
  std::string out;
  for (char c : bytes)
    if (c != '\t') out += c;
  return out;
}

void AsItStands(FuzzedDataProvider& in) {
  const std::string text = in.ConsumeRandomLengthString(24);
  const std::string content = in.ConsumeRemainingBytesAsString();
  WriteCatalogue(content);
  const std::string read = vur::TextFileAsCp850(content.substr(0, content.find('\x1a')));
  const std::string got = Translated("SPA", text);
  Check(got == text || read.find(got) != std::string::npos ||
            Squeezed(read).find(got) != std::string::npos,
        "the text or a field", text, got);
  Check(Translated("CAT", text) == text, "Catalan", text, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool())
    Written(in);
  else
    AsItStands(in);
  vur::fuzzing::RemoveFolder(Root());
  return 0;
}
