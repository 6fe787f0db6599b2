// take_newest and the envelope fetch (see listing.h).
#include "ingest/imap/listing.h"

#include <algorithm>

#include <fmt/format.h>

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

Result<std::vector<RawFetch>> fetch_envelopes(Session& session, std::string_view uids, bool gmail, const Io& io) {
  auto tag = session.start(Command("UID FETCH").atom(uids).atom(gmail ? kGmailEnvelopeItems : kEnvelopeItems), io);
  if (!tag) return fail(fmt::format(fmt::runtime(sentence::kCannotAskDetails), tag.error().text));
  std::vector<RawFetch> out;
  while (true) {
    auto r = session.next(*tag, io);
    if (!r) {
      if (r.error().kind == Failure::Kind::closed) return fail(std::string(sentence::kClosedInDetails));
      return fail(fmt::format(fmt::runtime(sentence::kLostDetails), r.error().text));
    }
    if (r->is_tagged(*tag)) {
      const StatusWord status = r->status.value_or(StatusWord::bad);
      if (status != StatusWord::ok)
        return fail(fmt::format(fmt::runtime(sentence::kFetchRefused), status_name(status)));
      return out;
    }
    if (!r->is_untagged("FETCH")) continue;
    auto items = read_fetch(*r);
    if (!items) continue;
    if (auto raw = raw_fetch_from_attrs(*items)) out.push_back(std::move(*raw));
  }
}

}  // namespace ovel::ingest::imap
