// The identity of an obligation in the ledger.
//
// An obligation's `id` is its fingerprint: a digest of the conversation chain
// it was read from and of what is owed, so that triage reading the same ask
// again lands on the same ledger row instead of writing a second one. The
// evidence quote plays no part: models reword it from run to run. Spacing,
// letter case and trailing punctuation of the action do not change the
// fingerprint; a change of chain id or of the action's words does, and the
// ledger re-keys its rows when chain ids move (store/ledger/realign.h).
#pragma once

#include <string>
#include <string_view>

namespace ovel::obligations {

// SHA-256 of the chain id's bytes exactly as given, one ":" and the
// normalised action, as 64 lower-case hex digits. The action is normalised
// by collapsing every run of white space to one space (none at either end),
// lower-casing it in full (final sigma included), and then stripping every
// trailing " ", ".", ",", ";", ":", "!" and "?", so "Send it!!" and
// "send  it" agree. Pure; never fails.
std::string fingerprint(std::string_view chain_id, std::string_view action);

}  // namespace ovel::obligations
