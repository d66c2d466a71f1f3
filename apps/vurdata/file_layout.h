// A data file's creation layout as the record manager's Stat gives it back,
// in readable lines.
#pragma once

#include <string>

#include "apps/vurdata/messages.h"
#include "recman/file_layout.h"

namespace vur::vurdata {

// Record length, page size, keys and their segments, counts, in the user's
// language.
std::string DescribeLayout(const recman::FileLayout& layout, const Messages& messages);

}  // namespace vur::vurdata
