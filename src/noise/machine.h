// Is a sender a machine, and does a message say nobody reads replies?
//
// Both are fixed-pattern tests, pure and safe from any number of threads.
// Addresses are bare ("billing@x.io"), not display forms; they are not
// trimmed, and their case matters where a rule says so (a role prefix is
// only recognised in lower case).
#pragma once

#include <optional>
#include <string_view>

namespace ovel::noise {

// No-reply and role mailboxes, tagged bounce addresses, mailing hosts and the
// freelance marketplaces.
bool machine_sender(std::string_view address);

// Whether a local part carries a "+tag" that marks a machine: a role mailbox
// as the base ("support+anything"), or a machine reference as the tag
// ("ann+inv_77", "ann+20240601", a long hex run). Compared in ASCII lower case.
bool plus_tagged_role(std::string_view local_part);

// True for a no-reply sender, or when the message's own prose (not quoted
// history, not a forwarded part, not below the signature) says it was
// generated automatically or must not be answered.
bool declares_no_reply(std::string_view from, std::optional<std::string_view> text);

}  // namespace ovel::noise
