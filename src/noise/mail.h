// The view of one message that the noise rules read, and the two halves of a
// sender address.
//
// Nothing here owns text: a Mail borrows the caller's strings, and the
// address halves are views into the argument. Addresses are taken as stored,
// bare ("ann@x.io"), never in display form; the halves neither trim nor
// change case, so each rule decides that for itself.
#pragma once

#include <optional>
#include <string_view>

namespace ovel::noise {

struct Mail {
  std::string_view from;  // the sender's bare address; may be empty
  std::optional<std::string_view> subject;
  std::optional<std::string_view> text;    // plain-text body, or the snippet when no body is known
  std::optional<std::string_view> intent;  // an analysis label ("ask", "noise", ...), if any
};

// The text before the first "@"; the whole address when it holds none.
std::string_view local_part(std::string_view address);

// The text after the first "@", up to the next "@" or the end; "" when the
// address holds none. "a@b@c" has the host "b": mail with two at signs is
// malformed, and the rules must not read a host out of the second half.
std::string_view host_part(std::string_view address);

}  // namespace ovel::noise
