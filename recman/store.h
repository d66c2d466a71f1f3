// What the record manager needs from the storage under it. The engine keeps
// currency, key order rules, locks and statuses; a store keeps records by
// physical position, each with the collating form of every key, and walks one
// key's order. SQLite is the store for one machine; a client/server store can
// take its place behind this interface.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recman/file_layout.h"
#include "recman/owner_seal.h"

namespace vur::recman {

// Where a cursor starts and which way it then steps. Order is (collating
// form, position); kAfter / kBefore start strictly past a given entry.
enum class Seek : uint8_t {
  kFirst,
  kLast,
  kGreaterOrEqual,
  kGreater,
  kLessOrEqual,
  kLess,
  kAfter,
  kBefore,
};

inline bool SeeksForward(Seek s) {
  return s == Seek::kFirst || s == Seek::kGreaterOrEqual || s == Seek::kGreater ||
         s == Seek::kAfter;
}

// A walk along one key. The views stay valid until the next call on the cursor
// or a write on its store. Statuses are the record manager's: 0 a row, 9 none.
class StoreCursor {
 public:
  virtual ~StoreCursor() = default;
  virtual int16_t Seek(Seek how, std::string_view collated = {}, uint32_t position = 0) = 0;
  virtual int16_t Step() = 0;
  // Whether the cursor still sits on the row its last Seek/Step reached.
  virtual bool Live() const = 0;
  virtual uint32_t Position() const = 0;
  virtual std::string_view Data() const = 0;
  virtual std::string_view Collated() const = 0;
};

class Store {
 public:
  virtual ~Store() = default;
  // The creation layout kept in the file.
  virtual const FileLayout& Layout() const = 0;
  virtual std::unique_ptr<StoreCursor> NewCursor(int key) = 0;
  // 0, or 43 when no record lives at the position.
  virtual int16_t Fetch(uint32_t position, std::string* data) = 0;
  // collated holds one collating form per key. 5 when a unique key collides.
  virtual int16_t Insert(std::string_view data, const std::vector<std::string>& collated,
                         uint32_t* position) = 0;
  virtual int16_t Update(uint32_t position, std::string_view data,
                         const std::vector<std::string>& collated) = 0;
  virtual int16_t Delete(uint32_t position) = 0;
  virtual int16_t Count(uint32_t* records, std::vector<uint32_t>* distinctPerKey) = 0;
  virtual std::optional<OwnerSeal> Owner() const = 0;
  virtual int16_t SetOwner(const std::optional<OwnerSeal>& seal) = 0;
};

}  // namespace vur::recman
