// The 120 rules: their pattern texts, in order, and the builders that read a
// match into an intent. Builders are plain functions of the match and today;
// a builder that needs a person and a window reads the person first, so a
// question with a bad person and a bad time phrase is refused for the person.
#include "intent/rules.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "intent/fields.h"
#include "text/unicode.h"

namespace ovel::intent {
namespace {

using text::Match;

// Date arithmetic goes through sys_days, a plain count of days, so month and year ends carry
// correctly: 2024-03-01 with n = -1 gives 2024-02-29. A negative n counts back, which is how both
// "lately" builders use it. The date passed in needs a valid year and month for the conversion to
// mean anything.
Date plus_days(Date d, long n) { return Date{std::chrono::sys_days{d} + std::chrono::days{n}}; }

// No fields, or the optional ones left empty.
template <class K>
Parsed plain(const Match&, Date) {
  // Value-initialising K leaves its fields at their defaults, so an intent that can also carry a
  // window or a count is built here without one. TopSenders comes this way from rule 12, but with
  // a window from rule 11. The unused parameters stay because the table stores each builder as the
  // same Builder type.
  return K{};
}

// For patterns whose ⟨WHEN⟩ is not optional, so the time phrase is part of any match. "who emailed
// me most this week" (rule 11) ends up as TopSenders holding that week. Pair a pattern with an
// optional ⟨WHEN⟩ with maybe_window instead.
template <class K>
Parsed window(const Match& m, Date today) {
  auto when = when_req(m, today);
  // A time phrase that matched the pattern can still turn out unreadable. The refusal from
  // when_req is handed on unchanged, so the reason given to the caller is the one found while
  // reading the phrase.
  if (!when) return std::unexpected(when.error());
  return K{*when};
}

// For patterns where ⟨WHEN⟩ may be missing. An absent phrase and an unreadable one part ways here:
// the first still gives an intent with an empty window, the second gives a refusal. "who emails me
// most" (rule 10) becomes TopSenders with no window.
template <class K>
Parsed maybe_window(const Match& m, Date today) {
  auto when = when_opt(m, today);
  if (!when) return std::unexpected(when.error());
  // One dereference unwraps the expected result and leaves the optional inside it, so K must take
  // an optional window as its first field. The empty case is passed through rather than replaced
  // by a default; settled_lately is the builder that fills one in.
  return K{*when};
}

// For patterns with ⟨WHO⟩ and no time phrase, which is why today is left unnamed. "when did sam
// last email me" (rule 32) gives LastFrom holding sam.
template <class K>
Parsed person(const Match& m, Date) {
  auto p = who(m);
  if (!p) return std::unexpected(p.error());
  // The person is moved into the intent, so p must not be read after this line. The same holds
  // wherever a builder moves *p into its result.
  return K{std::move(*p)};
}

// Joins a required person with an optional window, in that field order, which K's aggregate
// initialisation relies on. "how many times has sam emailed me" (rule 30) gives CountFrom with sam
// and an empty window; adding "this week" fills the window and leaves the intent the same.
template <class K>
Parsed person_window(const Match& m, Date today) {
  auto p = who(m);
  // Returning here, before the window is looked at, is what keeps a person refusal ahead of a date
  // refusal. Swapping the two reads would change the reason reported when both phrases are bad.
  if (!p) return std::unexpected(p.error());
  auto when = when_opt(m, today);
  if (!when) return std::unexpected(when.error());
  return K{std::move(*p), *when};
}

// A person phrase that may be a domain: the domain intent when it is one,
// the person's otherwise.
template <class ForDomain, class ForPerson>
Parsed person_or_domain(const Match& m, Date today) {
  // The person is read first even when the phrase turns out to be a domain, since as_domain works
  // on the result of who. A phrase that who refuses is therefore refused before the domain
  // question arises.
  auto p = who(m);
  if (!p) return std::unexpected(p.error());
  auto when = when_opt(m, today);
  // The window is checked before the choice between domain and person, so an unreadable time
  // phrase is refused the same way on both paths.
  if (!when) return std::unexpected(when.error());
  // Both intents take the window second and differ only in what identifies the sender. The phrase
  // in p is still whole at this test; it is moved from only on the line below, which runs when
  // as_domain yields nothing.
  if (auto domain = as_domain(*p)) return ForDomain{std::move(*domain), *when};
  return ForPerson{std::move(*p), *when};
}

// "... from anyone at X": X is a domain even when it does not look like one.
template <class K>
Parsed at_domain(const Match& m, Date today) {
  // The name after "at" is caught by the same ⟨WHO⟩ marker as a person, so it passes through who
  // first and can be refused there, although the result is used as a domain.
  auto p = who(m);
  if (!p) return std::unexpected(p.error());
  auto when = when_opt(m, today);
  if (!when) return std::unexpected(when.error());
  // The domain form is preferred and the phrase's own text is the fallback, so a bare company name
  // after "anyone at" still gives a domain intent. The std::move is only a cast: value_or takes
  // the text when as_domain came back empty and leaves it alone otherwise.
  return K{as_domain(*p).value_or(std::move(p->text)), *when};
}

// Names for the instantiations the table uses, held as function pointers fixed at compile time,
// which the constexpr table needs. The domain intent is the first template argument and the person
// intent the second. This one counts messages for rule 28.
constexpr auto count_from_or_domain = person_or_domain<CountFromDomain, CountFrom>;
// The listing counterpart, shared by rules 39 and 44, so "anything from X" and "show me emails
// from X" choose between domain and person in the same way.
constexpr auto list_or_domain = person_or_domain<FromDomain, ListFrom>;
// Serves rule 29, where the wording "anyone at" has already settled that X is a domain. Using
// count_from_or_domain there would turn a name that does not look like a domain into a person
// count.
constexpr auto domain_count = at_domain<CountFromDomain>;
// Serves rule 40, the listing form of "anyone at X". It gives the same intent type as the domain
// branch of list_or_domain, so both wordings end in FromDomain.
constexpr auto domain_list = at_domain<FromDomain>;

// "has sam emailed me" asks for the latest message, "has sam emailed me this
// week" for the week's list. The window decides the intent, so it is read
// before the person.
Parsed list_or_last(const Match& m, Date today) {
  auto when = when_opt(m, today);
  // An unreadable time phrase must be refused here. Treating it as absent would answer a question
  // about a period with the latest message overall.
  if (!when) return std::unexpected(when.error());
  auto p = who(m);
  if (!p) return std::unexpected(p.error());
  // The expected result was checked above, so *when is the optional inside it and this asks
  // whether a time phrase was present, not whether reading it worked.
  if (*when) return ListFrom{std::move(*p), *when};
  // Reached only when there was no time phrase, so LastFrom carries no window and no part of the
  // question is dropped.
  return LastFrom{std::move(*p)};
}

// A class word the classifier has no class for ("spam") leaves the question
// to later rules.
Parsed class_word(const Match& m, Date) {
  // Rule 25 captures any run of lower-case letters, spaces and hyphens, so class_of decides
  // whether the words name a class. Rule 26 captures from a fixed list but goes through the same
  // lookup. The fallback avoids dereferencing a group that took no part in the match.
  const auto label = class_of(m.group("class").value_or(""));
  // NoPattern is the refusal that stands for no rule having matched, which is what lets the search
  // go on. Another refusal here would state a reason for declining the question itself.
  if (!label) return std::unexpected(Refusal::NoPattern);
  // The label is copied into a string of its own, so the intent does not depend on where class_of
  // keeps its labels. What is stored is the classifier's label, not the word the user typed. Rule
  // 27 gives the same intent without a label, for the whole breakdown.
  return ClassBreakdown{std::string(*label)};
}

// Serves rule 58, whose "for N days" tail is optional as a whole. "what have i ignored for more
// than 3 days" captures n as "3", because "more than " is consumed by the group before it. The
// value is a number of days and not a date, so today is not needed.
Parsed awaiting_days(const Match& m, Date) {
  const auto n = m.group("n");
  // Without the tail the group is unset and the intent has no day limit, the same result
  // plain<AwaitingMyReply> gives for rules 54 to 57.
  if (!n) return AwaitingMyReply{};
  // The capture admits letters as well as digits and spaces, so n may be a word such as "three" or
  // something that is no number at all. It is trimmed because the character class lets spaces in
  // at either end.
  const auto days = days_of(text::trim(*n));
  // An unreadable count is refused instead of being dropped. Falling back to no limit would answer
  // a wider question than the one asked.
  if (!days) return std::unexpected(Refusal::DateUnknown);
  return AwaitingMyReply{*days};
}

// Rule 83 has no time phrase to read, so the window is the Overdue tag. The result is the same
// ObligationsDue intent that rules 80 to 82 build from a phrase, and so needs no intent type of
// its own.
Parsed overdue(const Match&, Date) { return ObligationsDue{when::Overdue{}}; }

// Settled "lately": the week ending today.
Parsed settled_lately(const Match& m, Date today) {
  auto when = when_opt(m, today);
  // A missing phrase gets the default below, but an unreadable one is still refused, so a misread
  // period is not quietly replaced by the last week.
  if (!when) return std::unexpected(when.error());
  // Here when is the checked result and the arrow reaches the optional inside it. The offset is -6
  // because both ends count: with today at 2024-03-03 the span starts on 2024-02-26 and covers
  // seven dates. An offset of -7 would make it eight.
  return SettledSince{when->value_or(when::Span{plus_days(today, -6), today})};
}

// What failed "lately": yesterday and today.
Parsed failures_lately(const Match&, Date today) { return Failures{when::Span{plus_days(today, -1), today}}; }

// The court is a template argument, not a captured value, so each instantiation is an ordinary
// function that fits the Builder column. Rules 73 and 74 use All, 75 Mine and 76 Theirs; which
// court a wording means is settled by the table row alone.
template <Court C>
Parsed owed(const Match&, Date) {
  return Obligations{C};
}

// Serves rules 85 to 87. The patterns tell the courts apart by wording: "what is my oldest
// promise" is Mine, "who has owed me longest" is Theirs and "what has been outstanding longest" is
// All.
template <Court C>
Parsed oldest(const Match&, Date) {
  return ObligationsOldest{C};
}

// Serves rules 77 to 79, where ⟨WHEN⟩ is required, hence when_req. A question such as "what have i
// promised" with no period does not match them and is taken by rule 75 through owed.
template <Court C>
Parsed owed_since(const Match& m, Date today) {
  auto when = when_req(m, today);
  if (!when) return std::unexpected(when.error());
  // The window comes first and the court second, the reverse of where a reader of owed_with might
  // expect the court's partner to sit. Aggregate initialisation goes by position, so keep this in
  // step with the fields of ObligationsSince.
  return ObligationsSince{*when, C};
}

// Serves rules 88 to 94. Rule 75 lists words such as "people" and "anyone" after "what do i owe"
// and stands before rule 88, whose ⟨WHO⟩ could otherwise take such a word as a person. Keep the
// general rows ahead of these when adding wordings.
template <Court C>
Parsed owed_with(const Match& m, Date) {
  auto p = who(m);
  if (!p) return std::unexpected(p.error());
  return ObligationsWith{std::move(*p), C};
}

// The Memory builders differ only in the scope they wrap. This one, for rule 98, covers questions
// about the user or the whole memory, such as "what do you know about me". Its row stands before
// rule 102, where "me" could be read as a person.
Parsed memory_everything(const Match&, Date) { return Memory{MemoryScope{MemoryScope::Everything{}}}; }
// The kind is given as text and not as an enumerator, so a misspelt word here would still compile.
// The three kinds are "preferences", "areas" and "people".
Parsed memory_preferences(const Match&, Date) { return Memory{MemoryScope{MemoryScope::Kind{"preferences"}}}; }
// Serves rule 100, where areas, projects, workstreams and company all lead to the one kind
// "areas". The user's own word is not kept, since the pattern does not capture it.
Parsed memory_areas(const Match&, Date) { return Memory{MemoryScope{MemoryScope::Kind{"areas"}}}; }
// Serves rule 101. Questions about "my team" or "my contacts" must be met here, before rule 102
// offers the same words to ⟨WHO⟩ and the question becomes one about a single person.
Parsed memory_people(const Match&, Date) { return Memory{MemoryScope{MemoryScope::Kind{"people"}}}; }

// Serves rule 102, the widest of the memory rows, since its ⟨WHO⟩ follows "what do you know
// about". Its place after rules 98 to 101 gives their fixed wordings the first chance, so a new
// fixed wording belongs above it.
Parsed memory_about(const Match& m, Date) {
  auto p = who(m);
  if (!p) return std::unexpected(p.error());
  return Memory{MemoryScope{MemoryScope::About{std::move(*p)}}};
}

// A row as it exists at compile time. Regexes are compiled only at run time, so rules() turns each
// row into a Rule on first use. The array size is fixed at 120: an extra row fails to compile,
// while a missing one leaves an empty pattern at the end, which compile_anchored stops on as
// unanchored.
struct RuleText {
  // A view of a string literal, which lives as long as the program, so the row owns no text.
  // rules() copies it before replacing the markers.
  std::string_view pattern;  // with the shared pieces still as markers
  // Called with the match of this row's own pattern, so the two must agree: a builder that calls
  // who or when_req needs the matching marker in the pattern, and class_word and awaiting_days
  // need their named groups.
  Builder build;
};

// The table, in order. The markers are replaced before compiling.
constexpr std::array<RuleText, 120> kRules = {{
    {R"re(^(?:how many|how much) ⟨MAIL⟩ (?:do i have|have i got|are there|are in (?:my|the) (?:inbox|index)|is in (?:my|the) (?:inbox|index)|have you (?:got|indexed|read|seen)|in total|in my index|is indexed|are indexed|is there)$)re", plain<MailboxSize>},  // 0
    {R"re(^how (?:big|large) is my (?:inbox|mailbox|index|mail)$)re", plain<MailboxSize>},  // 1
    {R"re(^how many messages have you indexed$)re", plain<MailboxSize>},  // 2
    {R"re(^how far back does my (?:mail|e-?mail|inbox) go$)re", plain<MailboxSpan>},  // 3
    {R"re(^what is the (?:oldest|earliest|first) ⟨MAIL⟩ (?:you have|in (?:my|the) (?:index|inbox)|indexed|you have indexed)$)re", plain<MailboxSpan>},  // 4
    {R"re(^when (?:is|was) the (?:oldest|first|earliest) ⟨MAIL⟩$)re", plain<MailboxSpan>},  // 5
    {R"re(^how many ⟨MAIL⟩ (?:did i (?:get|receive)|came in|arrived|landed|have i (?:got|received|had)|did i have|were there|have come in) ⟨WHEN⟩$)re", window<Received>},  // 6
    {R"re(^(?:anything|what|did anything|has anything) (?:land|landed|came|come|arrive|arrived|come in|came in) (?:in (?:my|the) inbox )?⟨WHEN⟩$)re", window<Received>},  // 7
    {R"re(^(?:show me |list |give me )?(?:the |my )?⟨MAIL⟩ from ⟨WHEN⟩$)re", window<Received>},  // 8
    {R"re(^how many (?:people|senders|different people|different senders) (?:e-?mailed|wrote to|messaged|contacted|have e-?mailed|have written to) me ⟨WHEN⟩$)re", window<DistinctSenders>},  // 9
    {R"re(^who (?:e-?mails|writes to|messages|contacts) me (?:the )?most(?: ⟨WHEN⟩)?$)re", maybe_window<TopSenders>},  // 10
    {R"re(^who (?:e-?mailed|wrote to|messaged|contacted) me (?:the )?most ⟨WHEN⟩$)re", window<TopSenders>},  // 11
    {R"re(^who (?:are|is) my (?:top|most frequent|biggest|busiest) (?:senders?|correspondents?|contacts?)$)re", plain<TopSenders>},  // 12
    {R"re(^how many ⟨MAIL⟩ (?:have|with|had|came with) attachments(?: ⟨WHEN⟩)?$)re", maybe_window<Attachments>},  // 13
    {R"re(^what (?:pdfs|attachments|files|documents) (?:did i (?:get|receive)|came in|have i (?:got|received))(?: ⟨WHEN⟩)?$)re", maybe_window<Attachments>},  // 14
    {R"re(^how many unread(?: ⟨MAIL⟩)?(?: (?:do i have|have i got|are there|in my inbox|is there|do i have in my inbox))?$)re", plain<UnreadCount>},  // 15
    {R"re(^how many ⟨MAIL⟩ (?:are|is) unread$)re", plain<UnreadCount>},  // 16
    {R"re(^what is my unread count$)re", plain<UnreadCount>},  // 17
    {R"re(^(?:do i have|have i got|is there|are there) (?:any |anything )?unread(?: ⟨MAIL⟩)?$)re", plain<UnreadCount>},  // 18
    {R"re(^(?:show me |list |give me |what are )?(?:my |the )?unread(?: ⟨MAIL⟩)?$)re", plain<UnreadList>},  // 19
    {R"re(^(?:what is unread|anything unread|what have i not read|which ⟨MAIL⟩ are unread|what ⟨MAIL⟩ are unread)$)re", plain<UnreadList>},  // 20
    {R"re(^what (?:is|was) (?:the )?(?:most recent|latest|newest|last) ⟨MAIL⟩(?: in my inbox| i (?:got|received)| that came in| to come in)?$)re", plain<Newest>},  // 21
    {R"re(^(?:show me |list |what are )?(?:my )?(?:latest|recent|most recent|newest) ⟨MAIL⟩$)re", plain<Newest>},  // 22
    {R"re(^(?:what|which) ⟨MAIL⟩ (?:have|did) i (?:starred?|flagged)$)re", plain<Starred>},  // 23
    {R"re(^(?:what have i starred|how many (?:starred|flagged)(?: ⟨MAIL⟩)?(?: do i have| are there)?|(?:show me |list )?(?:my )?(?:starred|flagged)(?: ⟨MAIL⟩)?)$)re", plain<Starred>},  // 24
    {R"re(^how (?:much|many) of my (?:mail|e-?mails?|inbox|messages) (?:is|are) (?P<class>[a-z -]+)$)re", class_word},  // 25
    {R"re(^how many (?P<class>newsletters|notifications|marketing e-?mails|calendar invites|receipts|promotions) (?:do i (?:get|have)|are there|have i got|are in my inbox)$)re", class_word},  // 26
    {R"re(^(?:what (?:kind|kinds|sort|sorts|type|types) of (?:mail|e-?mail|messages) do i get|(?:break down|breakdown of|what is the breakdown of|what is the makeup of) my (?:mail|inbox|e-?mail)|what is my (?:mail|inbox) made of)$)re", plain<ClassBreakdown>},  // 27
    {R"re(^how many ⟨MAIL⟩ (?:are |have i (?:got|received) |did i (?:get|receive) |do i have )?from ⟨WHO⟩(?: ⟨WHEN⟩)?$)re", count_from_or_domain},  // 28
    {R"re(^how many ⟨MAIL⟩ from (?:anyone|anybody|people|someone) at ⟨WHO⟩(?: ⟨WHEN⟩)?$)re", domain_count},  // 29
    {R"re(^how many times has ⟨WHO⟩ (?:e-?mailed|written to|messaged|contacted|written) me(?: ⟨WHEN⟩)?$)re", person_window<CountFrom>},  // 30
    {R"re(^how (?:much|many) ⟨MAIL⟩ has ⟨WHO⟩ sent(?: me)?(?: ⟨WHEN⟩)?$)re", person_window<CountFrom>},  // 31
    {R"re(^when did ⟨WHO⟩ last (?:e-?mail|write to|message|contact|write) me$)re", person<LastFrom>},  // 32
    {R"re(^when (?:did|was) (?:the )?last (?:time )?⟨WHO⟩ (?:e-?mailed|wrote to|messaged|contacted|wrote) me$)re", person<LastFrom>},  // 33
    {R"re(^(?:what is |show me |pull |pull up |get |find )?(?:the )?(?:latest|last|most recent|newest)(?: ⟨MAIL⟩)? from ⟨WHO⟩$)re", person<LastFrom>},  // 34
    {R"re(^(?:pull |pull up |show me |get |find |what is )?⟨WHO⟩'s (?:last|latest|most recent|newest) ⟨MAIL⟩$)re", person<LastFrom>},  // 35
    {R"re(^(?:has|did) ⟨WHO⟩ (?:e-?mailed|written to|messaged|contacted|written|e-?mail|write to|message|contact) me(?: ⟨WHEN⟩)?$)re", list_or_last},  // 36
    {R"re(^(?:any|anything|do i have (?:any|anything)|is there (?:any|anything)) unread from ⟨WHO⟩$)re", person<UnreadFrom>},  // 37
    {R"re(^(?:unread ⟨MAIL⟩ from|(?:what|which) unread(?: ⟨MAIL⟩)? (?:do i have )?from) ⟨WHO⟩$)re", person<UnreadFrom>},  // 38
    {R"re(^(?:show me |list |give me |pull up |find |get )?(?:all |my |the |recent |any )?⟨MAIL⟩ from ⟨WHO⟩(?: ⟨WHEN⟩)?$)re", list_or_domain},  // 39
    {R"re(^(?:show me |list |give me )?(?:anything |what came in |⟨MAIL⟩ |any ⟨MAIL⟩ |all ⟨MAIL⟩ )?from (?:anyone|anybody|people|someone) at ⟨WHO⟩(?: ⟨WHEN⟩)?$)re", domain_list},  // 40
    {R"re(^(?:show me )?what (?:did|has) ⟨WHO⟩ (?:send|sent)(?: me)?(?: ⟨WHEN⟩)?$)re", person_window<ListFrom>},  // 41
    {R"re(^(?:show me )?what ⟨WHO⟩ (?:has|had) sent(?: me)?(?: ⟨WHEN⟩)?$)re", person_window<ListFrom>},  // 42
    {R"re(^what ⟨MAIL⟩ (?:do i have|have i got|did i get|have i received) from ⟨WHO⟩(?: ⟨WHEN⟩)?$)re", person_window<ListFrom>},  // 43
    {R"re(^anything from ⟨WHO⟩(?: ⟨WHEN⟩)?$)re", list_or_domain},  // 44
    {R"re(^(?:find |show me |get |pull up )?(?:the |any |all )?(?:attachments?|files?|pdfs?|documents?) (?:(?:from|that|which) )?⟨WHO⟩(?: (?:sent|shared|attached)(?: me| with me| to me)?)?$)re", person<AttachmentsFrom>},  // 45
    {R"re(^what (?:attachments?|files?|pdfs?|documents?) (?:has|did|have) ⟨WHO⟩ (?:sent|send|shared|share|attached|attach)(?: me| with me| to me)?$)re", person<AttachmentsFrom>},  // 46
    {R"re(^when did i last (?:e-?mail|write to|message|contact|write|get back to) ⟨WHO⟩$)re", person<LastTo>},  // 47
    {R"re(^when (?:was|is) the last time i (?:e-?mailed|wrote to|messaged|contacted|wrote|got back to) ⟨WHO⟩$)re", person<LastTo>},  // 48
    {R"re(^(?:have|did) i (?:replied|responded|answered|written back|got back|gotten back|written|got back) to ⟨WHO⟩(?: yet)?$)re", person<HaveIReplied>},  // 49
    {R"re(^(?:have|did) i (?:answer|reply to|respond to|get back to) ⟨WHO⟩(?: yet)?$)re", person<HaveIReplied>},  // 50
    {R"re(^(?:did|has) ⟨WHO⟩ (?:ever )?(?:reply|replied|respond|responded|answer|answered|get back|gotten back|got back|come back|written back|write back)(?: to me)?(?: yet)?$)re", person<DidTheyReply>},  // 51
    {R"re(^(?:any|is there a|was there a|do i have a) (?:reply|response|answer) from ⟨WHO⟩(?: yet)?$)re", person<DidTheyReply>},  // 52
    {R"re(^(?:am i|are we) (?:still )?waiting (?:on|for) (?:a reply|a response|an answer|word) from ⟨WHO⟩$)re", person<DidTheyReply>},  // 53
    {R"re(^who (?:have|has) (?:i not|not i) (?:replied|responded|written back|got back|gotten back|answered)(?: to)?(?: yet)?$)re", plain<AwaitingMyReply>},  // 54
    {R"re(^(?:who is waiting on me|who is waiting for me|who am i (?:ignoring|yet to reply to|still to reply to|keeping waiting)|who (?:have i|did i) (?:ignore|ignored|leave hanging|left hanging))$)re", plain<AwaitingMyReply>},  // 55
    {R"re(^what (?:needs|requires|is waiting for|is awaiting|wants) (?:my |a )?(?:reply|response|answer)(?: from me)?(?: today)?$)re", plain<AwaitingMyReply>},  // 56
    {R"re(^(?:which|what) ⟨MAIL⟩ (?:am i (?:still )?on the hook to reply to|still need (?:a |my )?repl(?:y|ies)|are (?:still )?(?:unanswered|waiting on me|waiting for me|awaiting my reply)|have i not (?:replied|responded|answered) to|do i (?:still )?(?:need|owe|have) (?:a |to )?repl(?:y|ies)? to|am i (?:still )?(?:yet )?to (?:reply|respond) to)$)re", plain<AwaitingMyReply>},  // 57
    {R"re(^what have i (?:ignored|not answered|left unanswered|not replied to|not responded to|been sitting on|left hanging)(?: for (?:more than |over |longer than )?(?P<n>[a-z0-9 ]+?) days?)?$)re", awaiting_days},  // 58
    {R"re(^who (?:has|have) not (?:replied|responded|written back|got back|gotten back|answered|written)(?: to me)?(?: yet)?$)re", plain<AwaitingTheirReply>},  // 59
    {R"re(^(?:who owes me a (?:reply|response|answer)|who (?:am i|are we) (?:still )?waiting (?:on|for)(?: to (?:reply|respond|get back|write back))?|who (?:has )?(?:gone|went) quiet on me|who do i need to chase|who is sitting on my (?:e-?mail|message)|who still owes me a (?:reply|response))$)re", plain<AwaitingTheirReply>},  // 60
    {R"re(^what did i send ⟨WHEN⟩ that (?:is|are) (?:still )?(?:unanswered|waiting|without a reply|with no reply)$)re", window<AwaitingTheirReply>},  // 61
    {R"re(^(?:which|what) ⟨MAIL⟩ (?:did|have) i (?:send|sent) ⟨WHEN⟩ (?:that (?:are|is) (?:still )?unanswered|with no (?:reply|response|answer)|that (?:nobody|no one) (?:has )?(?:replied|responded|answered) to|that got no (?:reply|response))$)re", window<AwaitingTheirReply>},  // 62
    {R"re(^who have i (?:e-?mailed|written to|chased|messaged|contacted) (?:twice|two times|more than once|repeatedly) with no (?:reply|response|answer)$)re", plain<ChasedTwice>},  // 63
    {R"re(^(?:which|what) (?:threads?|conversations?) (?:died|went (?:dead|silent|quiet)|have (?:stalled|gone quiet|died|gone silent|gone dead)|are dead|have i chased twice)$)re", plain<ChasedTwice>},  // 64
    {R"re(^(?:what|which) (?:threads?|conversations?|chains?|discussions?) (?:do i have|am i (?:in|having|part of)|are (?:there|open|active|live)) with ⟨WHO⟩$)re", person<ThreadsWith>},  // 65
    {R"re(^(?:what am i (?:discussing|talking about) with|(?:my |show me |list )?(?:threads?|conversations?) with) ⟨WHO⟩$)re", person<ThreadsWith>},  // 66
    {R"re(^when did i first (?:talk to|speak to|speak with|e-?mail|hear from|contact|write to|exchange e-?mails? with) ⟨WHO⟩$)re", person<FirstContact>},  // 67
    {R"re(^when (?:did|was) (?:my )?first (?:contact|e-?mail|message|exchange) (?:with|from) ⟨WHO⟩$)re", person<FirstContact>},  // 68
    {R"re(^how long have i (?:known|been (?:talking|e-?mailing|speaking|in touch|in contact) (?:to|with)) ⟨WHO⟩$)re", person<FirstContact>},  // 69
    {R"re(^(?:what|which) (?:conversations?|threads?|chains?) (?:are|is) (?:live|active|moving|hot|busy|open)(?: (?:right now|at the moment))?$)re", plain<ActiveChains>},  // 70
    {R"re(^(?:what|which) (?:threads?|conversations?|chains?) (?:moved|changed|were active|had activity|are active|were busy) ⟨WHEN⟩$)re", window<ActiveChains>},  // 71
    {R"re(^(?:what is (?:going on|happening|moving|live|active) in my (?:mail|inbox|e-?mail)|what is (?:live|active|moving)(?: in my (?:mail|inbox))?|what is going on in my (?:threads|conversations))$)re", plain<ActiveChains>},  // 72
    {R"re(^(?:what (?:is|are) (?:owed|outstanding|open|pending|on the ledger)|what am i forgetting|(?:show me |list )?(?:the |my )?(?:ledger|obligations|commitments|open obligations|open commitments)|what is (?:on the ledger|outstanding))$)re", owed<Court::All>},  // 73
    {R"re(^how many (?:open |outstanding |pending )?(?:obligations|commitments|promises|things (?:are )?owed|things are open)(?: (?:are (?:there|open|outstanding)|do i have|have i got|are on the ledger))?$)re", owed<Court::All>},  // 74
    {R"re(^(?:what do i (?:still )?owe(?: (?:people|anyone|others|everyone|anybody))?|what is (?:my move|in my court|on me|owed by me|mine to do|on my plate from the ledger)|what have i (?:promised|committed to)(?: (?:people|anyone|others))?|what did i (?:promise|commit to|say i would do|say i would send)(?: (?:people|anyone|others))?|(?:what|which) (?:things|promises|commitments|obligations) are (?:mine|my move|on me|in my court)|what am i (?:supposed|meant) to (?:do|send|deliver)|what do i (?:still )?need to (?:do|send|deliver)(?: for people)?|my move)$)re", owed<Court::Mine>},  // 75
    {R"re(^(?:what (?:am i|are we) (?:waiting on|waiting for|owed)(?: from (?:others|other people|everyone|anyone|them|people))?|who owes me(?: something| anything| things| stuff)?|what (?:is|are) (?:owed to me|their move|in their court|other people's move)|what (?:do|does) (?:people|others|other people|everyone) owe me|what (?:are|is) my open asks?|who (?:is )?(?:supposed|meant) to (?:send|get|deliver) me (?:something|things|stuff)|their move|what is pending from others)$)re", owed<Court::Theirs>},  // 76
    {R"re(^what (?:did|have) i (?:promise|promised|commit to|committed to|agree to|agreed to|take on|taken on) ⟨WHEN⟩$)re", owed_since<Court::Mine>},  // 77
    {R"re(^what (?:did|have) (?:people|others|other people) (?:promise|promised|commit to|committed to) (?:me )?⟨WHEN⟩$)re", owed_since<Court::Theirs>},  // 78
    {R"re(^(?:what|which) (?:obligations|commitments|promises|asks) (?:came up|were (?:added|extracted|found|made)|did (?:ovel|you) (?:find|extract|add)) ⟨WHEN⟩$)re", owed_since<Court::All>},  // 79
    {R"re(^(?:what|which|anything|is anything|do i have anything|what do i have|what have i got|is there anything) (?:is |are )?due ⟨WHEN⟩$)re", window<ObligationsDue>},  // 80
    {R"re(^what (?:deadlines|due dates|is on the hook|falls due) (?:do i have |are there |have i got )?⟨WHEN⟩$)re", window<ObligationsDue>},  // 81
    {R"re(^what (?:is|are) (?:my )?(?:deadlines?|due dates?|deadline) ⟨WHEN⟩$)re", window<ObligationsDue>},  // 82
    {R"re(^(?:what is (?:overdue|late|past due|behind)|what am i (?:late on|behind on|overdue on|late with)|(?:is anything|anything|what is) (?:overdue|late|past due)|what have i missed|what (?:deadlines|due dates) have i missed|what did i miss the deadline (?:on|for)|is anything late)$)re", overdue},  // 83
    {R"re(^(?:(?:which|what) (?:promises|commitments|obligations|things|asks) (?:have no|do not have a|are missing a|lack a|have no stated) (?:due date|deadline|date)|what (?:is )?owed (?:with|has) no (?:date|deadline|due date)|what has no (?:due date|deadline))$)re", plain<ObligationsUndated>},  // 84
    {R"re(^(?:what is the oldest (?:thing|obligation|promise|commitment)(?: i (?:still )?owe| (?:still )?(?:open|outstanding|owed)| on the ledger)?|what have i (?:owed|been sitting on) (?:the )?longest|what is my oldest (?:obligation|promise|commitment|debt))$)re", oldest<Court::Mine>},  // 85
    {R"re(^(?:(?:which|what) (?:asks?|requests?|things) (?:have|has) been (?:open|outstanding|waiting|pending) (?:the )?longest|what (?:am i|have i been) (?:waiting on|owed) (?:the )?longest|who has owed me (?:the )?longest)$)re", oldest<Court::Theirs>},  // 86
    {R"re(^(?:(?:which|what) (?:obligations?|commitments?) (?:have|has) been (?:open|outstanding|pending) (?:the )?longest|what has been (?:open|outstanding|on the ledger) (?:the )?longest)$)re", oldest<Court::All>},  // 87
    {R"re(^(?:what do i (?:still )?owe|what (?:did i promise|have i promised|did i commit to|have i committed to|did i say i would send|did i say i would do for|did i agree to with|did i agree with|did i say i would get)|what am i (?:supposed|meant) to (?:send|do for|deliver to|get|get to)|what do i (?:still )?(?:need|have) to (?:send|do for|deliver to|get|get to)) ⟨WHO⟩$)re", owed_with<Court::Mine>},  // 88
    {R"re(^what does ⟨WHO⟩ (?:owe me|(?:still )?need to (?:send|get|give) me)$)re", owed_with<Court::Theirs>},  // 89
    {R"re(^what (?:is|was) ⟨WHO⟩ (?:supposed|meant|going|due) to (?:send|give|get|deliver)(?: to)? me$)re", owed_with<Court::Theirs>},  // 90
    {R"re(^what (?:did|has) ⟨WHO⟩ (?:promise|promised|commit to|committed to|agree to|agreed to)(?: me)?$)re", owed_with<Court::Theirs>},  // 91
    {R"re(^what am i (?:waiting on|waiting for|owed|expecting) (?:from|by) ⟨WHO⟩$)re", owed_with<Court::Theirs>},  // 92
    {R"re(^what (?:is|are) ⟨WHO⟩ (?:still )?(?:owing|due) me$)re", owed_with<Court::Theirs>},  // 93
    {R"re(^(?:what is (?:outstanding|open|owed|pending|unresolved) (?:with|between me and)|what (?:obligations|commitments) (?:do i have|are there|exist|are open) with|what is on the ledger with|what do we owe each other) ⟨WHO⟩$)re", owed_with<Court::All>},  // 94
    {R"re(^what (?:got|was|has been|did i get|were) (?:settled|closed|resolved|done|finished|completed|ticked off) ⟨WHEN⟩$)re", window<SettledSince>},  // 95
    {R"re(^(?:what did i (?:close|settle|finish|complete|resolve|get done)|how many (?:did i (?:settle|close|finish)|were settled|got settled|got closed|obligations did i close|things did i close)|what (?:obligations|commitments) (?:did i close|were settled|got done)) ⟨WHEN⟩$)re", window<SettledSince>},  // 96
    {R"re(^what has been (?:settled|resolved|closed|done)(?: ⟨WHEN⟩)?$)re", settled_lately},  // 97
    {R"re(^(?:what do you (?:know|remember) about me|what have i told you(?: so far| already| about myself)?|what (?:do you know|have you got|have you remembered)|what (?:is|do you have) in (?:your |ovel's )?memory|show me (?:your |my |ovel's )?memory|what do you remember|what have you learned about me|what have you got on me)$)re", memory_everything},  // 98
    {R"re(^(?:what (?:are|do you know about) my preferences|what preferences (?:have i set|do i have|have you got|do you know|do you remember)|how do i like things done|what do you know about how i (?:work|like things))$)re", memory_preferences},  // 99
    {R"re(^(?:what (?:areas|projects|areas of work|workstreams) am i (?:working on|in|running)|what do you know about my (?:company|work|areas|projects|business|workstreams)|what am i working on according to you)$)re", memory_areas},  // 100
    {R"re(^(?:what do you know about my (?:team|people|contacts|network)|who (?:is on|do you know on) my team|who (?:do you know|have i told you about)|which people do you know|who is in your memory)$)re", memory_people},  // 101
    {R"re(^(?:what do you (?:know|remember) about|what have i told you about|what did i tell you about|who is|what do you have on|what is in memory about|what do you know of) ⟨WHO⟩$)re", memory_about},  // 102
    {R"re(^(?:(?:what is |show me |give me |read me |pull up )?(?:my |today's |the |this morning's )?(?:morning )?brief(?: for today| today| this morning)?|what (?:does|did) (?:the|my|today's|this morning's) brief say|what is (?:today's |the |my |this morning's )?headline|the brief|my brief)$)re", plain<Brief>},  // 103
    {R"re(^(?:(?:is there|do i have) a brief (?:for )?(?:today|this morning)|did you (?:write|produce|generate|do) (?:a |my |the )?brief(?: today| this morning)?|was a brief written (?:today|this morning)|is (?:today's|the) brief (?:ready|done|written))$)re", plain<BriefWritten>},  // 104
    {R"re(^(?:what happened (?:overnight|last night|while i (?:slept|was asleep|was away|was out|was gone|was offline))|(?:catch me up|what did i miss)(?: (?:overnight|last night|while i (?:slept|was asleep|was away|was out|was offline)))?|anything (?:happen )?(?:overnight|last night)|what came in overnight|what is new|what is new since (?:yesterday|i last (?:checked|looked))|what did i miss)$)re", plain<Overnight>},  // 105
    {R"re(^(?:when (?:did you|was (?:my )?(?:mail|e-?mail|inbox)|did (?:my )?(?:mail|e-?mail|inbox)) last sync(?:ed)?|when (?:was|is) (?:the |your )?last sync|(?:is|are) my (?:mail|e-?mail|inbox|messages|index) (?:up to date|current|fresh|synced|in sync)|how (?:fresh|current|recent|up to date|stale) is (?:this|my (?:mail|inbox|index|data|e-?mail))|(?:is|has) (?:the )?(?:sync|syncing|mail sync) (?:working|ok|okay|running|fine)|when did you last (?:read|check|fetch) (?:my )?(?:mail|e-?mail|inbox)|have you synced (?:today|recently))$)re", plain<LastSync>},  // 106
    {R"re(^(?:(?:is|has) (?:the )?(?:sync|syncing|mail sync) (?:broken|failing|failed|stuck|down|not working)|why (?:has|have) (?:my )?(?:mail|e-?mail|inbox|sync) not synced|why (?:has|have) not (?:my )?(?:mail|e-?mail|inbox|sync) synced|why is (?:my )?(?:mail|sync|inbox) (?:not syncing|behind|stale|stuck|out of date)|(?:any|are there) sync (?:errors|problems|issues|trouble)|is anything wrong with my (?:mail|sync|inbox|e-?mail)|is something wrong with (?:the )?sync|why is my mail (?:not|n't) up to date)$)re", plain<SyncTrouble>},  // 107
    {R"re(^(?:(?:which|what) (?:accounts|mailboxes|inboxes|e-?mail accounts) (?:are|do i have|have i|have you) connected|what (?:mailboxes|accounts) (?:do you (?:read|have|sync)|are connected)|(?:which|what) (?:accounts|mailboxes) (?:are you reading|do you read)|how many (?:accounts|mailboxes) (?:are connected|do i have connected))$)re", plain<Accounts>},  // 108
    {R"re(^(?:(?:which|what) agents (?:do i have|are (?:there|set up|configured|running|active)|have i (?:got|set up|made|created)|exist)|(?:who|what) works for me|(?:are|is) my agents? (?:running|working|active|on|alive)|(?:show me |list )(?:my )?agents|what agents are there)$)re", plain<Agents>},  // 109
    {R"re(^what (?:ran|got done|work (?:got|was) done|did (?:my )?agents (?:do|run|get done)|did (?:my )?agents work on|have (?:my )?agents done) ⟨WHEN⟩$)re", window<AgentRuns>},  // 110
    {R"re(^(?:did (?:anything|any agents?|my agents) run|has anything run|what (?:tasks|runs) (?:finished|completed|ran)) ⟨WHEN⟩$)re", window<AgentRuns>},  // 111
    {R"re(^(?:what (?:failed|broke|errored|went wrong|blew up)|(?:did|has) anything (?:fail|failed|break|broken|go wrong|gone wrong|error|errored)|were there (?:any )?(?:failures|errors)) ⟨WHEN⟩$)re", window<Failures>},  // 112
    {R"re(^(?:what (?:failed|broke|went wrong)|did anything (?:fail|break|go wrong)|any (?:failures|errors))$)re", failures_lately},  // 113
    {R"re(^(?:(?:what|which) quests (?:are (?:open|running|active|stuck|there|live|blocked)|do i have|are on)|how are (?:my |the )?quests(?: (?:doing|going|getting on))?|(?:any|are any) quests? (?:stuck|running|open|blocked|done)|(?:show me |list )(?:my )?quests|what are (?:my|the) quests (?:doing|up to)|quest status|where are my quests)$)re", plain<Quests>},  // 114
    {R"re(^what (?:did|have) you (?:tell|told|notify|notified|flag|flagged|alert|alerted|ping|pinged|warn|warned|surface|surfaced|raise|raised) me(?: about)?(?: ⟨WHEN⟩)?$)re", maybe_window<Notifications>},  // 115
    {R"re(^(?:what (?:notifications|alerts) (?:did i (?:miss|get)|have i (?:missed|got|had)|came in|were there|have there been)|(?:did|have) i (?:miss|missed) any (?:notifications|alerts)|what have you (?:flagged|raised|surfaced)|what did you (?:flag|raise|surface))(?: ⟨WHEN⟩)?$)re", maybe_window<Notifications>},  // 116
    {R"re(^(?:what (?:did|have) you (?:do|done|been doing|been up to|get done|get up to)|what (?:did|has) ovel (?:do|done|handle|handled|get done)|what have you (?:handled|done for me|taken care of)|what did you (?:handle|take care of)|what did you do for me|what have you been working on)(?: ⟨WHEN⟩)?$)re", maybe_window<Activity>},  // 117
    {R"re(^(?:what can you (?:do|actually do|help (?:me )?with|see|read|access|do for me|do offline|actually do offline)|what (?:kinds? of|sorts? of) things can you (?:do|help (?:me )?with)|how can you help(?: me)?|what are you able to do|what do you do|what can (?:ovel|you) (?:actually )?(?:see|read)|help|what can i ask(?: you)?|what (?:data|information|info) (?:do you have|can you (?:see|access|read))|what do you have access to|what are you|who are you)$)re", plain<Capabilities>},  // 118
    {R"re(^(?:what (?:day|date|time) is it(?: today| now)?|what is (?:the|today's) (?:date|day|time)|what (?:day of the week|weekday) is it|what time is it|what is the time|what is the date today|date|time|today's date)$)re", plain<Now>},  // 119
}};

// `text` with every `marker` replaced by `piece`.
void replace_all(std::string& text, std::string_view marker, std::string_view piece) {
  // The search resumes after the inserted piece, so text just put in is not scanned again and a
  // piece containing its own marker cannot loop. In "^how many ⟨MAIL⟩" the marker starts at byte
  // 10; with a 20-byte piece the next search starts at 30. The marker must not be empty, as an
  // empty one is found at every position and the loop would not end.
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + piece.size())) {
    // Offsets and sizes are in bytes throughout. The angle brackets take three bytes each in
    // UTF-8, so ⟨MAIL⟩ is ten bytes long, and the whole marker is removed because marker.size()
    // counts the same way.
    text.replace(at, marker.size(), piece);
  }
}

