#include "platform/services.h"

#include "platform/cp850.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace vur {

std::string ProcessEnvironment::Get(const std::string& name) const {
  const char* value = std::getenv(name.c_str());
  if (!value) return {};
  // Values reach the suite in its code page; bytes that are not UTF-8 pass as they are.
  auto converted = Utf8ToCp850(value);
  return converted ? *converted : std::string(value);
}

SystemClock::SystemClock()
    : state_(uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) | 1u) {}

void SystemClock::SleepMilliseconds(int32_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

double SystemClock::Random() {
  // xorshift64*: enough for spreading retries of competing workstations.
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  const uint64_t r = state_ * 0x2545F4914F6CDD1DULL;
  return double(r >> 11) * (1.0 / 9007199254740992.0);
}

}  // namespace vur
