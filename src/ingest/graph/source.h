// The Microsoft 365 mailbox source: a MailSource that reads Inbox and Sent
// Items through Microsoft Graph with the tokens of the Microsoft sign-in
// (oauth_ms.h).
//
// A listing walks each folder's delta query from the link the account's
// cursor keeps, within 40 page requests and 16 MiB of answers in all
// (graph::ListingBudget), so a first walk of a large mailbox spreads over
// several passes; bodies come with the pages, so the
// pass fetches bodies only for messages listed without one. A listed message
// the index cannot file (no sender, no received time that reads) is named in
// the listing's left-out list with why. Flags and list marks have nothing to
// refresh.
//
// Every request carries the access token as a bearer (a secret header). An
// answer of 401 renews the tokens once for that request (oauth_ms::refresh);
// the source keeps the new ones, and its caller writes tokens() back to the
// keychain after the pass, whatever its outcome. An answer of 429 is waited
// out at most twice. A link from a page or the cursor is followed only when
// it leads to Graph's own base address, so a forged link never receives the
// token.
//
// A source belongs to one pass, which calls its operations one after another.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "ingest/graph/page.h"
#include "ingest/oauth_ms/oauth_ms.h"
#include "ingest/source.h"
#include "net/client.h"
#include "text/result.h"

namespace ovel::ingest {

namespace graph {
// The rest of an answer's body, read under a cap fitted to it: a page or a
// message under net::kMaxPageBody, past which the read fails with
// "Microsoft Graph's reply went past 32 MiB without ending, so Ovel stopped
// reading it."; a refusal (a status outside 2xx) as far as
// net::kMaxErrorBody, for the sentence that quotes it. A body that cannot be
// read otherwise counts as empty.
[[nodiscard]] Result<std::string> answer_text(net::Response& answer);
}  // namespace graph

// What tests change: the pauses for 429, which otherwise sleep on the
// caller's stop token. True when the whole time passed.
struct GraphTestSeams {
  std::function<bool(std::chrono::seconds, std::stop_token)> sleep;
};

class GraphSource final : public MailSource {
 public:
  GraphSource(std::string account_id, std::string address, oauth_ms::MsTokens tokens, GraphTestSeams seams = {});

  const std::string& account_id() const { return account_id_; }
  // The current tokens: the ones to keep after a pass.
  const oauth_ms::MsTokens& tokens() const { return tokens_; }

  [[nodiscard]] Result<Listing> list_new(const std::optional<std::string>& cursor, std::stop_token stop) override;
  // Fails for an id of another account without a request; none when Graph
  // answers 404.
  [[nodiscard]] Result<std::optional<FetchedBody>> fetch_body(std::string_view id, std::stop_token stop) override;
  // The message's when Graph answered for it (a refusal of that record, a
  // reply that does not read, runs past its cap or carries no body); the
  // mailbox's when Graph could not be reached, kept throttling, refused the
  // sign-in or a permission, or failed itself (graph::refusal_is_the_messages).
  Fault body_fault() const override { return body_fault_; }

  // One GET as an authorised request: 401 renews the tokens once and asks
  // again. Any other answer is handed back whatever its status.
  [[nodiscard]] Result<net::Response> get(const std::string& url, std::stop_token stop);

 private:
  [[nodiscard]] Result<net::Response> send_patiently(const std::string& url, std::stop_token stop);
  [[nodiscard]] Result<net::Response> send(const std::string& url, std::stop_token stop);
  [[nodiscard]] Status walk_folder(graph::Folder folder, graph::GraphCursor& cursor, graph::ListingBudget& budget,
                                   const noise::Owner& owner, Listing& listing, std::stop_token stop);

  std::string account_id_;
  std::string address_;
  oauth_ms::MsTokens tokens_;
  net::Client client_;
  std::string base_;  // Graph's base address, read once for the source
  GraphTestSeams seams_;
  Fault body_fault_ = Fault::server;
};

}  // namespace ovel::ingest
