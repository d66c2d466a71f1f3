// Catalogues of any content, looked up in Spanish: the lookup must return
// without fault, either the text itself or one of the catalogue's fields.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string text = provider.ConsumeRandomLengthString(24);
  const std::string content = provider.ConsumeRemainingBytesAsString();

  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("vur-fuzz-catalogue-" + std::to_string(::getpid()));
  std::error_code error;
  std::filesystem::create_directories(root / "LOCALE", error);
  const std::string file = (root / "LOCALE" / "QUOTAREP.LNG").string();
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return 0;
  std::fwrite(content.data(), 1, content.size(), out);
  std::fclose(out);

  vur::Session session;
  session.RootFolder = root.string() + "/";
  session.ModuleName = "QUOTAREP";
  session.SetLanguage("SPA");
  vur::Catalogue catalogue;
  std::string result = vur::TranslateText(catalogue, session, text);
  if (result != text && result.size() > content.size()) std::abort();
  return 0;
}
