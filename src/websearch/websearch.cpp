// The web search: the key, the request, the hits and their rendering.
#include "websearch/websearch.h"

#include <chrono>

#include <fmt/format.h>

#include "debuglog/send.h"
#include "hosts/web.h"
#include "keychain/keychain.h"
#include "net/body_limits.h"
#include "net/client.h"
#include "text/codec.h"
#include "text/unicode.h"
#include "websearch/sentences.h"

namespace ovel::websearch {

namespace {

constexpr std::size_t kMaxHits = 5;
// Counted in code points, not bytes; the ellipsis clip adds comes on top.
constexpr std::size_t kSnippetChars = 240;
constexpr std::chrono::seconds kTotal{20};

// Runs of white space, line breaks included, shrink to one blank, and none is left at either end.
std::string joined_words(std::string_view text) {
  std::string out;
  for (std::string_view word : text::split_whitespace(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

}  // namespace

// A failed read and a missing item look the same to the caller. The trimming drops a line break
// pasted in with the key, which would otherwise go into the request header.
std::optional<std::string> key() {
  auto read = keychain::read(kKeyService, kKeyAccount);
  if (!read || !*read) return std::nullopt;
  std::string_view trimmed = text::trim(**read);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Reads the keychain each time, so the answer follows a key added or removed while the program
// runs.
bool have_key() { return key().has_value(); }

// Going byte by byte is fine for UTF-8, since the bytes of a multi-byte character never equal '<'
// or '>'. "a <b>bold</b>  word" gives "a bold word".
std::string strip_tags(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  bool in_tag = false;
  for (char c : text) {
    if (c == '<') {
      in_tag = true;
    } else if (c == '>') {
      in_tag = false;
    } else if (!in_tag) {
      kept += c;
    }
  }
  return joined_words(kept);
}

// Text of exactly n characters is returned whole; with n = 240, a text of 241 becomes 240
// characters plus the ellipsis.
std::string clip(std::string_view text, std::size_t n) {
  if (text::code_points(text) <= n) return std::string(text);
  return std::string(text::take_code_points(text, n)) + "\u2026";
}

std::string render(std::string_view query, const std::vector<Hit>& hits) {
  if (hits.empty()) return fmt::format(sentence::kNoResults, query);
  std::string out = fmt::format(sentence::kResultsFor, query);
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const Hit& h = hits[i];
    out += fmt::format("\n{}. {}\n   {}\n", i + 1, h.title, h.url);
    if (!h.snippet.empty()) out += fmt::format("   {}\n", h.snippet);
  }
  out += sentence::kCaution;
  return out;
}

// The query and the key are checked before a client is built, so a blank query or a missing key
// costs no network traffic.
Result<std::vector<Hit>> search(std::string_view query, std::stop_token stop) {
  const std::string q(text::trim(query));
  if (q.empty()) return fail(std::string(sentence::kNeedsQuery));
  auto k = key();
  if (!k) return fail(std::string(sentence::kNoKey));

  auto client = net::Client::build({.total_timeout = kTotal});
  if (!client) return fail(fmt::format(sentence::kNoClient, client.error().message));
  // The encoding keeps signs such as '&' in the query from starting a parameter of their own.
  const std::string url = fmt::format("{}/res/v1/web/search?q={}&count=5", hosts::web().search, text::percent_encode(q));
  auto request = net::Request::get(url).header("Accept", "application/json").secret_header("X-Subscription-Token", *k);
  auto response = debuglog::send_logged(*client, request, stop);
  if (!response) return fail(fmt::format(sentence::kUnreachable, response.error().message));

  const int status = response->status();
  // These two tests must come before the general one, which would otherwise turn them into a bare
  // status number.
  if (status == 401 || status == 403) return fail(std::string(sentence::kKeyRefused));
  if (status == 429) return fail(std::string(sentence::kRateLimited));
  if (!net::is_success(status)) return fail(fmt::format(sentence::kReturned, status));

  auto body = response->text(net::kMaxListBody);
  if (!body) return fail(fmt::format(sentence::kUnreadable, body.error().message));
  auto reply = text::read_json<BraveResponse>(*body);
  if (!reply) return fail(fmt::format(sentence::kUnreadable, reply.error()));

  std::vector<Hit> hits;
  // A reply without a web part is a search that found nothing, not a failure; render then says
  // there are no results.
  if (!reply->web) return hits;
  for (const BraveHit& r : reply->web->results) {
    if (hits.size() == kMaxHits) break;
    // Skipped hits are not made up for, so a reply of five with one blank address gives four.
    if (text::trim(r.url).empty()) continue;
    // Tags go before the clipping, so they do not use up the 240 characters and none is cut in
    // half.
    hits.push_back({strip_tags(r.title), r.url, clip(strip_tags(r.description), kSnippetChars)});
  }
  return hits;
}

}  // namespace ovel::websearch
