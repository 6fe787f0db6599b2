// Obligation fingerprints (see identity.h).
#include "obligations/identity.h"

#include "obligations/fold.h"
#include "text/codec.h"

namespace ovel::obligations {

std::string fingerprint(std::string_view chain_id, std::string_view action) {
  std::string input;
  // The space in the strip set lets the cut run through spaced-out marks: "Send it ! ?" and "send
  // it" give the same digest input.
  const std::string normal = fold_trimming_end(action, " .,;:!?");
  input.reserve(chain_id.size() + 1 + normal.size());
  input.append(chain_id).append(":").append(normal);
  return text::sha256_hex(input);
}

}  // namespace ovel::obligations
