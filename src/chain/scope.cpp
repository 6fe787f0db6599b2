// Organisation scopes: whom a thread is with.
//
// A topic chain is confined to one correspondent organisation, so that
// "budget" with one customer never merges with "budget" with another. The
// organisation is the registrable part of the mail domain, which for the
// second-level country domains ("co.uk", "com.au", "ac.jp") takes three labels.
#include <algorithm>
#include <tuple>
#include <unordered_set>

#include "chain/chain.h"
#include "text/unicode.h"

namespace ovel::chain {
namespace {

// Mailbox providers whose addresses belong to individuals, not to one
// organisation: each address there is a scope of its own.
constexpr std::string_view kConsumerDomains[] = {
    "icloud.com", "me.com", "mac.com",                           // Apple
    "outlook.com", "hotmail.com", "live.com", "msn.com",         // Microsoft
    "gmail.com", "googlemail.com",                               // Google
    "yahoo.com", "ymail.com",                                    // Yahoo
    "aol.com",                                                   // AOL
    "gmx.de", "gmx.net",                                         // GMX
    "zoho.com",                                                  // Zoho
    "protonmail.com", "proton.me",                               // Proton
    "yandex.ru",                                                 // Yandex
};
static_assert(std::size(kConsumerDomains) == 18);

// Labels that sit between a registrable name and a two-letter country code.
constexpr std::string_view kSecondLevelLabels[] = {"com", "net", "org", "edu", "gov",
                                                   "co",  "ac",  "or",  "ne",  "go"};

bool is_consumer_domain(std::string_view domain) {
  static const std::unordered_set<std::string_view> set(std::begin(kConsumerDomains),
                                                        std::end(kConsumerDomains));
  return set.contains(domain);
}

bool is_second_level_label(std::string_view label) {
  return std::ranges::find(kSecondLevelLabels, label) != std::end(kSecondLevelLabels);
}

// The first address of a stored recipient list. Lists are stored one
// address per line, but older rows and some sources join them with commas;
// a display name may itself hold a comma ("Smith, Ann" <ann@x.com>), so the
// first piece that holds an "@" is taken rather than the first piece.
std::optional<std::string_view> first_recipient(std::string_view list) {
  std::size_t pos = 0;
  while (pos <= list.size()) {
    auto end = list.find_first_of(",\n", pos);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view piece = text::trim(list.substr(pos, end - pos));
    if (piece.find('@') != std::string_view::npos) return piece;
    pos = end + 1;
  }
  return std::nullopt;
}

struct Candidate {
  int rank = 0;
  std::string_view received;
  std::string scope;

  bool operator<(const Candidate& other) const {
    return std::tie(rank, received, scope) < std::tie(other.rank, other.received, other.scope);
  }
};

}  // namespace

std::string organisation(std::string_view address) {
  std::string_view bare = text::trim(address);
  if (const auto open = bare.rfind('<'); open != std::string_view::npos) {
    if (const auto close = bare.rfind('>'); close != std::string_view::npos && close > open) {
      bare = bare.substr(open + 1, close - open - 1);
    }
  }
  std::string lowered = text::to_lower(text::trim(bare));
  const auto at = lowered.rfind('@');
  if (at == std::string::npos) return lowered;
  const std::string_view domain = std::string_view(lowered).substr(at + 1);
  if (is_consumer_domain(domain)) return lowered;

  std::vector<std::string_view> labels;
  std::size_t pos = 0;
  while (pos <= domain.size()) {
    auto end = domain.find('.', pos);
    if (end == std::string_view::npos) end = domain.size();
    if (end > pos) labels.push_back(domain.substr(pos, end - pos));
    pos = end + 1;
  }
  std::size_t keep = 2;
  if (labels.size() >= 2 && text::code_points(labels.back()) == 2 &&
      is_second_level_label(labels[labels.size() - 2])) {
    keep = 3;
  }
  keep = std::min(keep, labels.size());

  std::string scope;
  for (auto it = labels.end() - static_cast<std::ptrdiff_t>(keep); it != labels.end(); ++it) {
    if (!scope.empty()) scope.push_back('.');
    scope.append(*it);
  }
  return scope;
}

Scopes thread_scopes(std::span<const Party> parties) {
  std::unordered_map<std::string_view, Candidate> best;
  best.reserve(parties.size());
  for (const Party& party : parties) {
    Candidate candidate{.rank = 0, .received = party.received, .scope = {}};
    if (!party.outbound) {
      candidate.scope = organisation(party.from);
    } else if (const auto recipient = party.to ? first_recipient(*party.to) : std::nullopt) {
      candidate.rank = 1;
      candidate.scope = organisation(*recipient);
    } else {
      candidate.rank = 2;
      candidate.scope = organisation(party.from);
    }
    auto [slot, inserted] = best.try_emplace(party.thread, std::move(candidate));
    if (!inserted && candidate < slot->second) slot->second = std::move(candidate);
  }

  Scopes scopes;
  scopes.reserve(best.size());
  for (auto& [thread, candidate] : best) scopes.emplace(thread, std::move(candidate.scope));
  return scopes;
}

}  // namespace ovel::chain
