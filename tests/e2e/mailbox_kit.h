// A founder's mailbox for the end-to-end tests of pages that keep their
// records under the mail account: one account synced just now, with one
// message in it, so that the index names the account.
#pragma once

#include <filesystem>
#include <string>

namespace ovel::store {
class Store;
}

namespace ovel::e2e {

// Writes the account "acct-1" (me@founder.test) and one message from
// sam@northwind.test into the index at `file`; a failure fails the test.
void seed_one_message(const std::filesystem::path& file);

// Writes the account "acct" (me@founder.example, also the founder's own
// address) and Ann's message "m1" of an hour ago, asking for the signed
// contract in conversation "chain-1" ("Could you send me the signed\n
// contract today?", the quote across a line break); answers that time, as
// the index writes it. A failure fails the test.
std::string seed_contract_ask(store::Store& index);

}  // namespace ovel::e2e
