// A byte count as the program's sentences name a cap or a limit.
#pragma once

#include <cstddef>
#include <string>

#include <fmt/format.h>

namespace ovel::text {

// "1 MiB", "16 MiB", "512 KiB", "1000 bytes".
inline std::string size_text(std::size_t bytes) {
  if (bytes != 0 && bytes % (std::size_t{1} << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
  if (bytes != 0 && bytes % 1024 == 0) return fmt::format("{} KiB", bytes >> 10);
  return fmt::format("{} bytes", bytes);
}

}  // namespace ovel::text
