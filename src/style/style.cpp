// The style pool, the choice of samples and the prompt block (style.h).
#include "style/style.h"

#include <algorithm>

#include <fmt/format.h>

#include "noise/simulated.h"
#include "store/settings.h"
#include "summarise/prose.h"
#include "text/unicode.h"

namespace ovel::style {
namespace {

// Turns stored sent mail into a numbered block of writing examples for a prompt. for_draft()
// checks the setting, pool() reads the rows and passes them through usable(), and pick() ranks
// what is left by recipient. pick() returns pointers into the samples it was given, so the pool's
// vector must stay alive and unchanged while they are used. exclude() writes the table that
// pool()'s query reads, and nothing is cached here, so an exclusion counts from the next pool()
// call.
std::unexpected<std::string> fail(std::string why) { return std::unexpected(std::move(why)); }

constexpr std::string_view kEllipsis = "{}\u2026";
constexpr std::string_view kExample = "<<<example {}\n{}\n>>>\n";
// A cut at a sentence mark is kept only past this byte of the 600 characters.
constexpr std::size_t kLatestWeakCut = 400;
constexpr std::size_t kMinWords = 12;

// Expects a trimmed, lower-cased subject. Only the start counts: "fwd: lunch" matches, "re: fwd:
// lunch" does not.
bool forwarded(std::string_view lowered) {
  for (std::string_view p : {"fwd:", "fw:", "tr:", "wg:", "rv:", "doorst:"}) {
    if (lowered.starts_with(p)) return true;
  }
  return false;
}

// The stored list holds one recipient per line; blank lines are skipped and duplicates stay.
// Lower-casing here lets closeness() compare bytes exactly.
std::vector<std::string> recipients(const std::optional<std::string>& stored) {
  std::vector<std::string> out;
  if (!stored) return out;
  std::string_view rest = *stored;
  while (!rest.empty()) {
    const std::size_t cut = rest.find('\n');
    const std::string_view piece = text::trim(rest.substr(0, cut));
    if (!piece.empty()) out.push_back(text::to_lower_ascii(piece));
    // Must come before the step below: npos + 1 wraps to 0, so nothing would be removed and the
    // loop would never end.
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return out;
}

int closeness(const Sample& s, std::string_view address, std::optional<std::string_view> domain) {
  if (std::ranges::find(s.to, address) != s.to.end()) return 2;
  if (domain) {
    const std::string at = fmt::format("@{}", *domain);
    for (const std::string& r : s.to) {
      if (std::string_view(r).ends_with(at)) return 1;
    }
  }
  return 0;
}

}  // namespace

std::optional<std::string> usable(const std::optional<std::string>& subject, std::string_view body) {
  const std::string_view trimmed = subject ? text::trim(*subject) : std::string_view();
  if (noise::simulated(trimmed)) return std::nullopt;
  if (forwarded(text::to_lower_ascii(trimmed))) return std::nullopt;

  // prose() also stops at a quoted reply or forwarded message, so other people's words below it
  // count neither as style nor towards the word minimum.
  const std::string whole = summarise::prose(body, true);
  const std::string_view prose = text::trim(whole);
  if (text::split_whitespace(prose).size() < kMinWords) return std::nullopt;
  if (text::code_points(prose) <= kSampleCharacters) return std::string(prose);

  const std::string_view prefix = text::take_code_points(prose, kSampleCharacters);
  const std::size_t mark = prefix.find_last_of(".!?");
  // The mark is a byte offset, but all three marks are ASCII, so the cut cannot split a UTF-8
  // character. A mark at byte 450 keeps 451 bytes; one at exactly 400 falls through to the
  // ellipsis.
  if (mark != std::string_view::npos && mark > kLatestWeakCut) return std::string(prefix.substr(0, mark + 1));
  return fmt::format(fmt::runtime(kEllipsis), text::trim_end(prefix));
}

Result<std::vector<Sample>> pool(store::Store& store, std::string_view account, const noise::Owner& owner) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  auto st = reader->conn().prepare(
      "SELECT id, subject, from_email, to_emails, received_at, body FROM messages "
      "WHERE account = ?1 AND direction IN ('outbound', 'out') AND body IS NOT NULL "
      "AND id NOT IN (SELECT message_id FROM style_exclusions) "
      "ORDER BY received_at DESC, id ASC LIMIT ?2");
  if (!st) return fail(std::move(st.error()));
  st->bind_all(account, kPoolLimit);
  std::vector<Sample> out;
  auto walked = st->rows([&](const store::Stmt& row) {
    // Column numbers start at 0 and follow the SELECT list, so reordering it means changing these
    // too. Rows skipped here have already used up part of the LIMIT; older mail does not replace
    // them.
    const auto from = row.text(2);
    if (!from || !owner.is_me(*from)) return;
    auto subject = row.text(1);
    auto text = usable(subject, row.text(5).value_or(""));
    if (!text) return;
    out.push_back(Sample{.message_id = row.text(0).value_or(""),
                         .to = recipients(row.text(3)),
                         .subject = std::move(subject),
                         .received_at = row.text(4).value_or(""),
                         .text = std::move(*text)});
  });
  if (!walked) return fail(std::move(walked.error()));
  return out;
}

std::vector<const Sample*> pick(std::span<const Sample> samples, std::string_view to) {
  const std::string address = text::to_lower_ascii(text::trim(to));
  std::optional<std::string_view> domain;
  if (const std::size_t at = address.rfind('@'); at != std::string::npos) {
    domain = std::string_view(address).substr(at + 1);
  }
  struct Ranked {
    const Sample* sample;
    int closeness;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(samples.size());
  for (const Sample& s : samples) ranked.push_back({&s, closeness(s, address, domain)});
  std::ranges::stable_sort(ranked, [](const Ranked& a, const Ranked& b) {
    if (a.closeness != b.closeness) return a.closeness > b.closeness;
    // Times are compared as text, so newest-first relies on timestamps of one uniform format.
    if (a.sample->received_at != b.sample->received_at) return a.sample->received_at > b.sample->received_at;
    return a.sample->message_id < b.sample->message_id;
  });
  std::vector<const Sample*> chosen;
  std::size_t total = 0;
  for (const Ranked& r : ranked) {
    if (chosen.size() == kPickCount) break;
    const std::size_t sum = total + text::code_points(r.sample->text);
    // Passes over rather than stops, so a shorter, lower-ranked sample can still fit: lengths 600,
    // 600, 400, 250 choose the first, second and fourth, 1,450 in all.
    if (sum > kPickCharacters) continue;
    chosen.push_back(r.sample);
    total = sum;
  }
  return chosen;
}

Result<std::string> for_draft(store::Store& store, std::string_view account, const noise::Owner& owner,
                              std::string_view to) {
  auto enabled = store::sync_get(store, kEnabledKey);
  // A failed read, a missing setting and any other value all end here as an empty block, not an
  // error.
  if (!enabled || !*enabled || **enabled != kOn) return std::string();
  auto samples = pool(store, account, owner);
  if (!samples) return fail(std::move(samples.error()));
  const auto chosen = pick(*samples, to);
  if (chosen.empty()) return std::string();
  std::string out(kHeader);
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    out += fmt::format(fmt::runtime(kExample), i + 1, chosen[i]->text);
  }
  return out;
}

Status exclude(store::Store& store, std::string_view message_id) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  // The conflict clause needs a unique constraint on message_id; a repeated exclusion then
  // succeeds without changing the row.
  auto done = guard->conn().run("INSERT INTO style_exclusions (message_id, at) VALUES (?1, ?2) "
                                "ON CONFLICT(message_id) DO NOTHING",
                                message_id, store::now_iso());
  if (!done) return fail(std::move(done.error()));
  return {};
}

}  // namespace ovel::style
