// Masks and values of any content: the result is always as long as the mask.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "format/formatting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const double value = provider.ConsumeFloatingPoint<double>();
  const double small = provider.ConsumeFloatingPointInRange<double>(-1e7, 1e7);
  const std::string mask = provider.ConsumeRemainingBytesAsString();

  vur::Formatting fmt;
  fmt.DecimalChar = '\'';
  fmt.ThousandsChar = '.';
  if (vur::FormatNumber(fmt, mask, value).size() != mask.size()) std::abort();
  if (vur::FormatNumber(fmt, mask, small).size() != mask.size()) std::abort();
  return 0;
}
