// Gmail's tabs and the spam mirror (see gmail.h).
#include "ingest/imap/gmail.h"

#include <algorithm>

#include <fmt/format.h>

#include "ingest/imap/listing.h"
#include "ingest/imap/sentences.h"
#include "ingest/imap/source.h"
#include "store/mail/imap_ids.h"

namespace ovel::ingest::imap {
namespace {

namespace s = sentence;

// One UID SEARCH under its label; the failure is `sentence` with the
// protocol layer's description as its last placeholder.
template <class... Args>
Result<std::vector<std::uint32_t>> search(ImapSource& source, Session& session, std::string_view criteria,
                                          const std::string& label, std::stop_token stop, std::string_view sentence,
                                          const Args&... args) {
  // `args` fill the leading placeholders and the error text the last: a tab search passes its tab
  // name first, the inbox search passes nothing before the text.
  auto found = source.with_io_timeout(label, std::move(stop), [&](const Io& io) -> Result<std::vector<std::uint32_t>> {
    auto uids = session.uid_search(criteria, io);
    if (!uids) return fail(fmt::format(fmt::runtime(sentence), args..., uids.error().text));
    return std::move(*uids);
  });
  // gmail.h promises ascending UIDs, and the order of a SEARCH answer is the server's own choice.
  // A failed search passes through untouched.
  if (found) std::ranges::sort(*found);
  return found;
}

}  // namespace

// "social" gives X-GM-RAW "category:social". The tab goes between the quotes unescaped, so it must
// hold no quote or backslash itself; the names in kGmailTabs hold neither.
std::string tab_criteria(std::string_view tab) { return fmt::format("X-GM-RAW \"category:{}\"", tab); }

// Nothing here examines a folder: the searches run against whatever `session` has open. The
// listing therefore calls this right after reading the inbox and before the sent folder is
// examined; later, the UIDs found would be another folder's.
Result<store::GmailCategories> read_gmail_categories(ImapSource& source, Session& session, std::uint32_t uidvalidity,
                                                     std::stop_token stop) {
  store::GmailCategories out;
  auto inbox = search(source, session, "ALL", std::string(s::kListInboxLabel), stop, s::kCannotListInbox);
  if (!inbox) return fail(std::move(inbox.error()));
  for (std::string_view tab : kGmailTabs) {
    auto uids = search(source, session, tab_criteria(tab), fmt::format(fmt::runtime(s::kSearchTabLabel), tab), stop,
                       s::kCannotSearchTab, tab);
    if (!uids) return fail(std::move(uids.error()));
    // A tab without messages is still recorded, with an empty list. Tabs are appended in search
    // order because a later one wins: a UID found under both "updates" and "social" counts as
    // "social".
    out.tabs.push_back({std::string(tab), std::move(*uids)});
  }
  out.inbox_uids = std::move(*inbox);
  // UIDs mean something only under one UIDVALIDITY, so the prefix is built from the value the
  // inbox was examined under.
  out.inbox_prefix = store::imap_generation_prefix(source.account_id(), kInbox, uidvalidity);
  return out;
}

// Runs in three bounded steps on one session: examine the folder, search all of it, fetch the
// envelopes of the newest. A failure in any of them returns no rows at all, since a partial result
// would replace the whole stored mirror.
Result<std::vector<store::SpamRow>> read_spam(ImapSource& source, Session& session, const std::string& folder,
                                              std::stop_token stop) {
  auto opened = source.with_io_timeout(fmt::format(fmt::runtime(s::kOpenLabel), folder), stop,
                                       [&](const Io& io) -> Result<Examined> {
                                         auto e = session.examine(folder, io);
                                         if (!e) return fail(fmt::format(fmt::runtime(s::kCannotOpen), folder,
                                                                         e.error().text));
                                         return *e;
                                       });
  if (!opened) return fail(std::move(opened.error()));
  // Row ids contain the UIDVALIDITY, so none can be made without it. This is an error rather than
  // an empty result, which would clear the mirror.
  if (!opened->uidvalidity) return fail(fmt::format(fmt::runtime(s::kNoUidvalidity), folder));
  const std::uint32_t uidvalidity = *opened->uidvalidity;

  auto all = search(source, session, "ALL", fmt::format(fmt::runtime(s::kListFolderLabel), folder), stop,
                    s::kCannotListFolder, folder);
  if (!all) return fail(std::move(all.error()));
  // With 1,000 messages in the folder, the 300 highest UIDs stay and the other 700 are ignored; no
  // backlog is kept for them as for listed mail.
  const Newest newest = take_newest(std::move(*all), kSpamWindow);
  std::vector<store::SpamRow> rows;
  // An empty folder is a success, and it also avoids a UID FETCH with no UIDs to name.
  if (newest.uids.empty()) return rows;

  // Bounded in bytes as the listing is: a spam folder of huge messages
  // keeps the mirror of the last pass rather than all of them in memory.
  auto fetched = source.with_io_timeout(fmt::format(fmt::runtime(s::kFetchEnvelopesLabel), folder), stop,
                                        [&](const Io& io) {
                                          // `true` asks for Gmail's items, which FolderReader
                                          // requests only when the server announced them; this
                                          // function is called only in that case. The byte budget
                                          // is this fetch's own, not what the listing has left.
                                          return fetch_envelope_answer(session, newest.uids, true, io, kListingBytes);
                                        });
  if (!fetched) return fail(std::move(fetched.error()));
  // The shift turns bytes into MiB for the message.
  if (fetched->over) return fail(fmt::format(fmt::runtime(s::kSpamTooLarge), folder, kListingBytes >> 20));
  for (RawFetch& raw : fetched->fetched) {
    // Taken before `raw` is moved from on the next line.
    const std::uint32_t uid = raw.uid;
    auto envelope = into_parsed_envelope(std::move(raw));
    // One unusable envelope costs only its own row. Unlike listed mail, it is not named in the
    // listing's skipped list.
    if (!envelope) continue;
    rows.push_back(envelope_to_spam(source.account_id(), folder, uidvalidity, uid, *envelope));
  }
  return rows;
}

store::SpamRow envelope_to_spam(std::string_view account, std::string_view folder, std::uint32_t uidvalidity,
                                std::uint32_t uid, const ParsedEnvelope& envelope) {
  std::string id = store::imap_message_id(account, folder, uidvalidity, uid);
  // Must come before the return statement, which moves `id` away.
  std::string thread = thread_id(envelope, id);
  return store::SpamRow{.id = std::move(id),
                        .account = std::string(account),
                        .thread_id = std::move(thread),
                        .subject = envelope.subject,
                        .from_email = envelope.from_email,
                        .from_name = envelope.from_name,
                        .received_at = envelope.received_at.text(),
                        .snippet = std::nullopt,
                        .is_read = envelope.seen,
                        .has_attachments = false};
}

}  // namespace ovel::ingest::imap
