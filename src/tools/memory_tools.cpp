// read_memory and remember over the founder memory of the store.
#include "tools/memory_tools.h"

#include <fmt/format.h>

#include "memory/memory.h"
#include "store/assistant/gaps.h"
#include "store/assistant/rehome.h"
#include "text/unicode.h"
#include "tools/args.h"
#include "tools/sentences.h"

namespace ovel::tools {

namespace {

// Looks up remembered facts and decides whether a new one may be kept. Both handlers first settle
// the account through memory_account and give up without one. A read goes by the shape of the path
// to a full listing, a namespace listing or a single entry. A write runs through a chain of
// checks, and the fact and the gap are written only once all of them have passed, so a refusal
// leaves both as they were.
constexpr std::size_t kShortestQuote = 12;

// A text argument trimmed; empty when absent or of another type.
std::string trimmed(const text::Json& arguments, std::string_view key) {
  return std::string(text::trim(args::text(arguments, key)));
}

// The view points into value, so the caller must keep that string alive while the result is used;
// passing a temporary would leave it dangling. Empty becomes none, so the store is told that
// nothing was given.
std::optional<std::string_view> given(const std::string& value) {
  if (value.empty()) return std::nullopt;
  return value;
}

// Only the ends are stripped: "/people/priya//" becomes "people/priya", slashes in the middle
// stay, and "///" becomes empty, which read_memory treats as a request for everything.
std::string_view strip_slashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

// The stored path a read of `text` (trimmed, no end slashes) looks up: the
// canonical path when the first segment names a namespace and the whole
// normalises in it; otherwise the text in lower case, as typed.
std::string lookup_key(std::string_view text) {
  // Without a slash find gives npos and substr returns the whole text, so a single word is tried
  // as a namespace too.
  const std::string_view first = text.substr(0, text.find('/'));
  if (auto ns = memory::Namespace::parse(first)) {
    if (auto path = memory::normalise_path(*ns, text)) return *path;
  }
  return text::to_lower(text);
}

// Whether the folded quote, long enough, appears in some founder message.
bool verified(std::string_view quote, const std::vector<std::string>& founder_words) {
  // Quote and messages go through the same fold, so they are compared in the same form. The length
  // is measured after folding, in code points: 12 pass, 11 do not. Without this floor a quote such
  // as "yes" would match almost any conversation. Each message is searched by itself, so a quote
  // running across two messages is not found.
  const std::string folded = memory::fold(quote);
  if (text::code_points(folded) < kShortestQuote) return false;
  for (const std::string& words : founder_words)
    if (memory::fold(words).find(folded) != std::string::npos) return true;
  return false;
}

}  // namespace

std::optional<text::AccountId> memory_account(store::Store& store, std::string_view account) {
  const std::string_view own = text::trim(account);
  if (!own.empty()) return text::AccountId(own);
  auto primary = store::primary_account(store);
  if (!primary) return std::nullopt;
  return *primary;
}

Source memory_source(const store::MemoryEntry& entry) {
  return Source{"memory", entry.path, entry.summary, entry.updated_at};
}

Outcome render_memory_list(const std::vector<store::MemoryEntry>& entries, std::string_view label) {
  if (entries.empty())
    return Outcome::done(fmt::format(kNothingUnder, label), fmt::format(kNothingUnderSummary, label));
  std::string text;
  std::vector<Source> sources;
  for (const store::MemoryEntry& e : entries) {
    text += fmt::format("- {} [{}]\n", e.summary, e.path);
    sources.push_back(memory_source(e));
  }
  return Outcome::done(std::move(text), fmt::format(kReadNotes, entries.size()), std::move(sources));
}

Outcome read_memory(store::Store& store, const ToolContext& context, const text::Json& arguments) {
  const auto account = memory_account(store, context.account);
  if (!account) return Outcome::err(kNoReader);
  const std::string path = args::text(arguments, "path");
  const std::string_view asked = strip_slashes(text::trim(path));
  if (asked.empty()) {
    auto all = store::memory_where(store, *account, std::nullopt);
    if (!all) return Outcome::err(all.error());
    return render_memory_list(*all, kEverything);
  }
  // Only a path without a slash can be a listing: "people" lists the namespace, "people/priya"
  // goes on to the single lookup. A lone word that is no namespace also falls through and is
  // looked up as a path.
  if (asked.find('/') == std::string_view::npos) {
    if (auto ns = memory::Namespace::parse(asked)) {
      auto entries = store::memory_where(store, *account, ns->text());
      if (!entries) return Outcome::err(entries.error());
      return render_memory_list(*entries, ns->text());
    }
  }
  // The sentences for a missing entry quote this key, not the typed path, so they show what was
  // really searched for.
  const std::string key = lookup_key(asked);
  auto entry = store::memory_entry(store, *account, key);
  if (!entry) return Outcome::err(entry.error());
  if (!*entry) return Outcome::done(fmt::format(kNothingAt, key), fmt::format(kNothingAtSummary, key));
  const store::MemoryEntry& e = **entry;
  std::string text = fmt::format("{} \u2014 {}\n", e.path, e.summary);
  for (const store::MemoryDetail& d : e.details) text += fmt::format("  - {}\n", d.detail);
  return Outcome::done(std::move(text), fmt::format(kReadFact, e.path), {memory_source(e)});
}

Outcome remember(store::Store& store, const ToolContext& context, const text::Json& arguments) {
  const auto account = memory_account(store, context.account);
  if (!account) return Outcome::err(kNoRememberer);
  const auto ns = memory::Namespace::parse(trimmed(arguments, "namespace"));
  if (!ns) return Outcome::err(kBadNamespace);
  const std::string path = trimmed(arguments, "path");
  if (path.empty()) return Outcome::err(kNeedsPath);
  const std::string detail = trimmed(arguments, "detail");
  const std::string quote = trimmed(arguments, "quote");
  const std::string gap_id = trimmed(arguments, "gap_id");

  bool answers_gap = false;
  if (!gap_id.empty()) {
    auto open = store::gap_open(store, gap_id);
    answers_gap = open && *open;  // a failed read answers no gap
  }
  // founder_words holds what the quote is checked against; when it is empty no quote can pass, and
  // only an open gap lets the fact through.
  const bool quote_verified = !quote.empty() && verified(quote, context.founder_words);
  if (!answers_gap && !quote_verified) return Outcome::err(kNotStated);

  std::string summary = trimmed(arguments, "summary");
  // The quote stands in for a missing summary only when verified. A gap answer with an unverified
  // quote and no summary is refused on the next line.
  if (summary.empty() && quote_verified) summary = quote;
  if (summary.empty()) return Outcome::err(kNeedsSummary);

  // An unverified quote on a gap answer is dropped, never stored as the
  // founder's words.
  auto kept = store::remember_fact(store, *account, *ns, path, summary, given(detail),
                                   quote_verified ? given(quote) : std::nullopt);
  if (!kept) return Outcome::err(kept.error());
  // Runs after the fact is stored. In the other order, a failed write would leave the question
  // marked as answered with no fact behind it.
  if (answers_gap) (void)store::answer_gap(store, gap_id);  // the fact stays kept either way

  // Worked out again for the citation, so that it names the normalised path; the typed path is the
  // fallback. The time is left out because the stored entry is not read back.
  auto canonical = memory::normalise_path(*ns, path);
  return Outcome::done(fmt::format(kRemembered, summary), fmt::format(kRememberedSummary, summary),
                       {Source{"memory", canonical ? *canonical : path, summary, std::nullopt}});
}

}  // namespace ovel::tools
