// Cutting a row's fields to their caps (see field_caps.h).
#include "store/mail/field_caps.h"

#include "text/unicode.h"

namespace ovel::store {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool over(const std::optional<std::string>& s, std::size_t cap) { return s && s->size() > cap; }

// The end of a host of more than kHostCap bytes: its last labels that fit
// after the mark (the registrable part a reader and the sender rules look
// at), or, with no dot there, its last bytes that start a character.
std::string host_end(std::string_view host) {
  const std::size_t room = kHostCap - kCutMark.size();
  std::size_t from = host.size() - room;
  const std::size_t dot = host.find('.', from);
  if (dot != std::string_view::npos && dot + 1 < host.size()) {
    from = dot + 1;
  } else {
    while (from < host.size() && !text::starts_character(host, from)) ++from;
  }
  return std::string(kCutMark) + std::string(host.substr(from));
}

}  // namespace

std::string cap_text(std::string_view s, std::size_t cap) {
  if (s.size() <= cap) return std::string(s);
  if (cap < kCutMark.size()) return std::string(text::cap_bytes(s, cap));
  std::string_view head = text::cap_bytes(s, cap - kCutMark.size());
  // A cut that falls just before white space already ends after a word.
  if (!blank(s[head.size()])) {
    const std::size_t space = head.find_last_of(" \t\r\n");
    if (space != std::string_view::npos && space >= head.size() - head.size() / 4) head = head.substr(0, space);
  }
  while (!head.empty() && blank(head.back())) head.remove_suffix(1);
  std::string out(head);
  out += kCutMark;
  return out;
}

void cap_text(std::optional<std::string>& s, std::size_t cap) {
  if (over(s, cap)) s = cap_text(*s, cap);
}

std::string cap_address(std::string_view address) {
  if (address.size() <= kAddressCap) return std::string(address);
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos) return cap_text(address, kAddressCap);
  const std::string_view host_part = address.substr(at + 1);
  const std::string host = host_part.size() > kHostCap ? host_end(host_part) : std::string(host_part);
  const std::size_t room = kAddressCap - 1 - host.size() - kCutMark.size();
  std::string out(text::cap_bytes(address.substr(0, at), room));
  out += kCutMark;
  out += '@';
  out += host;
  return out;
}

void cap_addresses(std::vector<std::string>& list, bool more) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].size() > kAddressCap) list[i] = cap_address(list[i]);
    total += list[i].size() + (i ? 1 : 0);
  }
  const bool marked = !list.empty() && list.back() == kCutMark;
  if (total <= kAddressListCap && (!more || marked)) return;
  if (marked) list.pop_back();
  // Whole addresses while they fit with the mark's line after them.
  std::size_t used = 0;
  std::size_t keep = 0;
  for (; keep < list.size(); ++keep) {
    const std::size_t next = used + (keep ? 1 : 0) + list[keep].size();
    if (next + 1 + kCutMark.size() > kAddressListCap) break;
    used = next;
  }
  list.resize(keep);
  list.emplace_back(kCutMark);
}

std::optional<NewMessage> capped(const NewMessage& row) {
  if (!over(row.subject, kSubjectCap) && !over(row.snippet, kSubjectCap) && !over(row.from_name, kNameCap) &&
      row.from_email.size() <= kAddressCap && row.thread_id.size() <= kThreadKeyCap)
    return std::nullopt;
  NewMessage out = row;
  cap_text(out.subject, kSubjectCap);
  cap_text(out.snippet, kSubjectCap);
  cap_text(out.from_name, kNameCap);
  out.from_email = cap_address(out.from_email);
  out.thread_id = cap_text(out.thread_id, kThreadKeyCap);
  return out;
}

}  // namespace ovel::store
