// Pieces the brief and the narrative evidence share: the test note of a
// conversation, a conversation's title, the test of a last message time.
// Internal to the module.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "brief/evidence.h"
#include "text/time.h"

namespace ovel::brief::detail {

// "; 3 of 10 messages are marked test or sandbox ...", or nothing when the
// conversation has no test mail.
std::string test_note(const store::StoredChain& chain, const Simulated& simulated);

// The title, or "(no subject)".
std::string_view title_of(const store::StoredChain& chain);

// The instant of the last message, read after trimming; none when there is
// no time or it is not RFC 3339.
std::optional<text::Instant> last_message(const store::StoredChain& chain);

// From `then` to `now`, zero when `then` lies ahead.
std::chrono::nanoseconds age(text::Instant then, text::Instant now);

}  // namespace ovel::brief::detail
