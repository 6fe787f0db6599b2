// One UID FETCH read to its completion (see fetch_answer.h).
#include "ingest/imap/fetch_answer.h"

#include <fmt/format.h>

namespace ovel::ingest::imap {

Status run_fetch(Session& session, const Command& command, const FetchSentences& sentences, const Io& io,
                 const std::function<void(std::vector<FetchItem>&)>& on_fetch,
                 const std::function<void(const Response&, std::string)>& on_unreadable) {
  auto tag = session.start(command, io);
  if (!tag) return fail(fmt::format(fmt::runtime(sentences.cannot_ask), tag.error().text));
  while (true) {
    auto r = session.next(*tag, io);
    if (!r) {
      if (r.error().kind == Failure::Kind::closed) return fail(std::string(sentences.closed));
      return fail(fmt::format(fmt::runtime(sentences.lost), r.error().text));
    }
    if (r->is_tagged(*tag)) {
      const StatusWord status = r->status.value_or(StatusWord::bad);
      if (status != StatusWord::ok) return fail(fmt::format(fmt::runtime(sentences.refused), status_name(status)));
      return {};
    }
    if (!r->is_untagged("FETCH")) continue;
    // The items take the response's largest literal, and what is left of the
    // response goes before they are handed on: one answer of megabytes is
    // then held once. A response that does not read is still whole.
    auto items = read_fetch(std::move(*r));
    if (!items) {
      if (on_unreadable) on_unreadable(*r, std::move(items.error()));
      continue;
    }
    *r = Response{};
    on_fetch(*items);
  }
}

}  // namespace ovel::ingest::imap
