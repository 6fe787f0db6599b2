// The vocabulary between the question parser and the executor of local
// answers: the 49 kinds of question answered from the index without a model,
// the fields each carries, and the six reasons a question is declined.
//
// The executor answers exactly what an intent says, so every distinction a
// question makes lives in these fields. An intent is a variant whose
// alternative index is its fixed code (mailbox_size 0 ... now 48) and whose
// name is the answer's `kind` and the telemetry name. An optional field left
// empty means the question named no window (or no class, or no day count);
// what that means is the executor's decision.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "intent/when.h"

namespace ovel::intent {

using when::Date;
using when::DayRange;

// Why a question is not answered locally; the word is what telemetry
// records. The order is the numeric code.
enum class Refusal : std::uint8_t {
  Long = 0,         // more than 14 words
  Conjunction = 1,  // a second clause, a quote or a link
  ActVerb = 2,      // a request to do something
  NoPattern = 3,    // empty, no rule matched, or an unknown mail class
  DateUnknown = 4,  // a time phrase or a day count that cannot be read
  PersonSlot = 5,   // a person phrase missing, empty or made of non-name words
};

// "long", "conjunction", "act_verb", "no_pattern", "date_unknown", "person_slot".
std::string_view word(Refusal refusal);

// Whose move an obligation question is about.
enum class Court : std::uint8_t {
  Mine = 0,    // the founder owes it
  Theirs = 1,  // someone owes it to the founder
  All = 2,     // both
};

// "Mine", "Theirs", "All".
std::string_view name(Court court);

// A person phrase as the founder typed it: lower-cased by normalisation,
// trimmed, a trailing "'s" removed. An Address has an "@" after its first
// character (a local part before it); everything else is a Name, a domain
// written with a leading "@" ("@northwind.test") included.
struct Who {
  enum class Form : std::uint8_t { Address, Name };
  Form form = Form::Name;
  std::string text;
  friend bool operator==(const Who&, const Who&) = default;
};

// What a memory question is about.
struct MemoryScope {
  struct About {  // what memory holds about one person
    Who who;
    friend bool operator==(const About&, const About&) = default;
  };
  struct Everything {  // everything memory holds about the founder
    friend bool operator==(const Everything&, const Everything&) = default;
  };
  struct Kind {  // one kind of entry: "preferences", "areas" or "people"
    std::string label;
    friend bool operator==(const Kind&, const Kind&) = default;
  };
  std::variant<About, Everything, Kind> form;
  friend bool operator==(const MemoryScope&, const MemoryScope&) = default;
};

// The 49 intents, in code order. Each names itself and lists its fields in
// `fields()`, which equality and the debug form walk.
template <class T>
concept IntentKind = requires(const T& k) {
  { T::kName } -> std::convertible_to<std::string_view>;
  k.fields();
};

template <IntentKind T>
bool operator==(const T& a, const T& b) {
  return a.fields() == b.fields();
}

struct MailboxSize {
  static constexpr std::string_view kName = "mailbox_size";
  auto fields() const { return std::tie(); }
};
struct MailboxSpan {
  static constexpr std::string_view kName = "mailbox_span";
  auto fields() const { return std::tie(); }
};
struct Received {
  static constexpr std::string_view kName = "received";
  DayRange when;
  auto fields() const { return std::tie(when); }
};
struct DistinctSenders {
  static constexpr std::string_view kName = "distinct_senders";
  DayRange when;
  auto fields() const { return std::tie(when); }
};
struct TopSenders {
  static constexpr std::string_view kName = "top_senders";
  std::optional<DayRange> when;
  auto fields() const { return std::tie(when); }
};
struct Attachments {
  static constexpr std::string_view kName = "attachments";
  std::optional<DayRange> when;
  auto fields() const { return std::tie(when); }
};
struct UnreadCount {
  static constexpr std::string_view kName = "unread_count";
  auto fields() const { return std::tie(); }
};
struct UnreadList {
  static constexpr std::string_view kName = "unread_list";
  auto fields() const { return std::tie(); }
};
struct Newest {
  static constexpr std::string_view kName = "newest";
  auto fields() const { return std::tie(); }
};
struct Starred {
  static constexpr std::string_view kName = "starred";
  auto fields() const { return std::tie(); }
};
struct ClassBreakdown {
  static constexpr std::string_view kName = "class_breakdown";
  // "human", "notification", "transactional", "calendar" or "marketing": the
  // classifier's labels as the index stores them.
  std::optional<std::string> mail_class;
  auto fields() const { return std::tie(mail_class); }
};
struct CountFrom {
  static constexpr std::string_view kName = "count_from";
  Who who;
  std::optional<DayRange> when;
  auto fields() const { return std::tie(who, when); }
};
struct LastFrom {
  static constexpr std::string_view kName = "last_from";
  Who who;
  auto fields() const { return std::tie(who); }
};
struct UnreadFrom {
  static constexpr std::string_view kName = "unread_from";
  Who who;
  auto fields() const { return std::tie(who); }
};
struct ListFrom {
  static constexpr std::string_view kName = "list_from";
  Who who;
  std::optional<DayRange> when;
  auto fields() const { return std::tie(who, when); }
};
struct FromDomain {
  static constexpr std::string_view kName = "from_domain";
  std::string domain;
  std::optional<DayRange> when;
  auto fields() const { return std::tie(domain, when); }
};
struct CountFromDomain {
  static constexpr std::string_view kName = "count_from_domain";
  std::string domain;
  std::optional<DayRange> when;
  auto fields() const { return std::tie(domain, when); }
};
struct AttachmentsFrom {
  static constexpr std::string_view kName = "attachments_from";
  Who who;
  auto fields() const { return std::tie(who); }
};
struct LastTo {
  static constexpr std::string_view kName = "last_to";
  Who who;
  auto fields() const { return std::tie(who); }
};
struct HaveIReplied {
  static constexpr std::string_view kName = "have_i_replied";
  Who who;
  auto fields() const { return std::tie(who); }
};
struct DidTheyReply {
  static constexpr std::string_view kName = "did_they_reply";
  Who who;
  auto fields() const { return std::tie(who); }
};
struct AwaitingMyReply {
  static constexpr std::string_view kName = "awaiting_my_reply";
  // Only threads waiting more than this many days, when set.
  std::optional<std::uint32_t> min_days;
  auto fields() const { return std::tie(min_days); }
};
struct AwaitingTheirReply {
  static constexpr std::string_view kName = "awaiting_their_reply";
  // Only mail the founder sent in this window, when set.
  std::optional<DayRange> when;
  auto fields() const { return std::tie(when); }
};
struct ChasedTwice {
  static constexpr std::string_view kName = "chased_twice";
  auto fields() const { return std::tie(); }
};
struct ThreadsWith {
  static constexpr std::string_view kName = "threads_with";
  Who who;
  auto fields() const { return std::tie(who); }
};
struct FirstContact {
  static constexpr std::string_view kName = "first_contact";
  Who who;
  auto fields() const { return std::tie(who); }
};
struct ActiveChains {
  static constexpr std::string_view kName = "active_chains";
  std::optional<DayRange> when;
  auto fields() const { return std::tie(when); }
};
struct Obligations {
  static constexpr std::string_view kName = "obligations";
  Court court = Court::All;
  auto fields() const { return std::tie(court); }
};
struct ObligationsDue {
  static constexpr std::string_view kName = "obligations_due";
  DayRange when;  // may be Overdue
  auto fields() const { return std::tie(when); }
};
struct ObligationsSince {
  static constexpr std::string_view kName = "obligations_since";
  DayRange when;
  Court court = Court::All;
  auto fields() const { return std::tie(when, court); }
};
struct ObligationsUndated {
  static constexpr std::string_view kName = "obligations_undated";
  auto fields() const { return std::tie(); }
};
struct ObligationsOldest {
  static constexpr std::string_view kName = "obligations_oldest";
  Court court = Court::All;
  auto fields() const { return std::tie(court); }
};
struct ObligationsWith {
  static constexpr std::string_view kName = "obligations_with";
  Who who;
  Court court = Court::All;
  auto fields() const { return std::tie(who, court); }
};
struct SettledSince {
  static constexpr std::string_view kName = "settled_since";
  DayRange when;
  auto fields() const { return std::tie(when); }
};
struct Memory {
  static constexpr std::string_view kName = "memory";
  MemoryScope scope;
  auto fields() const { return std::tie(scope); }
};
struct Brief {
  static constexpr std::string_view kName = "brief";
  auto fields() const { return std::tie(); }
};
struct BriefWritten {
  static constexpr std::string_view kName = "brief_written";
  auto fields() const { return std::tie(); }
};
struct Overnight {
  static constexpr std::string_view kName = "overnight";
  auto fields() const { return std::tie(); }
};
struct LastSync {
  static constexpr std::string_view kName = "last_sync";
  auto fields() const { return std::tie(); }
};
struct SyncTrouble {
  static constexpr std::string_view kName = "sync_trouble";
  auto fields() const { return std::tie(); }
};
struct Accounts {
  static constexpr std::string_view kName = "accounts";
  auto fields() const { return std::tie(); }
};
struct Agents {
  static constexpr std::string_view kName = "agents";
  auto fields() const { return std::tie(); }
};
struct AgentRuns {
  static constexpr std::string_view kName = "agent_runs";
  DayRange when;
  auto fields() const { return std::tie(when); }
};
struct Failures {
  static constexpr std::string_view kName = "failures";
  DayRange when;
  auto fields() const { return std::tie(when); }
};
struct Quests {
  static constexpr std::string_view kName = "quests";
  auto fields() const { return std::tie(); }
};
struct Notifications {
  static constexpr std::string_view kName = "notifications";
  std::optional<DayRange> when;
  auto fields() const { return std::tie(when); }
};
struct Activity {
  static constexpr std::string_view kName = "activity";
  std::optional<DayRange> when;
  auto fields() const { return std::tie(when); }
};
struct Capabilities {
  static constexpr std::string_view kName = "capabilities";
  auto fields() const { return std::tie(); }
};
struct Now {
  static constexpr std::string_view kName = "now";
  auto fields() const { return std::tie(); }
};

using Intent = std::variant<MailboxSize, MailboxSpan, Received, DistinctSenders, TopSenders, Attachments, UnreadCount,
                            UnreadList, Newest, Starred, ClassBreakdown, CountFrom, LastFrom, UnreadFrom, ListFrom,
                            FromDomain, CountFromDomain, AttachmentsFrom, LastTo, HaveIReplied, DidTheyReply,
                            AwaitingMyReply, AwaitingTheirReply, ChasedTwice, ThreadsWith, FirstContact, ActiveChains,
                            Obligations, ObligationsDue, ObligationsSince, ObligationsUndated, ObligationsOldest,
                            ObligationsWith, SettledSince, Memory, Brief, BriefWritten, Overnight, LastSync,
                            SyncTrouble, Accounts, Agents, AgentRuns, Failures, Quests, Notifications, Activity,
                            Capabilities, Now>;

static_assert(std::variant_size_v<Intent> == 49);

// The intent's fixed name ("unread_count").
std::string_view name(const Intent& intent);

// The fixed code, 0 to 48.
inline std::size_t code(const Intent& intent) { return intent.index(); }

// The name and then each field, separated by spaces, for tests and logs:
// "received Day(2025-03-12)", "obligations Mine", "count_from Name(sam) -"
// (an empty optional field is "-"), "count_from_domain \"northwind.test\"
// Span(2025-03-10..2025-03-16)", "memory About(Name(sam))", "memory
// Kind(people)", "awaiting_my_reply 3".
std::string debug_form(const Intent& intent);

// What the parser and every rule builder give: an intent or a refusal.
using Parsed = std::expected<Intent, Refusal>;

// The refusal's word, or the intent's debug form.
std::string debug_form(const Parsed& parsed);

}  // namespace ovel::intent
