// Dates, styles, formats and languages of any content must format without
// fault; the fixed-width styles keep their width.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "format/formatting.h"

// Splits the input into two 4-byte dates, a style from -2 to 3, a 3-byte language, a separator and
// order, and a format from the remaining bytes. It formats the first date, checks the text's
// length for styles 0 and 1, and calls the day-of-week and day-count routines only to see that
// they do not fault.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string date1 = provider.ConsumeBytesAsString(4);
  const std::string date2 = provider.ConsumeBytesAsString(4);
  const int16_t style = provider.ConsumeIntegralInRange<int16_t>(-2, 3);
  const std::string language = provider.ConsumeBytesAsString(3);
  vur::Formatting fmt;
  fmt.DateSeparator = provider.ConsumeIntegral<char>();
  fmt.DateOrder = provider.ConsumeBytesAsString(3);
  // A zero separator byte or exhausted input is replaced by '/' and "DMA".
  if (fmt.DateSeparator == 0) fmt.DateSeparator = '/';
  if (fmt.DateOrder.empty()) fmt.DateOrder = "DMA";
  const std::string format = provider.ConsumeRemainingBytesAsString();

  std::string text = vur::FormatDate(fmt, vur::LanguageOf(language), date1, style, format);
  if (style == 0 || style == 1) {
    std::string upper;
    // ASCII upper case, so 'm', 'a' and 'd' count the same as their capitals.
    for (char c : format) upper.push_back(c >= 'a' && c <= 'z' ? char(c - 32) : c);
    // For format "DMA" and style 1 the expected width is 2, plus 3 for M, 4 for A and 2 for D, so
    // 11. An empty format gives -1, which is taken as 0.
    long width = long(format.size()) - 1;
    if (upper.find('M') != std::string::npos) width += style + 2;
    if (upper.find('A') != std::string::npos) width += 4;
    if (upper.find('D') != std::string::npos) width += 2;
    if (long(text.size()) != (width > 0 ? width : 0)) std::abort();
  }
  // The results are discarded; only a fault counts.
  int16_t day = vur::DayOfWeek(date1);
  (void)day;
  (void)vur::DaysBetween(date1, date2);
  return 0;
}
