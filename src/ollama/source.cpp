// The install's source (see source.h).
#include "ollama/source.h"

#include <mutex>
#include <stdexcept>

#include "ollama/server.h"

#ifndef OVEL_OLLAMA_URL
#define OVEL_OLLAMA_URL ""
#endif
#ifndef OVEL_OLLAMA_SHA256
#define OVEL_OLLAMA_SHA256 ""
#endif

namespace ovel::ollama {
namespace {

std::mutex& source_mutex() {
  static std::mutex mu;
  return mu;
}
// Callers hold source_mutex() while they touch this slot.
std::optional<Source>& test_source() {
  static std::optional<Source> s;
  return s;
}

}  // namespace

std::optional<Source> source() {
  {
    // The answer is a copy made under the lock, so it outlives the ScopedSource that set it.
    std::lock_guard lock(source_mutex());
    if (test_source()) return test_source();
  }
  Source built{OVEL_OLLAMA_URL, OVEL_OLLAMA_SHA256};
  if (built.url.empty() || built.sha256.empty()) return std::nullopt;
  return built;
}

bool source_is_a_tests() {
  std::lock_guard lock(source_mutex());
  return test_source().has_value();
}

ScopedSource::ScopedSource(Source s) {
  // is_loopback ignores the scheme, so an ftp address on localhost would pass it alone. Both tests
  // run before the lock, and a throw leaves the source in force as it was.
  const bool http = s.url.starts_with("http://") || s.url.starts_with("https://");
  if (!http || !is_loopback(s.url)) throw std::invalid_argument("a test's download source must be on this machine");
  std::lock_guard lock(source_mutex());
  test_source() = std::move(s);
}

ScopedSource::~ScopedSource() {
  // Empties the slot, after which source() answers from the build's settings again.
  std::lock_guard lock(source_mutex());
  test_source().reset();
}

}  // namespace ovel::ollama
