// The engine model's choices drawn from the fuzz input, for the targets that
// run the model's sequences as the input chooses them.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

#include "tests/recman/engine_model.h"

namespace vur::fuzzing {

// The model's choices, each taken from the fuzz input until it runs out.
class InputChoices : public model::Choices {
 public:
  explicit InputChoices(FuzzedDataProvider& input) : input_(input) {}
  uint32_t Below(uint32_t n) override { return input_.ConsumeIntegralInRange<uint32_t>(0, n - 1); }
  bool Exhausted() const override { return input_.remaining_bytes() == 0; }

 private:
  FuzzedDataProvider& input_;
};

}  // namespace vur::fuzzing
