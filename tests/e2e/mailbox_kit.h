// A founder's mailbox for the end-to-end tests of pages that keep their
// records under the mail account: one account synced just now, with one
// message in it, so that the index names the account.
#pragma once

#include <filesystem>

namespace ovel::e2e {

// Writes the account "acct-1" (me@founder.test) and one message from
// sam@northwind.test into the index at `file`; a failure fails the test.
void seed_one_message(const std::filesystem::path& file);

}  // namespace ovel::e2e
