// take_newest and the envelope fetch (see listing.h).
#include "ingest/imap/listing.h"

#include <algorithm>

#include <fmt/format.h>

#include "ingest/imap/fetch_answer.h"
#include "ingest/imap/sentences.h"

namespace ovel::ingest::imap {

Newest take_newest(std::vector<std::uint32_t> uids, std::size_t limit) {
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  if (limit >= uids.size()) return {std::move(uids), std::nullopt};
  const std::size_t cut = uids.size() - limit;
  Newest out{std::vector<std::uint32_t>(uids.begin() + static_cast<std::ptrdiff_t>(cut), uids.end()), uids[cut - 1]};
  return out;
}

std::string uid_set(const std::vector<std::uint32_t>& uids) { return fmt::format("{}", fmt::join(uids, ",")); }

Result<EnvelopeAnswer> fetch_envelope_answer(Session& session, std::string_view uids, bool gmail, const Io& io) {
  static constexpr FetchSentences kSentences{sentence::kCannotAskDetails, sentence::kClosedInDetails,
                                             sentence::kLostDetails, sentence::kFetchRefused};
  EnvelopeAnswer out;
  auto done = run_fetch(
      session, Command("UID FETCH").atom(uids).atom(gmail ? kGmailEnvelopeItems : kEnvelopeItems), kSentences, io,
      [&](std::vector<FetchItem>& items) {
        if (auto raw = raw_fetch_from_attrs(items)) out.fetched.push_back(std::move(*raw));
      },
      [&](const Response& r, std::string why) { out.unreadable.push_back({fetch_uid_hint(r), std::move(why)}); });
  if (!done) return fail(std::move(done.error()));
  return out;
}

Result<std::vector<RawFetch>> fetch_envelopes(Session& session, std::string_view uids, bool gmail, const Io& io) {
  auto answer = fetch_envelope_answer(session, uids, gmail, io);
  if (!answer) return fail(std::move(answer.error()));
  return std::move(answer->fetched);
}

}  // namespace ovel::ingest::imap
