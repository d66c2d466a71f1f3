// Reading an open data file by key range, by key value, by steps and by
// physical position, and the collating form in which key values compare
// byte by byte. Every record read lands in the file's record buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/data_layer.h"

namespace vur {

// Sets a range on keyNumber for NextInRange: low padded with NUL bytes and
// high with 0xFF bytes to the key's length. A range with low > high is read
// backwards. kFileNotOpen when not open, kNoSuchKey for a key the file
// lacks, otherwise kSuccess.
int16_t SetKeyRange(DataLayer& layer, int16_t fileId, int16_t keyNumber, std::string_view low,
                    std::string_view high);

// The first record of the range after SetKeyRange, the next one afterwards;
// kEndOfFile past the end of the range. Any non-zero status ends the range.
int16_t NextInRange(DataLayer& layer, int16_t fileId);

// Makes keyNumber current and reads the record whose key equals keyValue
// (direction 0), the first at or after it (> 0) or the last at or before it
// (< 0).
int16_t FindByKey(DataLayer& layer, int16_t fileId, int16_t keyNumber, std::string_view keyValue,
                  int16_t direction);

// Moves count records along the current key (backwards when negative) and
// reads the record reached; count 0 does nothing.
int16_t SkipRecords(DataLayer& layer, int16_t fileId, int32_t count);

// position 0: the physical position of the current record (0 when none).
// Otherwise reads the record stored at position and returns the status.
int32_t RecordPosition(DataLayer& layer, int16_t fileId, int32_t position);

// The collating form of a key value of the file's current key (unchanged
// when the file is not open).
std::string KeyCollationForm(DataLayer& layer, std::string_view keyValue, int16_t fileId);
// The collating form of the file's current key value; empty when not open.
std::string CurrentKeyCollationForm(DataLayer& layer, int16_t fileId);

}  // namespace vur
