// Person resolution (see people.h).
//
// Three passes over the candidates a phrase finds, tried in order: the whole
// display name equals the phrase, a word of the name does, the address
// before its "@" does. The first pass that keeps anyone decides; a phrase
// that found senders only by the start or the end of a longer name ("anna
// berg" for "Anna Berg Smith") keeps nobody and asks, even for one sender.
#include "answers/people.h"

#include <algorithm>
#include <string>

#include "store/mail/owner.h"
#include "text/unicode.h"

namespace ovel::answers::people {
namespace {

using store::SenderCount;

std::string folded_name(const SenderCount& c) {
  return c.name ? text::to_lower(text::trim(*c.name)) : std::string();
}

std::string_view local_part(std::string_view address) { return address.substr(0, address.find('@')); }

std::string_view domain_of(std::string_view address) {
  const auto at = address.rfind('@');
  return at == std::string_view::npos ? address : address.substr(at + 1);
}

std::string label_of(const SenderCount& c) { return c.name ? *c.name : c.address; }

bool same_ascii_folded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::to_lower_ascii(a) == text::to_lower_ascii(b);
}

template <class Keep>
std::vector<SenderCount> kept(const std::vector<SenderCount>& all, Keep keep) {
  std::vector<SenderCount> out;
  std::copy_if(all.begin(), all.end(), std::back_inserter(out), keep);
  return out;
}

}  // namespace

std::optional<Resolution> settle(const std::vector<SenderCount>& candidates) {
  if (candidates.empty()) return std::nullopt;
  const SenderCount& first = candidates.front();
  if (candidates.size() == 1) return One{{{first.address}, label_of(first)}};
  const std::string name = folded_name(first);
  const std::string_view domain = domain_of(first.address);
  const bool one_person = std::all_of(candidates.begin(), candidates.end(), [&](const SenderCount& c) {
    const bool same_name = first.name ? (c.name && folded_name(c) == name) : !c.name;
    return same_name && domain_of(c.address) == domain;
  });
  if (!one_person) return Ambiguous{candidates};
  execute::Resolved person{{}, label_of(first)};
  for (const SenderCount& c : candidates) person.addresses.push_back(c.address);
  return One{std::move(person)};
}

Result<Resolution> resolve(store::Store& store, const intent::Who& who) {
  const std::vector<std::string> owners = store::owner_emails(store).value_or(std::vector<std::string>{});

  if (who.form == intent::Who::Form::Address) {
    const std::string address = text::to_lower(who.text);
    if (std::any_of(owners.begin(), owners.end(),
                    [&](const std::string& o) { return same_ascii_folded(o, address); }))
      return Nobody{};
    auto name = store::sender_name(store, address);
    if (!name) return fail(name.error());
    return One{{{address}, name->value_or(address)}};
  }

  const std::string phrase = text::to_lower(text::trim(who.text));
  auto candidates = store::sender_candidates(store, phrase, owners);
  if (!candidates) return fail(candidates.error());
  if (candidates->empty()) return Nobody{};

  const auto whole_name = [&](const SenderCount& c) { return c.name && folded_name(c) == phrase; };
  const auto name_word = [&](const SenderCount& c) {
    if (!c.name) return false;
    const std::string lowered = text::to_lower(*c.name);
    const auto words = text::split_whitespace(lowered);
    return std::find(words.begin(), words.end(), phrase) != words.end();
  };
  const auto address_part = [&](const SenderCount& c) { return local_part(c.address) == phrase; };

  if (auto r = settle(kept(*candidates, whole_name))) return *r;
  if (auto r = settle(kept(*candidates, name_word))) return *r;
  if (auto r = settle(kept(*candidates, address_part))) return *r;
  return Ambiguous{std::move(*candidates)};
}

}  // namespace ovel::answers::people
