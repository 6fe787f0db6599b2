// Obligation fingerprints (see identity.h).
#include "obligations/identity.h"

#include "text/codec.h"
#include "text/unicode.h"

namespace ovel::obligations {
namespace {

std::string normalise_action(std::string_view action) {
  std::string joined;
  joined.reserve(action.size());
  for (std::string_view word : text::split_whitespace(action)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  std::string lowered = text::to_lower(joined);
  const auto end = lowered.find_last_not_of(" .,;:!?");
  lowered.resize(end == std::string::npos ? 0 : end + 1);
  return lowered;
}

}  // namespace

std::string fingerprint(std::string_view chain_id, std::string_view action) {
  std::string input;
  const std::string normal = normalise_action(action);
  input.reserve(chain_id.size() + 1 + normal.size());
  input.append(chain_id).append(":").append(normal);
  return text::sha256_hex(input);
}

}  // namespace ovel::obligations