// Ends the process for a mistake in the pattern table, which no question can cause or repair.
// Being noreturn, it lets callers carry on after the check as if the bad case were gone, as
// compile_anchored does when it dereferences re.
[[noreturn]] void stop(const std::string& message) {
  // The message holds pattern text, so it goes in as an argument to "%s"; used as the format
  // itself, a percent sign in a pattern would be read as a conversion.
  std::fprintf(stderr, "%s\n", message.c_str());
  // abort need not flush open streams, so the message is pushed out first and is not lost if
  // stderr has been given a buffer.
  std::fflush(stderr);
  std::abort();
}

}  // namespace

// Compiles patterns in the order given, one regex for each text, so callers may pair the results
// with their own rows by index. It returns only if all of them compile, so there is no partial
// result to handle. Texts must have their markers replaced already, since a marker left in would
// be compiled as literal characters.
std::vector<text::Regex> compile_anchored(std::span<const std::string> texts) {
  for (const std::string& t : texts) {
    // Anchors make a rule cover the whole question: without them "help" or "time", which are whole
    // alternatives in rules 118 and 119, could match inside a longer sentence. Only the first and
    // last characters are looked at, so alternatives must sit inside a group, as they do in the
    // table. "^a|b$" passes this test but ties each branch to one end only.
    if (!t.starts_with('^') || !t.ends_with('$')) stop(fmt::format("unanchored pattern: {}", t));
  }
  std::vector<text::Regex> compiled;
  // The final size is known, so the vector is allocated once and the regexes already compiled are
  // not moved about as it grows.
  compiled.reserve(texts.size());
  for (const std::string& t : texts) {
    auto re = text::Regex::compile(t);
    // The message carries both the expanded pattern and the compiler's own error. The expanded
    // text matters because a fault may lie in a shared piece such as kWho and not in the row that
    // used it.
    if (!re) stop(fmt::format("bad pattern {}: {}", t, re.error()));
    compiled.push_back(std::move(*re));
  }
  return compiled;
}

