// Test mail: a service's test, sandbox or simulation mode tags the subject
// ("[TEST] Payment received", "Re: Fwd: [ sandbox ] Order #12").
#pragma once

#include <string_view>

namespace ovel::noise {

// True when the subject, past any leading reply and forward prefixes
// ("Re:", "Fwd:", "AW:", ...) and bracketed tags, carries one of the tags
// test, sandbox, testmode, "test mode", simulated or simulation (exactly,
// trimmed, in any ASCII letter case). A tag anywhere else, or a word that
// merely contains one ("[test-mode]", "[tests]"), does not count. Pure.
bool simulated(std::string_view subject);

}  // namespace ovel::noise
