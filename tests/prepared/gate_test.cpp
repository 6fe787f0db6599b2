// The screens before a draft: which ledger entries are eligible, what the
// gate refuses and why, what the pre-draft check fixes or refuses, and the
// retiring of live drafts the gate no longer allows.
#include "prepared/gate.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "prepared/drafts.h"
#include "prepared/sentences.h"
#include "store/settings.h"
#include "support/index/conversations.h"
#include "support/regex_differential.h"
#include "support/temp_home.h"

namespace ovel::prepared {
namespace {

using filing::Choice;
using filing::Kind;
using store::LedgerEntry;
using store::StoredMessage;

// Two addresses, so the tests can show that mail from either one counts as the founder's: the
// first owes the ask, the second writes the later reply in the Check cases.
const noise::Owner kOwner{"me@founder.example", "founder@work.example"};

// An entry that passes both eligible() and the gate as it stands, so a case that changes one field
// shows the effect of that field alone. Its evidence_message_id matches the id in ask_message(),
// and its chain id is the start of the keys expected from check().
LedgerEntry ask_entry(std::string_view id = "ob1") {
  LedgerEntry e;
  e.id = ObligationId(id);
  e.chain_id = text::ChainId("acct|c1");
  e.evidence_subject = "Deck";
  e.action_text = "send the deck";
  e.evidence_quote = "Could you send me the deck before Friday?";
  e.evidence_message_id = "m1";
  e.owed_by = "me@founder.example";
  e.ball_in_court = "me";
  return e;
}

// The message behind ask_entry(), also passing as it stands: the sender is a person other than the
// founder, and the body holds the quoted ask.
StoredMessage ask_message() {
  StoredMessage m;
  m.id = "m1";
  m.from_email = "ann@partner.example";
  m.subject = "Deck";
  m.received_at = "2026-02-01T09:00:00.000Z";
  m.body = "Hi, could you send me the deck before Friday? Thanks, Ann";
  return m;
}

// Each case changes a fresh entry and passes it as a list of one, so the size of the result, 1 or
// 0, is the verdict. The ball must read exactly "me": "Me" and "me " are both dropped, while the
// owing address may carry a tag and stand among others.
TEST(Eligible, KeepsOpenAsksTheFounderOwesWithTheBallInTheirCourt) {
  struct Case {
    std::string_view name;
    std::function<void(LedgerEntry&)> change;
    bool kept;
  };
  const Case cases[] = {
      {"an open ask the founder owes", [](LedgerEntry&) {}, true},
      {"an open standing", [](LedgerEntry& e) { e.standing = store::Standing{.verdict = store::Verdict::open}; },
       true},
      {"the founder named with a tag and others", [](LedgerEntry& e) { e.owed_by = "Ann <ann@x.example>, me+ovel@founder.example"; },
       true},
      {"ball in court in capitals", [](LedgerEntry& e) { e.ball_in_court = "Me"; }, false},
      {"ball in court with a trailing blank", [](LedgerEntry& e) { e.ball_in_court = "me "; }, false},
      {"ball in their court", [](LedgerEntry& e) { e.ball_in_court = "them"; }, false},
      {"owed by someone else", [](LedgerEntry& e) { e.owed_by = "ann@partner.example"; }, false},
      {"owed by a name alone", [](LedgerEntry& e) { e.owed_by = "Ann"; }, false},
      {"test mail", [](LedgerEntry& e) { e.evidence_subject = "[Test] Offer"; }, false},
      {"no subject", [](LedgerEntry& e) { e.evidence_subject.reset(); }, true},
      {"done", [](LedgerEntry& e) { e.standing = store::Standing{.verdict = store::Verdict::done}; }, false},
      {"not owed", [](LedgerEntry& e) { e.standing = store::Standing{.verdict = store::Verdict::not_owed}; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LedgerEntry e = ask_entry();
    c.change(e);
    EXPECT_EQ(eligible(std::span(&e, 1), kOwner).size(), c.kept ? 1u : 0u);
  }
  // The ledger's order is kept.
  std::vector<LedgerEntry> entries = {ask_entry("b"), ask_entry("x"), ask_entry("a")};
  // The ids run b, x, a, and dropping the middle one must leave b before a. A result sorted by id
  // would put a first and fail.
  entries[1].ball_in_court = "them";
  const auto kept = eligible(entries, kOwner);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].id, ObligationId("b"));
  EXPECT_EQ(kept[1].id, ObligationId("a"));
}

// Where several reasons could apply, the expected sentence shows which check comes first. A later
// check is reached only when the earlier ones let the entry through, so reordering the checks in
// the gate changes the reason given.
TEST(Gate, RefusesWhatNoReplyCanSettleInItsOrder) {
  // Absent kind: the id is not in the map. A kind of nullopt: mapped to no kind.
  struct Case {
    std::string_view name;
    // The two levels are spelled differently in the table: {} leaves the outer optional empty, so
    // the id never enters the map, while std::optional<Kind>() fills the outer one with an empty
    // inner value, so the id is mapped to no kind.
    std::optional<std::optional<Kind>> kind;
    // Empty leaves the gate's default choices in place, which is what the "by default" cases test.
    std::optional<Choice> choice;
    std::function<void(LedgerEntry&, StoredMessage&)> change;
    // The class stored for the message. Empty stands for a message with no class yet, which the
    // gate does not hold against it.
    std::optional<std::string> cls;
    // The reason for refusing, or nullopt when the gate lets the entry through.
    std::optional<std::string_view> want;
  };
  const auto same = [](LedgerEntry&, StoredMessage&) {};
  // Used alone and together with an added correspondent. The second use shows that a kind the
  // founder wants does not excuse the message from the sender check.
  const auto from_noreply = [](LedgerEntry&, StoredMessage& m) { m.from_email = "no-reply@service.example"; };
  // A hidden kind is refused before the kind's own reason is looked at. Money or expiry gives
  // kOwnAccountNotice by default but kHiddenKind once hidden, and security goes the other way:
  // hidden by default, and when the founder shows it, still refused as an automated sender.
  // Showing a kind therefore does not by itself make it answerable.
  const Case cases[] = {
      {"security by default", Kind::security, {}, same, "human", sentence::kHiddenKind},
      {"security the founder shows", Kind::security, Choice::suggest, same, "human", sentence::kAutomatedSender},
      {"no stake by default", Kind::no_stake, {}, same, "human", sentence::kHiddenKind},
      {"no stake the founder adds", Kind::no_stake, Choice::add, same, "human", sentence::kAutomatedSender},
      {"a machine at stake", Kind::machine_stake, {}, same, "human", sentence::kAutomatedSender},
      {"theirs", Kind::theirs, {}, same, "human", sentence::kAutomatedSender},
      {"a correspondent set to Don't show", Kind::correspondent, Choice::hide, same, "human",
       sentence::kHiddenKind},
      {"a new person set to Don't show", Kind::new_person, Choice::hide, same, "human", sentence::kHiddenKind},
      {"a correspondent added", Kind::correspondent, Choice::add, same, "human", std::nullopt},
      {"a correspondent added goes on to the sender", Kind::correspondent, Choice::add, from_noreply, "human",
       sentence::kNoReplyRead},
      {"a new person by default", Kind::new_person, {}, same, "human", std::nullopt},
      {"money or expiry", Kind::money_or_expiry, {}, same, "human", sentence::kOwnAccountNotice},
      {"money or expiry hidden", Kind::money_or_expiry, Choice::hide, same, "human", sentence::kHiddenKind},
      {"no kind applies", std::optional<Kind>(), {}, same, "transactional", sentence::kAutomatedSender},
      {"not classified by kind", {}, Choice::hide, same, "human", std::nullopt},
      {"a no-reply sender", {}, {}, from_noreply, "human", sentence::kNoReplyRead},
      {"a text that says nobody reads replies",
       {}, {}, [](LedgerEntry&, StoredMessage& m) {
         // With no body the gate has to find the sentence in the snippet. Left in place, the
         // ordinary body of ask_message() would no longer test that.
         m.body.reset();
         m.snippet = "Please do not reply to this email.";
       },
       "human", sentence::kNoReplyRead},
      {"a message not yet classified", {}, {}, same, std::nullopt, std::nullopt},
      {"a bulk message", {}, {}, same, "bulk", sentence::kAutomatedSender},
      {"a footer", {}, {}, [](LedgerEntry& e, StoredMessage&) {
         // Only the entry's quote changes and the message keeps its ordinary text, so the footer
         // is recognised from the quoted evidence.
         e.evidence_quote = "To unsubscribe from these emails, click here.";
       },
       "human", sentence::kFooter},
      {"paying", {}, {}, [](LedgerEntry& e, StoredMessage&) { e.action_text = "Please pay the invoice"; }, "human",
       sentence::kDoneElsewhere},
      {"on a website", {}, {}, [](LedgerEntry& e, StoredMessage&) { e.action_text = "upload it on the website"; },
       "human", sentence::kDoneElsewhere},
      {"a link", {}, {}, [](LedgerEntry& e, StoredMessage&) { e.action_text = "fill in https://forms.example/x"; },
       "human", sentence::kDoneElsewhere},
      {"something to send", {}, {}, [](LedgerEntry& e, StoredMessage&) { e.action_text = "Can you send the deck?"; },
       "human", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LedgerEntry e = ask_entry();
    StoredMessage m = ask_message();
    c.change(e, m);
    Gate gate;
    if (c.kind) gate.kinds.emplace(e.id, *c.kind);
    // A choice is stored per kind, so it needs one even when the case has none, and correspondent
    // stands in. In "not classified by kind" this stores hide for correspondent while the map
    // stays empty, and the entry is still allowed: a choice acts only through the kind mapped to
    // the entry's id.
    if (c.choice) gate.choices.set(c.kind && *c.kind ? **c.kind : Kind::correspondent, *c.choice);
    // Despite its name, allows() returns the reason for refusing, so an empty result means yes.
    // Testing it as a bool would turn the answer around.
    EXPECT_EQ(gate.allows(e, m, c.cls), c.want);
  }
}

// A leading "Please" or a list dash does not hide the verb, so "  - renew your subscription"
// counts. A verb further in does not count: "tell them we will pay" is still something to write.
// Whole words matter too, or "payback" would read as "pay".
TEST(DoneElsewhere, ReadsTheVerbAtTheStartAndThePlaceAnywhere) {
  const std::pair<std::string_view, bool> cases[] = {
      {"Please pay the invoice", true},
      {"  - renew your subscription", true},
      {"Log in to confirm", true},
      {"update your saved billing details", true},
      {"review the payment method", true},
      {"accept the invitation", true},
      {"upload it on the website", true},
      {"book it through their portal", true},
      {"see http://x.example", true},
      {"Can you send the deck?", false},
      {"tell them we will pay", false},     // a verb of paying, but not what is asked first
      {"send it to the accountant", false},  // "account" only as a whole word
      {"payback the favour", false},
  };
  for (const auto& [action, want] : cases) EXPECT_EQ(done_elsewhere(action), want) << action;
}

// The table covers both results of check(): a sentence saying why no draft may be made, or the
// address, subject and key the draft will use.
TEST(Check, RefusesRehearsalsOwnMailAndMissingAddressesAndFixesTheReply) {
  struct Case {
    std::string_view name;
    // Changes the ask's message, the list of later messages in the thread, or both. The list
    // starts empty.
    std::function<void(StoredMessage&, std::vector<StoredMessage>&)> change;
    // The alternative held decides what is expected: a string_view is a refusal with that
    // sentence, a ReplyTarget a success with exactly those fields.
    std::variant<std::string_view, ReplyTarget> want;
  };
  // Sets only an id and a sender. No time is set, so the place in the list is what tells which
  // message is newest.
  const auto later = [](std::string_view id, std::string_view from) {
    StoredMessage m;
    m.id = id;
    m.from_email = from;
    return m;
  };
  // The last field of each target joins the chain id, the id of the newest message counted and the
  // number of later messages. With none the ask itself is the newest, giving "acct|c1|m1|0"; one
  // later message m2 gives "acct|c1|m2|1". An address loses its outer blanks but keeps its
  // capitals, and a subject that already starts with "RE:" gets no second prefix.
  const Case cases[] = {
      {"a sandbox subject", [](StoredMessage& m, auto&) { m.subject = "Re: [Sandbox] Deck"; }, sentence::kRehearsal},
      {"the founder's own ask", [](StoredMessage& m, auto&) { m.from_email = "  Me@Founder.EXAMPLE "; },
       sentence::kOwnMessage},
      {"the founder wrote since", [&](StoredMessage&, auto& l) {
         // Someone else's message comes first, so check() must look past the first later message
         // to find the founder's, sent here from their second address.
         l.push_back(later("m2", "ann@partner.example"));
         l.push_back(later("m3", "founder@work.example"));
       },
       sentence::kWroteSince},
      {"a name without an address", [](StoredMessage& m, auto&) { m.from_email = "Ops Team"; }, sentence::kNoAddress},
      {"no sender", [](StoredMessage& m, auto&) { m.from_email = "  "; }, sentence::kNoAddress},
      {"a reply kept as it is", [](StoredMessage& m, auto&) { m.subject = "  RE: Budget "; },
       ReplyTarget{"ann@partner.example", "RE: Budget", "acct|c1|m1|0"}},
      {"a subject answered", [](StoredMessage& m, auto&) { m.subject = "Budget"; },
       ReplyTarget{"ann@partner.example", "Re: Budget", "acct|c1|m1|0"}},
      {"no subject", [](StoredMessage& m, auto&) { m.subject.reset(); },
       ReplyTarget{"ann@partner.example", "Re: your message", "acct|c1|m1|0"}},
      {"a blank subject", [](StoredMessage& m, auto&) { m.subject = " "; },
       ReplyTarget{"ann@partner.example", "Re: your message", "acct|c1|m1|0"}},
      {"the address as written", [](StoredMessage& m, auto&) { m.from_email = " Ann@Partner.example "; },
       ReplyTarget{"Ann@Partner.example", "Re: Deck", "acct|c1|m1|0"}},
      {"one later message", [&](StoredMessage&, auto& l) { l.push_back(later("m2", "bob@partner.example")); },
       ReplyTarget{"ann@partner.example", "Re: Deck", "acct|c1|m2|1"}},
      {"forty later messages count as thirty-two", [&](StoredMessage&, auto& l) {
         // Adds l0 to l39. Counting stops at 32, so the newest message counted is l31, not l39,
         // and the key ends in "l31|32". Messages past the limit leave the key as it is.
         for (int i = 0; i < 40; ++i) l.push_back(later(fmt::format("l{}", i), "bob@partner.example"));
       },
       ReplyTarget{"ann@partner.example", "Re: Deck", "acct|c1|l31|32"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoredMessage m = ask_message();
    std::vector<StoredMessage> l;
    c.change(m, l);
    const auto got = check(ask_entry(), m, l, kOwner);
    if (const auto* why = std::get_if<std::string_view>(&c.want)) {
      // A fatal check, because error() below has a meaning only on a refusal. It also ends the
      // whole test, so the cases after a failing one do not run.
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *why);
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, std::get<ReplyTarget>(c.want));
    }
  }
  // The founder's message before the ask is not among the later ones.
  EXPECT_TRUE(check(ask_entry(), ask_message(), {}, kOwner));
}

// Gives each test its own database file in its own temporary directory, so rows written by one
// test are not seen by another.
class GateStoreTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes the framework skip the test body, so store() is not reached while
  // store_ is still empty.
  void SetUp() override {
    auto opened = store::Store::open(dir_ / "index.sqlite3");
    ASSERT_TRUE(opened) << opened.error();
    store_.emplace(std::move(*opened));
  }
  store::Store& store() { return *store_; }
  // Stores one message in the chain that ask_entry() names. A cls of nullopt leaves the message
  // without a class.
  void mail(std::string_view id, std::optional<std::string> cls) {
    testkit::put_mail(store(), testkit::StoredMail{.id = std::string(id), .chain_id = "acct|c1",
                                                   .subject = "Deck", .body = "Could you send the deck?",
                                                   .noise_class = std::move(cls)});
  }
  // Builds the row through the module's own calls and in the order they need: a prepared draft
  // must exist before it can be edited. The ASSERTs leave only this helper, so a failed step is
  // reported but the calling test goes on.
  void draft(std::string_view ob, std::string_view message, bool edited, std::string_view state = kPrepared) {
    LedgerEntry e = ask_entry(ob);
    e.evidence_message_id = message;
    ASSERT_TRUE(put_prepared(store(), e, "acct", "r", "ann@partner.example", "Re: Deck", "body", std::nullopt, "m"));
    if (edited) {
      ASSERT_TRUE(edit(store(), e.id, "Re: Deck", "mine"));
    }
    // Declining comes on top of the prepared draft for the same obligation. A state other than
    // kDeclined adds no step, so the draft stays prepared.
    if (state == kDeclined) {
      ASSERT_TRUE(put_declined(store(), e, "acct", "r", "thanks only"));
    }
  }
  // Reads the row directly and returns state and reason as one string, such as "prepared -".
  // COALESCE is needed because in SQL joining text with NULL gives NULL, which would lose the
  // state as well.
  std::string state_of(std::string_view ob) {
    return testkit::read_text(store(), fmt::format("SELECT state || ' ' || COALESCE(reason, '-') FROM "
                                                   "prepared_drafts WHERE obligation_id = '{}'",
                                                   ob));
  }

  // Declared before store_, so it is destroyed after it: the database closes before its directory
  // goes away.
  testkit::TempDir dir_;
  std::optional<store::Store> store_;
};

// The outer Result reports a failed read, the inner optional a missing class. A message that is
// not stored gives the same empty success as one without a class, so callers cannot tell the two
// apart.
TEST_F(GateStoreTest, ReadsTheClassOfAMessage) {
  mail("m-human", "human");
  mail("m-none", std::nullopt);
  using Class = Result<std::optional<std::string>>;
  EXPECT_EQ(message_class(store(), "m-human"), Class(std::optional<std::string>("human")));
  EXPECT_EQ(message_class(store(), "m-none"), Class(std::nullopt));
  EXPECT_EQ(message_class(store(), "m-gone"), Class(std::nullopt));
}

TEST_F(GateStoreTest, LoadsTheFoundersChoices) {
  // "nothing" names no kind, and loading must pass over it instead of failing. new_person is left
  // out of the setting, so it must come back with its default, suggest.
  ASSERT_TRUE(store::sync_set(store(), "filing.choices", R"({"correspondent":"hide","nothing":"add"})"));
  auto gate = Gate::load(store(), text::AccountId("acct"));
  ASSERT_TRUE(gate) << gate.error();
  EXPECT_EQ(gate->choices.get(Kind::correspondent), Choice::hide);
  EXPECT_EQ(gate->choices.get(Kind::new_person), Choice::suggest);
  EXPECT_TRUE(gate->kinds.empty());
}

// Three of the entries given point at the transactional message, but only the one that is both
// unedited and still prepared may change. The founder's edits and an earlier decline are left
// alone.
TEST_F(GateStoreTest, RetiresOnlyUneditedLiveDraftsTheGateNowRefuses) {
  mail("m-auto", "transactional");
  mail("m-ok", "human");
  draft("refused", "m-auto", false);
  draft("edited", "m-auto", true);
  // No mail is stored under this id, so the draft's message cannot be looked up. Such a draft
  // stays as it is and is not counted as refused.
  draft("gone", "m-missing", false);
  draft("allowed", "m-ok", false);
  draft("unread", "m-auto", false);  // not among the entries given
  draft("declined", "m-auto", false, kDeclined);
  std::vector<LedgerEntry> entries;
  for (auto [ob, message] : {std::pair{"refused", "m-auto"}, {"edited", "m-auto"}, {"gone", "m-missing"},
                             {"allowed", "m-ok"}, {"declined", "m-auto"}}) {
    LedgerEntry e = ask_entry(ob);
    e.evidence_message_id = message;
    entries.push_back(e);
  }
  // An empty Gate has no kinds and only default choices, so the refusal expected below can come
  // only from the class of the message.
  auto retired = retire_unanswerable(store(), entries, Gate{});
  ASSERT_TRUE(retired) << retired.error();
  EXPECT_EQ(*retired, 1u);
  // The gate's own sentence is stored as the reason, so the row says why the draft was withdrawn.
  EXPECT_EQ(state_of("refused"), fmt::format("invalidated {}", sentence::kAutomatedSender));
  EXPECT_EQ(state_of("edited"), "prepared -");
  EXPECT_EQ(state_of("gone"), "prepared -");
  EXPECT_EQ(state_of("allowed"), "prepared -");
  EXPECT_EQ(state_of("unread"), "prepared -");
  // draft() passed only "thanks only"; the words before it were added when the decline was stored.
  // Retiring must change neither the state nor this reason.
  EXPECT_EQ(state_of("declined"), "declined Ovel read the thread and no reply is needed: thanks only");
}

// The two patterns against a second engine, over the obligation rules'
// corpus and a corpus of asks to do something elsewhere.
TEST(DoneElsewhere, PatternsMatchTheSpansOfASecondEngine) {
  const std::optional<std::string> rg = testkit::ripgrep();
  if (!rg) {
    // FAIL() returns from the test, so the skip below is reached only where ripgrep is optional.
    // Where it is required, a missing program cannot pass as a quiet skip.
    if (testkit::ripgrep_required()) FAIL() << "ripgrep is missing: scripts/setup installs it";
    GTEST_SKIP() << "ripgrep is not installed (scripts/setup installs it)";
  }
  const testkit::NamedPattern patterns[] = {{"elsewhere_verb", elsewhere_verb_pattern()},
                                            {"elsewhere_place", elsewhere_place_pattern()}};
  const std::filesystem::path here(OVEL_TEST_SOURCE_DIR);
  testkit::expect_same_spans_as_ripgrep(*rg, patterns, here / "fixtures/elsewhere_corpus.txt", {});
  // This corpus belongs to the obligation rules, not to these two patterns, so the run passes
  // MayMiss where the one above keeps the default coverage.
  testkit::expect_same_spans_as_ripgrep(*rg, patterns, here / "../obligations/fixtures/pattern_corpus.txt", {},
                                        testkit::Coverage::MayMiss);
}

}  // namespace
}  // namespace ovel::prepared
