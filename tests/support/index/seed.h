// A small index made with the store's own writes, for tests of the commands
// over it: in-process through the dispatcher and in the real program, which
// opens the file the test seeded before it started.
//
// One connected IMAP mailbox ("acct-1", "Founder@Example.com", a display
// name of two blanks) and four messages in two threads, chained:
//   ana@example.com   2026-02-01T10:00  "Lunch on Friday?"      starred, intent only
//   the founder       2026-02-01T11:30  "Re: Lunch on Friday?"  sent, read
//   no-reply@bank     2026-02-02T08:00  "Your statement is ready" read, attachment, importance 0.25
//   bo@client         2026-02-03T09:15  no subject              urgent, needs a reply, importance 0.9
#pragma once

#include <string_view>

#include "store/store.h"
#include "text/result.h"

namespace ovel::testkit {

inline constexpr std::string_view kSeedAccount = "acct-1";
inline constexpr std::string_view kSeedAddress = "Founder@Example.com";
inline constexpr int kSeedMessages = 4;

// Writes the mailbox, the messages and their chains into an open index.
[[nodiscard]] Status seed_index(store::Store& store);

// The first page of all mail (index_mailbox with no arguments) of the seeded
// index, as the program writes it: compact JSON, byte for byte.
extern const std::string_view kSeededFirstPage;

}  // namespace ovel::testkit
