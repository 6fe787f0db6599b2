// The process's resident size as /proc/self/status tells it, and the reset
// of its peak, for the benchmarks that report what a case made the program
// hold.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

namespace ovel::bench {

// A line of /proc/self/status in MiB ("VmHWM" the peak, "VmRSS" now); -1
// when there is no such line.
inline double status_mib(std::string_view field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::stod(line.substr(field.size() + 1)) / 1024.0;
  return -1;
}

// Starts the peak (VmHWM) again from the resident size now.
inline void reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

}  // namespace ovel::bench
