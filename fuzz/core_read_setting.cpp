// Settings files of any content: the reader must return without fault, and
// never a value longer than the file.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string section = provider.ConsumeRandomLengthString(16);
  const std::string key = provider.ConsumeRandomLengthString(16);
  const std::string content = provider.ConsumeRemainingBytesAsString();

  const std::string path = (std::filesystem::temp_directory_path() /
                            ("vur-fuzz-setting-" + std::to_string(::getpid()) + ".ini"))
                               .string();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(content.data(), 1, content.size(), file);
  std::fclose(file);

  std::string value = vur::ReadSetting(path, section, key);
  if (value.size() > content.size()) std::abort();
  std::remove(path.c_str());
  return 0;
}
