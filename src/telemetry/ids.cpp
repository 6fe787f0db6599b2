// Trace and span identifiers (see ids.h).
#include "telemetry/ids.h"

#include <array>
#include <cstdint>
#include <random>

namespace ovel::otel {
namespace {

// Seeded once per thread from the system's random source; span ids need to
// differ, not to be secret, and a run may make many.
std::mt19937_64& generator() {
  thread_local std::mt19937_64 gen = [] {
    std::array<std::uint8_t, 8> seed{};
    text::random_bytes(seed);
    std::uint64_t s = 0;
    for (std::uint8_t b : seed) s = (s << 8) | b;
    return std::mt19937_64(s);
  }();
  return gen;
}

}  // namespace

std::string new_span_id() {
  std::uint64_t v = generator()();
  std::array<std::uint8_t, 8> bytes{};
  for (auto& b : bytes) {
    b = static_cast<std::uint8_t>(v >> 56);
    v <<= 8;
  }
  return hex(bytes);
}

std::string new_trace_id() {
  std::array<std::uint8_t, 16> bytes{};
  text::random_bytes(bytes);
  return hex(bytes);
}

}  // namespace ovel::otel
