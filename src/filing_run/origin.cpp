// Where a task came from (see origin.h).
#include "filing_run/origin.h"

#include <algorithm>
#include <array>
#include <chrono>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "store/ledger/filings.h"
#include "store/mail/search.h"
#include "text/time.h"
#include "text/unicode.h"

namespace ovel::origin {
namespace {

// Explains a task by trying the ledger, a named message, the manual mark and a mail search in that
// order, and returns at the first that answers. named_email supplies the message id from a history
// event's metadata, and title_query turns the title into the words to search for. The answer is a
// variant whose JSON form is tagged by its basis. The order of these keys is the order of
// preference in named_email.
constexpr std::array<std::string_view, 7> kMessageKeys = {
    "email_id", "emailId", "source_email_id", "sourceEmailId", "message_id", "messageId", "evidence_message_id"};

// Words too common in task titles to tell a message.
constexpr std::array<std::string_view, 30> kPlainWords = {
    "the",    "and",     "for",   "with",  "from",   "about",  "your",  "their", "this",   "that",
    "have",   "into",    "send",  "reply", "review", "follow", "check", "update", "confirm", "share",
    "call",   "email",   "please", "make", "need",   "needs",  "get",   "set",   "back",   "regarding"};

constexpr std::chrono::days kLookBack{14};
constexpr std::int64_t kMostCandidates = 3;
constexpr std::size_t kQueryWords = 5;

}  // namespace

void to_json(text::Json& j, const Candidate& c) {
  j = text::Json::object();
  j["id"] = c.id;
  j["chainId"] = text::nullable(c.chain_id);
  j["subject"] = text::nullable(c.subject);
  j["fromEmail"] = c.from_email;
  j["fromName"] = text::nullable(c.from_name);
  j["receivedAt"] = c.received_at;
}

text::Json to_json(const TaskOrigin& origin) {
  text::Json j = text::Json::object();
  // The last branch takes whatever the others did not name, so a basis added to the variant
  // without its own branch here would be written as "unknown".
  std::visit(
      [&]<class B>(const B& b) {
        if constexpr (std::is_same_v<B, basis::Recorded>) {
          j["basis"] = "recorded";
          j["obligation_id"] = b.obligation_id;
          j["by"] = b.by;
        } else if constexpr (std::is_same_v<B, basis::Promoted>) {
          j["basis"] = "promoted";
          j["message"] = b.message;
        } else if constexpr (std::is_same_v<B, basis::Possible>) {
          j["basis"] = "possible";
          j["candidates"] = b.candidates;
        } else if constexpr (std::is_same_v<B, basis::Manual>) {
          j["basis"] = "manual";
        } else {
          j["basis"] = "unknown";
        }
      },
      origin);
  return j;
}

std::optional<std::string> named_email(std::string_view metadata) {
  auto parsed = text::parse_json(metadata);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  // The order of the keys decides, not the order in the metadata: {"messageId":"m2","email_id":"
  // m1 "} gives "m1". A value that is blank or not text passes the turn to the next key.
  for (std::string_view key : kMessageKeys) {
    const auto it = parsed->find(key);
    if (it == parsed->end() || !it->is_string()) continue;
    const std::string_view value = text::trim(it->get_ref<const std::string&>());
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

// Cuts the title at characters that are not letters or digits, drops short and plain words, then
// keeps the longest. "Reply to Dana about the Q3 budget forecast" leaves dana, budget and
// forecast, and gives "forecast" AND "budget" AND "dana", each in its quotes.
std::optional<std::string> title_query(std::string_view title) {
  std::vector<std::string> words;
  const std::u32string u = text::to_u32(title);
  std::size_t start = 0;
  // Runs one step past the end so that the last word is closed too; the size test comes first, so
  // u[i] is not read there. Neighbouring separators yield empty words, which the length test below
  // drops.
  for (std::size_t i = 0; i <= u.size(); ++i) {
    if (i < u.size() && text::is_alphanumeric(u[i])) continue;
    std::string w = text::to_lower(text::to_utf8(std::u32string_view(u).substr(start, i - start)));
    start = i + 1;
    if (text::code_points(w) >= 3 && std::ranges::find(kPlainWords, w) == kPlainWords.end()) words.push_back(std::move(w));
  }
  std::ranges::sort(words, [](const std::string& a, const std::string& b) {
    const std::size_t la = text::code_points(a), lb = text::code_points(b);
    return la != lb ? la > lb : a < b;
  });
  // unique removes only neighbours, so it relies on the sort having put equal words side by side.
  // It must also come before the cut to five, or a repeated word would take two places.
  words.erase(std::unique(words.begin(), words.end()), words.end());
  if (words.size() > kQueryWords) words.resize(kQueryWords);
  // Counted after repeats are gone, so "Budget budget" is one word and gives no query.
  if (words.size() < 2) return std::nullopt;
  std::vector<std::string> quoted;
  // The words hold no quotation marks, having been cut at every such character, so they need no
  // escaping.
  for (const std::string& w : words) quoted.push_back(fmt::format("\"{}\"", w));
  return fmt::format("{}", fmt::join(quoted, " AND "));
}

Result<TaskOrigin> of(store::Store& store, std::string_view task_id, std::string_view title,
                      std::string_view created_at, const std::optional<std::string>& source,
                      const std::optional<std::string>& named_message) {
  auto recorded = store::obligation_for_task(store, task_id);
  if (!recorded) return fail(recorded.error());
  if (*recorded) return basis::Recorded{.obligation_id = (*recorded)->obligation_id.str(), .by = (*recorded)->filed_by};

  if (named_message) {
    auto message = store::message(store, *named_message);
    if (!message) return fail(message.error());
    // An id the store does not hold is no error: the search for an origin goes on below.
    if (*message) return basis::Promoted{.message = std::move(**message)};
  }
  // Comes before the search, so a task marked as typed by hand is never given guessed messages. An
  // absent source does not match.
  if (source == "manual") return basis::Manual{};

  const std::optional<std::string> query = title_query(title);
  if (!query) return basis::Unknown{};
  const std::optional<text::Instant> created = text::parse_rfc3339(created_at);
  if (!created) return basis::Unknown{};
  // The window ends at the task's creation, since later mail cannot have led to it: a task made on
  // 20 March is searched from 6 March.
  auto hits = store::search_between(store, *query, text::iso_millis(*created - kLookBack), text::iso_millis(*created),
                                    kMostCandidates);
  if (!hits) return fail(hits.error());
  if (hits->empty()) return basis::Unknown{};
  basis::Possible possible;
  for (store::SearchHit& h : *hits) {
    possible.candidates.push_back(Candidate{.id = std::move(h.id),
                                            .chain_id = std::move(h.chain_id),
                                            .subject = std::move(h.subject),
                                            .from_email = std::move(h.from_email),
                                            .from_name = std::move(h.from_name),
                                            .received_at = std::move(h.received_at)});
  }
  return possible;
}

}  // namespace ovel::origin
