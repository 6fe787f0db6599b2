// The seeded index (see seed.h).
#include "support/index/seed.h"

#include <array>

#include "store/mail/accounts.h"
#include "store/mail/chain_rebuild.h"
#include "store/mail/upsert.h"
#include "text/time.h"

namespace ovel::testkit {
namespace {
// Fills an open index with one mail account and four messages through the store's own write
// functions, and holds the JSON page expected from them. The account goes in first, then the
// messages, then the chains, and the first step that fails ends the seeding with its error.
// Timestamps pass through a helper that takes only text that parses, since it has no way to report
// a failure. The expected page repeats the seeded values by hand, so a change to a value shown
// there has to be made in both places.
store::ReceivedAt at(std::string_view rfc3339) { return store::ReceivedAt(*text::parse_rfc3339(rfc3339)); }
}  // namespace

Status seed_index(store::Store& store) {
  // The address differs from the Sent message's from_email only in letter case, so a
  // case-sensitive comparison would not match the two.
  const store::MailAccount account{.id = std::string(kSeedAccount),
                                   .provider = "imap",
                                   .address = std::string(kSeedAddress),
                                   .display_name = "  ",
                                   .auth_ref = "mail.acct-1",
                                   .created_at = "2026-01-01T00:00:00.000Z"};
  if (auto added = store::add_mail_account(store, account); !added) return added;

  const std::string acct(kSeedAccount);
  // Listed oldest first, while the expected page is newest first, so the page cannot match by
  // insertion order alone. The array size comes from kSeedMessages: a fifth entry would not
  // compile, but a removed one would leave a default-constructed message to be stored.
  std::array<store::NewMessage, kSeedMessages> page{{
      {.id = "imap:acct-1:INBOX:7:1", .account = acct, .thread_id = "t-lunch", .subject = "Lunch on Friday?",
       .from_email = "ana@example.com", .from_name = "Ana Lima", .received_at = at("2026-02-01T10:00:00.000Z"),
       .snippet = "Shall we try the new place?", .is_starred = true, .intent = "ask", .direction = "in"},
      {.id = "imap:acct-1:Sent:7:2", .account = acct, .thread_id = "t-lunch", .subject = "Re: Lunch on Friday?",
       .from_email = "founder@example.com", .received_at = at("2026-02-01T11:30:00.000Z"),
       .snippet = "Yes, 12:30 works.", .is_read = true, .direction = "out"},
      {.id = "imap:acct-1:INBOX:7:3", .account = acct, .thread_id = "t-statement",
       .subject = "Your statement is ready", .from_email = "no-reply@bank.example", .from_name = "Bank",
       .received_at = at("2026-02-02T08:00:00.000Z"), .is_read = true, .has_attachments = true, .importance = 0.25,
       .direction = "in"},
      {.id = "imap:acct-1:INBOX:7:4", .account = acct, .thread_id = "t-contract", .from_email = "bo@client.example",
       .received_at = at("2026-02-03T09:15:00.000Z"), .snippet = "Can you sign the contract by Monday?",
       .importance = 0.9, .urgency = "high", .needs_reply = true, .direction = "in"},
  }};
  if (auto stored = store::upsert_messages(store, page); !stored) return fail(stored.error());
  // Runs after the upsert because the chains are built over stored messages; the two t-lunch rows
  // then each report a thread_count of 2.
  if (auto chained = store::reindex_chains(store); !chained) return fail(chained.error());
  return {};
}

// One row per message, not per thread. The adjacent literals join with nothing between them, and
// keys stay in alphabetical order. Row 7:3 has an importance but a null analysis, while 7:1, with
// only an intent, gets an analysis object with nulls around it. Account and direction do not
// appear, so this text does not check them.
const std::string_view kSeededFirstPage =
    R"([{"analysis":{"intent":null,"needs_reply":true,"summary":null,"urgency":"high"},)"
    R"("from":{"email":"bo@client.example","name":null},"has_attachments":false,"id":"imap:acct-1:INBOX:7:4",)"
    R"("importance_score":0.9,"is_read":false,"is_starred":false,"received_at":"2026-02-03T09:15:00.000Z",)"
    R"("snippet":"Can you sign the contract by Monday?","subject":null,"thread_count":1,"thread_id":"t-contract"},)"
    R"({"analysis":null,"from":{"email":"no-reply@bank.example","name":"Bank"},"has_attachments":true,)"
    R"("id":"imap:acct-1:INBOX:7:3","importance_score":0.25,"is_read":true,"is_starred":false,)"
    R"("received_at":"2026-02-02T08:00:00.000Z","snippet":null,"subject":"Your statement is ready",)"
    R"("thread_count":1,"thread_id":"t-statement"},)"
    R"({"analysis":null,"from":{"email":"founder@example.com","name":null},"has_attachments":false,)"
    R"("id":"imap:acct-1:Sent:7:2","importance_score":null,"is_read":true,"is_starred":false,)"
    R"("received_at":"2026-02-01T11:30:00.000Z","snippet":"Yes, 12:30 works.","subject":"Re: Lunch on Friday?",)"
    R"("thread_count":2,"thread_id":"t-lunch"},)"
    R"({"analysis":{"intent":"ask","needs_reply":false,"summary":null,"urgency":null},)"
    R"("from":{"email":"ana@example.com","name":"Ana Lima"},"has_attachments":false,"id":"imap:acct-1:INBOX:7:1",)"
    R"("importance_score":null,"is_read":false,"is_starred":true,"received_at":"2026-02-01T10:00:00.000Z",)"
    R"("snippet":"Shall we try the new place?","subject":"Lunch on Friday?",)"
    R"("thread_count":2,"thread_id":"t-lunch"}])";

}  // namespace ovel::testkit
