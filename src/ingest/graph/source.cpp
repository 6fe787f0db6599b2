// The Microsoft Graph source's requests, listing and body reads (source.h).
#include "ingest/graph/source.h"

#include <utility>

#include <fmt/format.h>

#include "debuglog/send.h"
#include "ingest/graph/sentences.h"
#include "ingest/oauth_ms/endpoints.h"
#include "net/body_limits.h"
#include "net/request.h"
#include "rt/sleep.h"
#include "text/size.h"

namespace ovel::ingest {
namespace {

namespace sentence = graph::sentence;

std::string unreachable(std::string_view why) { return fmt::format(fmt::runtime(sentence::kCannotReach), why); }

}  // namespace

Result<std::string> graph::answer_text(net::Response& answer) {
  if (!answer.ok()) {
    auto said = answer.excerpt(net::kMaxErrorBody);
    return said ? std::move(*said) : std::string();
  }
  auto body = answer.text(net::kMaxPageBody);
  if (!body && body.error().too_large())
    return fail(fmt::format(fmt::runtime(sentence::kTooLong), text::size_text(net::kMaxPageBody)));
  return body ? std::move(*body) : std::string();
}

GraphSource::GraphSource(std::string account_id, std::string address, oauth_ms::MsTokens tokens,
                         GraphTestSeams seams)
    : account_id_(std::move(account_id)),
      address_(std::move(address)),
      tokens_(std::move(tokens)),
      client_(oauth_ms::token_client()),
      base_(oauth_ms::endpoints().graph),
      seams_(std::move(seams)) {
  if (!seams_.sleep) seams_.sleep = [](std::chrono::seconds d, std::stop_token stop) { return rt::sleep_for(d, stop); };
}

Result<net::Response> GraphSource::send(const std::string& url, std::stop_token stop) {
  auto request = net::Request::get(url).secret_header("Authorization", "Bearer " + tokens_.access_token);
  auto response = debuglog::send_logged(client_, request, std::move(stop));
  if (!response) return fail(unreachable(response.error().message));
  return std::move(*response);
}

Result<net::Response> GraphSource::send_patiently(const std::string& url, std::stop_token stop) {
  if (!graph::leads_to(url, base_)) return fail(unreachable(sentence::kNotGraphLink));
  std::uint32_t pauses = 0;
  while (true) {
    auto response = send(url, stop);
    if (!response) return response;
    auto decision = graph::throttle(response->status(), response->headers(), pauses);
    if (std::holds_alternative<graph::GoOn>(decision)) return response;
    response->close();
    if (auto* give_up = std::get_if<graph::GiveUp>(&decision)) return fail(std::move(give_up->sentence));
    if (!seams_.sleep(std::get<graph::Wait>(decision).duration, stop)) return fail(unreachable(sentence::kStopped));
    ++pauses;
  }
}

Result<net::Response> GraphSource::get(const std::string& url, std::stop_token stop) {
  auto response = send_patiently(url, stop);
  if (!response || response->status() != 401) return response;
  response->close();
  auto renewed = oauth_ms::refresh(client_, tokens_.refresh_token, stop);
  if (!renewed) return fail(std::move(renewed.error()));
  tokens_ = std::move(*renewed);
  auto again = send_patiently(url, stop);
  if (again && again->status() == 401) return fail(std::string(sentence::kRefusedAfterRefresh));
  return again;
}

// Pages until the folder's walk ends or the listing's budget is spent; the
// page that spends it is kept whole, and the cursor keeps the link after it.
Status GraphSource::walk_folder(graph::Folder folder, graph::GraphCursor& cursor, graph::ListingBudget& budget,
                                const noise::Owner& owner, Listing& listing, std::stop_token stop) {
  auto walk = graph::DeltaWalk::begin(folder, cursor.link(folder), graph::delta_start(base_, folder));
  const bool sent_items = folder == graph::Folder::sentitems;
  while (!budget.spent()) {
    auto response = get(walk.next, stop);
    if (!response) return fail(std::move(response.error()));
    auto body = graph::answer_text(*response);
    if (!body) return fail(std::move(body.error()));
    budget.take(body->size());
    if (!response->ok()) {
      if (auto why = walk.refused(response->status(), *body)) return fail(std::move(*why));
    } else {
      auto page = graph::parse_page(*body);
      if (!page) return fail(std::move(page.error()));
      if (auto value = page->find("value"); page->is_object() && value != page->end() && value->is_array()) {
        for (const text::Json& element : *value) {
          auto mapped = graph::map_message(account_id_, owner, sent_items, element);
          if (!mapped) {
            if (auto why = graph::why_left_out(element))
              listing.skipped.push_back({.id = graph::row_id(account_id_, element["id"].get<std::string>()),
                                         .folder = std::string(graph::display_name(folder)),
                                         .uid = {},
                                         .reason = std::move(*why),
                                         .at = {}});
            continue;
          }
          listing.messages.push_back(std::move(mapped->message));
          if (mapped->body) listing.inline_bodies.push_back(std::move(*mapped->body));
        }
      }
      if (!walk.advance(*page)) break;
    }
  }
  cursor.link(folder) = walk.resume;
  if (walk.restarted)
    listing.recovered.push_back(fmt::format(fmt::runtime(sentence::kRestarted), graph::display_name(folder)));
  return {};
}

Result<Listing> GraphSource::list_new(const std::optional<std::string>& cursor, std::stop_token stop) {
  const noise::Owner owner{std::string_view(address_)};
  graph::GraphCursor links;
  if (cursor) {
    auto read = graph::read_cursor(*cursor);
    if (!read) return fail(std::move(read.error()));
    links = std::move(*read);
  }
  Listing listing;
  graph::ListingBudget budget;
  for (graph::Folder folder : graph::kFolders) {
    if (auto walked = walk_folder(folder, links, budget, owner, listing, stop); !walked)
      return fail(std::move(walked.error()));
  }
  auto written = graph::write_cursor(links);
  if (!written) return fail(std::move(written.error()));
  listing.cursor = std::move(*written);
  return listing;
}

Result<std::optional<FetchedBody>> GraphSource::fetch_body(std::string_view id, std::stop_token stop) {
  body_fault_ = Fault::message;
  const std::string prefix = fmt::format("graph:{}:", account_id_);
  if (!id.starts_with(prefix)) return fail(fmt::format(fmt::runtime(sentence::kNotOurId), id));
  auto response = get(graph::message_url(base_, id.substr(prefix.size())), std::move(stop));
  if (!response) {
    body_fault_ = Fault::server;
    return fail(std::move(response.error()));
  }
  if (response->status() == 404) return std::optional<FetchedBody>();
  auto body = graph::answer_text(*response);
  if (!body) return fail(std::move(body.error()));
  if (!response->ok()) {
    if (!graph::refusal_is_the_messages(response->status(), *body)) body_fault_ = Fault::server;
    return fail(graph::refusal(response->status(), *body));
  }
  auto page = graph::parse_page(*body);
  if (!page) return fail(std::move(page.error()));
  auto fetched = graph::fetched_body_from(*page);
  if (!fetched) return fail(fmt::format(fmt::runtime(sentence::kNoBody), id));
  return std::optional<FetchedBody>(std::move(*fetched));
}

}  // namespace ovel::ingest
