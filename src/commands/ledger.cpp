// The ledger's read, ruling and ageing commands (see ledger.h). Each reads
// its arguments, passes the index guard (ledger_rule checks its verdict word
// first) and runs its store work on its own worker.
#include "commands/ledger.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "commands/arguments.h"
#include "commands/index_guard.h"
#include "commands/ledger_sentences.h"
#include "rt/clock.h"
#include "store/ledger/ageing.h"
#include "store/ledger/decisions.h"
#include "store/ledger/detail.h"
#include "store/ledger/extractions.h"
#include "store/ledger/pages.h"
#include "store/ledger/rulings.h"
#include "store/mail/chains.h"
#include "telemetry/run.h"
#include "text/json_record.h"
#include "text/time.h"

namespace ovel::commands::ledger {
namespace {

using app::Answer;
using app::Call;
using app::Json;

// An omitted includeSettled or limit stays empty here; bind_reads then passes false and kListLimit
// to the store.
struct LedgerList {
  static constexpr std::string_view kCommand = "ledger_list";
  std::string account;
  std::optional<bool> include_settled;
  std::optional<std::uint64_t> limit;
  static constexpr auto kArgs = app::args(app::arg<"account">(&LedgerList::account),
                                          app::arg<"includeSettled">(&LedgerList::include_settled),
                                          app::arg<"limit">(&LedgerList::limit));
};

// The view stays text in the arguments and is parsed in the handler, which needs the typed value
// for the store call.
struct LedgerPage {
  static constexpr std::string_view kCommand = "ledger_page";
  std::string account;
  std::string view;
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> limit;
  static constexpr auto kArgs =
      app::args(app::arg<"account">(&LedgerPage::account), app::arg<"view">(&LedgerPage::view),
                app::arg<"offset">(&LedgerPage::offset), app::arg<"limit">(&LedgerPage::limit));
};

// The command name is the template argument, so ForAccount<"ledger_counts"> and
// ForAccount<"ledger_tally"> are two distinct types with the same single argument. Each can be
// bound on its own without a struct written for it.
template <app::Name Command>
struct ForAccount {
  static constexpr std::string_view kCommand = Command.view();
  std::string account;
  static constexpr auto kArgs = app::args(app::arg<"account">(&ForAccount::account));
};

struct GuardWindowArgs {
  static constexpr std::string_view kCommand = "ledger_guard_window";
  std::string account;
  std::optional<std::int64_t> days;
  static constexpr auto kArgs =
      app::args(app::arg<"account">(&GuardWindowArgs::account), app::arg<"days">(&GuardWindowArgs::days));
};

struct LedgerAge {
  static constexpr std::string_view kCommand = "ledger_age";
  std::string account;
  std::optional<std::int64_t> silent_days;
  static constexpr auto kArgs =
      app::args(app::arg<"account">(&LedgerAge::account), app::arg<"silentDays">(&LedgerAge::silent_days));
};

struct LedgerRule {
  static constexpr std::string_view kCommand = "ledger_rule";
  std::string id;
  std::string verdict;
  std::optional<std::string> note;
  static constexpr auto kArgs = app::args(app::arg<"id">(&LedgerRule::id), app::arg<"verdict">(&LedgerRule::verdict),
                                          app::arg<"note">(&LedgerRule::note));
};

struct LedgerEvidence {
  static constexpr std::string_view kCommand = "ledger_evidence";
  std::string id;
  std::optional<std::uint64_t> limit;
  static constexpr auto kArgs =
      app::args(app::arg<"id">(&LedgerEvidence::id), app::arg<"limit">(&LedgerEvidence::limit));
};

// These stand in for arguments the page leaves out and are not ceilings: a limit of 1000 sent by
// the page goes on to the store as 1000. index_triage ages the ledger with its own constant, also
// 21, so a change to kSilentDays here does not reach it.
constexpr std::uint64_t kListLimit = 200;
constexpr std::uint64_t kPageLimit = 50;
constexpr std::uint64_t kEvidenceMessages = 200;
constexpr std::int64_t kGuardDays = 14;
constexpr std::int64_t kSilentDays = 21;

std::string now_text() { return text::iso_millis(rt::clock().now()); }

// Caps instead of wrapping where size_t is narrower than 64 bits: with a 32-bit size_t, 4294967296
// becomes 4294967295, while a bare cast would make it 0. With a 64-bit size_t the value is
// unchanged.
std::size_t as_size(std::uint64_t n) { return static_cast<std::size_t>(std::min<std::uint64_t>(n, SIZE_MAX)); }

Answer entries(const Result<std::vector<store::LedgerEntry>>& rows) { return app::answer(rows); }

Answer guard_window(store::Store& store, const GuardWindowArgs& a) {
  // The window is held between 1 and 365 days whatever the page sends: nothing gives 14, 0 or -3
  // gives 1, and 1000 gives 365. The lower bound also keeps the start of the window from landing
  // in the future.
  const std::int64_t days = std::clamp<std::int64_t>(a.days.value_or(kGuardDays), 1, 365);
  // Counted back from this instant and not from midnight, so 14 days means exactly 336 hours ago.
  const std::string since = text::iso_millis(rt::clock().now() - std::chrono::days(days));
  return app::answer(store::guard_window(store, text::AccountId(a.account), since));
}

Answer age(store::Store& store, const LedgerAge& a) {
  // The current time is passed in as text from rt::clock, the same clock that guard_window counts
  // back from.
  auto aged = store::age_silent_obligations(store, text::AccountId(a.account), a.silent_days.value_or(kSilentDays),
                                            now_text());
  if (!aged) return app::answer_error(aged.error());
  return app::answer(text::to_json(*aged));
}

Answer rule(store::Store& store, const LedgerRule& a, obligations::Verdict verdict) {
  // Recorded before the store is asked, so the event marks a ruling that was requested, whatever
  // the store then answers.
  telemetry::record(store, telemetry::Event::ruled, telemetry::Name::of(verdict.name()));
  // The view borrows the text of a.note, which outlives the store call. A missing note stays none
  // and does not turn into an empty one.
  auto note = a.note ? std::optional<std::string_view>(*a.note) : std::nullopt;
  return app::answer(store::rule_on_obligation(store, text::ObligationId(a.id), verdict, note));
}

// Gathers four reads into one answer: the entry, its decisions, its chain and the chain's
// messages. The entry comes first because it supplies the chain id the last two need, and the
// first read to fail ends the work with its error, so the page gets no partial record.
Answer evidence(store::Store& store, const LedgerEvidence& a) {
  const text::ObligationId id(a.id);
  auto entry = store::obligation(store, id);
  if (!entry) return app::answer_error(entry.error());
  // An id without an entry is answered with null, not with an error; to_task in the filing
  // commands treats the same case as an error.
  if (!*entry) return app::answer(nullptr);
  auto decisions = store::decisions(store, id);
  if (!decisions) return app::answer_error(decisions.error());
  const std::string chain_id = (*entry)->chain_id.str();
  auto chain = store::chain(store, chain_id);
  if (!chain) return app::answer_error(chain.error());
  auto messages = store::chain_messages(store, chain_id, std::nullopt, a.limit.value_or(kEvidenceMessages));
  if (!messages) return app::answer_error(messages.error());
  Json j = Json::object();
  j["entry"] = **entry;
  j["decisions"] = *decisions;
  // An entry may name a chain the store does not find. The key is then still written, as null, and
  // the messages read for that chain id are sent beside it.
  j["chain"] = *chain ? Json(**chain) : Json(nullptr);
  j["messages"] = *messages;
  return app::answer(std::move(j));
}

}  // namespace

void bind_reads(app::Dispatcher& dispatcher) {
  app::Area<"commands/ledger"> area(dispatcher);
  area.bind<LedgerList>([](Call& call, LedgerList& a) {
    return on_index(call, [&](store::Store& s) {
      return entries(store::ledger(s, text::AccountId(a.account), a.include_settled.value_or(false),
                                   as_size(a.limit.value_or(kListLimit))));
    });
  });
  area.bind<LedgerPage>([](Call& call, LedgerPage& a) {
    // The dispatcher has checked the word against the table already.
    auto view = store::parse_ledger_view(a.view);
    // Settled before on_index, so the work below can use *view without checking it again and a bad
    // word costs no index access.
    if (!view) return app::answer_error(view.error());
    return on_index(call, [&](store::Store& s) {
      // A call with neither number asks for offset 0 and 50 entries; with offset 50 and no limit
      // it asks for the 50 after those.
      return entries(store::ledger_page(s, text::AccountId(a.account), *view, as_size(a.offset.value_or(0)),
                                        as_size(a.limit.value_or(kPageLimit))));
    });
  });
  area.bind<ForAccount<"ledger_counts">>([](Call& call, ForAccount<"ledger_counts">& a) {
    return on_index(call, [&](store::Store& s) { return app::answer(store::ledger_counts(s, text::AccountId(a.account))); });
  });
  area.bind<ForAccount<"ledger_tally">>([](Call& call, ForAccount<"ledger_tally">& a) {
    return on_index(call,
                    [&](store::Store& s) { return app::answer(store::extraction_tally(s, text::AccountId(a.account))); });
  });
  area.bind<GuardWindowArgs>([](Call& call, GuardWindowArgs& a) {
    return on_index(call, [&](store::Store& s) { return guard_window(s, a); });
  });
  area.bind<LedgerAge>([](Call& call, LedgerAge& a) { return on_index(call, [&](store::Store& s) { return age(s, a); }); });
  area.bind<LedgerRule>([](Call& call, LedgerRule& a) {
    const std::optional<obligations::Verdict> verdict = obligations::Verdict::parse(a.verdict);
    // fmt::runtime puts off the check of the form until this runs, so the sentence must not ask
    // for more values than are passed here: an extra {} would compile and then throw.
    if (!verdict) return app::answer_error(fmt::format(fmt::runtime(sentence::kNotAVerdict), a.verdict));
    return on_index(call, [&](store::Store& s) { return rule(s, a, *verdict); });
  });
  area.bind<LedgerEvidence>([](Call& call, LedgerEvidence& a) {
    return on_index(call, [&](store::Store& s) { return evidence(s, a); });
  });
}

// The application goes unnamed because none of the three binds needs it.
void bind(app::Dispatcher& dispatcher, app::Application&) {
  bind_reads(dispatcher);
  bind_filing(dispatcher);
  bind_triage(dispatcher);
}

}  // namespace ovel::commands::ledger