// Gives the compiled table, in the same order as kRules. The reference stays valid for the rest of
// the run, so callers can keep it without copying.
const std::vector<Rule>& rules() {
  // A function-local static is built on the first call, once, even if several threads arrive
  // together; later calls only return it. The first call therefore bears the cost of compiling all
  // 120 patterns and is where a bad pattern ends the process. Building it in a lambda allows the
  // finished table to be const.
  static const std::vector<Rule> table = [] {
    std::vector<std::string> texts;
    texts.reserve(kRules.size());
    for (const RuleText& r : kRules) {
      // The row's pattern is a view of constant text, so a string of its own is needed before
      // anything can be replaced in it.
      std::string t(r.pattern);
      // Every occurrence is replaced, which rule 40 needs with its three ⟨MAIL⟩ markers. The order
      // of the three calls matters if a piece ever contains another marker: ⟨WHO⟩ inside kMail
      // would still be expanded by the last call, but ⟨MAIL⟩ inside kWho would be left as it is.
      replace_all(t, "⟨MAIL⟩", kMail);
      replace_all(t, "⟨WHEN⟩", kWhen);
      replace_all(t, "⟨WHO⟩", kWho);
      texts.push_back(std::move(t));
    }
    // All texts are expanded before any is compiled, so the anchor test sees the final patterns
    // and runs over the whole table first.
    std::vector<text::Regex> compiled = compile_anchored(texts);
    std::vector<Rule> out;
    out.reserve(kRules.size());
    // Index i names the same row on both sides, because texts was filled in table order and
    // compile_anchored keeps that order. Skipping or sorting rows in between would join patterns
    // to the wrong builders without any error. The regexes are moved out, leaving compiled spent
    // when the lambda returns.
    for (std::size_t i = 0; i < kRules.size(); ++i) out.push_back({std::move(compiled[i]), kRules[i].build});
    return out;
  }();
  return table;
}

}  // namespace ovel::intent
