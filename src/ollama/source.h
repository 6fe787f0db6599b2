// Where the one-click install takes the local model server from: the
// archive's address and SHA-256, build settings for the build's
// architecture (OVEL_OLLAMA_URL, OVEL_OLLAMA_SHA256) set by whoever cuts a
// release. Without both there is nothing to install, and no sentence offers
// the install. Tests put a source of their own in force with ScopedSource,
// which takes only addresses on this machine.
#pragma once

#include <optional>
#include <string>

namespace ovel::ollama {

struct Source {
  std::string url;
  std::string sha256;  // 64 hex digits, either case

  friend bool operator==(const Source&, const Source&) = default;
};

// The source in force: a test's, else the build's; none when the address or
// the digest is not set.
std::optional<Source> source();

// Whether the source in force is a test's (its download may redirect on
// this machine).
bool source_is_a_tests();

// Puts a test's source in force until it goes. Throws std::invalid_argument
// for an address that is not http(s) on this machine.
class ScopedSource {
 public:
  explicit ScopedSource(Source source);
  ~ScopedSource();
  ScopedSource(const ScopedSource&) = delete;
  ScopedSource& operator=(const ScopedSource&) = delete;
};

}  // namespace ovel::ollama
