// The personalisation record over a real index: what loads, what is stored,
// the block it gives and where a chat turn carries it.
#include "personal/personal.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/settings.h"
#include "support/index/conversations.h"
#include "support/temp_home.h"
#include "text/json.h"

namespace ovel::personal {
namespace {

using harness::ChatMessage;

// Each block starts with this text, and the expected values below append their lines to it. A
// change of wording, even of one character, has to be made here as well, or the block cases fail.
constexpr std::string_view kLead =
    "How the founder wants you to talk to them. This changes your voice, never what you may do or what is true.";

// Each test gets a fresh database in its own temp folder, so no test sees what another stored.
// store_ is declared after dir_ and so destroyed first: the store is gone before its folder is.
class Prefs : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so store() never dereferences an empty
  // optional.
  void SetUp() override {
    auto opened = store::Store::open(dir_.path() / "index.sqlite3");
    ASSERT_TRUE(opened) << opened.error();
    store_.emplace(std::move(*opened));
  }
  store::Store& store() { return *store_; }
  // Writes the text straight under the key, past save() and its tidying, which is how malformed
  // and untidy records reach load(). A failed ASSERT in here only leaves put(), not the test that
  // called it.
  void put(std::string_view stored) { ASSERT_TRUE(store::sync_set(store(), kPrefsKey, stored)); }
  std::optional<std::string> stored() { return store::sync_get(store(), kPrefsKey).value(); }

  testkit::TempDir dir_{"ovel-personal"};
  std::optional<store::Store> store_;
};

// load() has no way to report an error: a record it cannot accept comes back as the defaults, the
// same as nothing stored. It takes all or nothing, so the valid name in the first case is lost
// along with the bad tone.
TEST_F(Prefs, WhatLoadsFromTheStoredText) {
  const Personalization none;
  Personalization sam;
  sam.call_me = "Sam";
  // Repeats and outer spaces survive loading, because tidying belongs to save(). Expecting "Sam"
  // here would hide a load() that quietly changes what is stored.
  Personalization untidy;
  untidy.traits = {Trait::Plain, Trait::Plain};
  untidy.call_me = "  Sam ";
  Personalization warm_brief;
  warm_brief.tone = Tone::Warm;
  warm_brief.length = Length::Brief;
  warm_brief.avoid = {Avoid::Emoji};
  struct Case {
    const char* stored;
    Personalization want;
  } cases[] = {
      {R"({"callMe":"Sam","tone":"loud"})", none},             // a word outside its table spoils the whole record
      {R"({"callMe":"Sam","callMe":"Al"})", none},             // a repeated key
      {R"({"callMe":"Sam"} {})", none},                        // trailing text
      {R"({"callMe":"Sam"},)", none},
      {"not json", none},
      {"", none},
      {R"(["Sam"])", none},
      {R"({"callMe":null})", none},                            // a wrong type
      {R"({"traits":"plain"})", none},
      {R"({"avoid":["emoji","Emoji"]})", none},
      {R"({"callMe":"Sam","mood":"sunny"})", sam},             // an extra key is skipped
      {R"({"tone":"warm","length":"brief","avoid":["emoji"]})", warm_brief},
      {R"({"callMe":"  Sam ","traits":["plain","plain"]})", untidy},  // loaded as stored, untidied
      {R"({})", none},
  };
  // Has to come before the loop, since after the first put() the key always holds something.
  EXPECT_EQ(load(store()), none) << "nothing stored";
  for (const auto& c : cases) {
    // Every case overwrites the same key, so each one reads only its own text and their order does
    // not matter.
    put(c.stored);
    EXPECT_EQ(load(store()), c.want) << c.stored;
  }
}

// save() returns the tidied record and stores that same record, so each case is checked twice: on
// the returned value and on a fresh load.
TEST_F(Prefs, SavingTidiesAndStoresCompactJson) {
  // 61 letters in 122 bytes, which tells a limit on scalar values from a limit on bytes: a cut at
  // 60 bytes would leave only 30 letters.
  const std::string sixty_one = [] {
    std::string s;
    for (int i = 0; i < 61; ++i) s += "\u00e9";  // two bytes each
    return s;
  }();
  // 120 bytes are exactly 60 two-byte letters, so the cut falls between characters.
  const std::string sixty = sixty_one.substr(0, 120);
  struct Case {
    const char* what;
    Personalization given;
    Personalization want;
  } cases[] = {
      {"repeats dropped, declaration order", {.traits = {Trait::Plain, Trait::Candid, Trait::Plain},
                                              .avoid = {Avoid::ClosingQuestions, Avoid::EmDashes, Avoid::EmDashes}},
       {.traits = {Trait::Candid, Trait::Plain}, .avoid = {Avoid::EmDashes, Avoid::ClosingQuestions}}},
      {"61 scalar values keep 60", {.call_me = sixty_one}, {.call_me = sixty}},
      {"spaces alone are nothing", {.call_me = " \u3000\t "}, {}},
      {"trimmed first, the cut is not trimmed again",
       {.call_me = "  " + std::string(59, 'a') + " bc  "}, {.call_me = std::string(59, 'a') + " "}},
      {"instructions of 1501 keep 1500", {.instructions = "\n" + std::string(1501, 'x') + " "},
       {.instructions = std::string(1500, 'x')}},
      {"tone and length as given", {.tone = Tone::Playful, .length = Length::Thorough},
       {.tone = Tone::Playful, .length = Length::Thorough}},
  };
  for (const auto& c : cases) {
    auto saved = save(store(), c.given);
    // Fatal, because the next line dereferences the result.
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, c.want) << c.what;
    // load() does not tidy, so equality here shows that the stored text itself was already tidy.
    EXPECT_EQ(load(store()), c.want) << c.what;
  }

  // Traits are given as Plain, ForwardLooking and stored the other way round, in declaration
  // order.
  ASSERT_TRUE(save(store(), {.call_me = "Sam", .tone = Tone::Direct, .traits = {Trait::Plain, Trait::ForwardLooking},
                             .instructions = "Say \"no\" when you mean it."}));
  // Compares the exact text, since a round trip alone would still pass if writer and reader
  // changed a key or a word together, and records already stored would then stop loading. Defaults
  // and empty lists are written out too.
  EXPECT_EQ(stored(), R"({"callMe":"Sam","tone":"direct","length":"default","traits":["forward_looking","plain"],)"
                      R"("avoid":[],"instructions":"Say \"no\" when you mean it."})");
}

TEST_F(Prefs, AFailedWriteKeepsTheEarlierValue) {
  // Puts the row in place first. The trigger below fires on UPDATE only, so a first insert would
  // slip past it.
  ASSERT_TRUE(save(store(), {.call_me = "Sam"}));
  const auto before = stored();
  // A TEMP trigger exists only on the connection that made it, so it must be created on the one
  // save() writes through. RAISE(ABORT) undoes the statement and hands its text back as the error.
  testkit::writer_exec(store(),
                       "CREATE TEMP TRIGGER no_prefs BEFORE UPDATE ON sync_state "
                       "BEGIN SELECT RAISE(ABORT, 'the settings are read-only'); END");
  auto saved = save(store(), {.call_me = "Al"});
  ASSERT_FALSE(saved);
  // The database's own message reaches the caller with nothing added.
  EXPECT_EQ(saved.error(), "the settings are read-only");
  EXPECT_EQ(stored(), before);
}

// block() gives nullopt, not an empty string, when nothing is asked for. The bullets run name,
// tone, length, traits, avoid; the instructions come last, after a blank line and their own
// heading, with line breaks kept. The name case calls tidy() itself, which turns Plain, Candid
// into Candid, Plain, the order its lines expect.
TEST(Block, LinesInTheirOrderAndTheFoundersOwnWords) {
  struct Case {
    const char* what;
    Personalization prefs;
    std::optional<std::string> want;
  } cases[] = {
      {"the defaults ask for nothing", {}, std::nullopt},
      {"name, tone, then traits in list order",
       Personalization{.call_me = "Sam", .tone = Tone::Direct, .traits = {Trait::Plain, Trait::Candid}}.tidy(),
       std::string(kLead) +
           "\n- Call them Sam.\n- Be direct and get to the point.\n- Tell it straight. Do not sugar-coat bad news."
           "\n- Use plain words. No jargon."},
      {"instructions alone: no bullet", {.instructions = "Mornings only.\nNo calls."},
       std::string(kLead) + "\n\nIn their own words:\nMornings only.\nNo calls."},
      {"length, avoid, then the words",
       {.length = Length::Brief, .avoid = {Avoid::EmDashes, Avoid::Emoji}, .instructions = "Short."},
       std::string(kLead) +
           "\n- Keep replies short. Lead with the answer.\n- Never use em dashes. Use commas, colons or full stops "
           "instead.\n- Do not use emoji.\n\nIn their own words:\nShort."},
      {"every sentence of its table",
       {.tone = Tone::Formal,
        .length = Length::Thorough,
        .traits = {Trait::Skeptical, Trait::Humor, Trait::ForwardLooking, Trait::Encouraging},
        .avoid = {Avoid::ClosingQuestions}},
       std::string(kLead) +
           "\n- Be formal and precise.\n- Give full answers, with the reasoning behind them."
           "\n- Double-check claims, and say plainly when you are unsure."
           "\n- Quick, light humour is welcome when it fits, never at the cost of clarity."
           "\n- Look ahead: say what this means for what comes next.\n- Be encouraging."
           "\n- Do not end a reply by suggesting questions they could ask next."},
      {"warm", {.tone = Tone::Warm}, std::string(kLead) + "\n- Be warm and personal."},
      {"playful", {.tone = Tone::Playful}, std::string(kLead) + "\n- Be playful and relaxed."},
  };
  for (const auto& c : cases) EXPECT_EQ(block(c.prefs), c.want) << c.what;
}

// The block goes in at the index where the leading run of "system" messages ends: 2 for two system
// messages and a user message, 0 when a user message comes first. A system message later in the
// turn does not move it.
TEST(Apply, TheBlockFollowsTheLeadingSystemMessages) {
  const Personalization warm{.tone = Tone::Warm};
  // The dereference relies on a warm tone alone giving a block, which the "warm" case above
  // checks.
  const ChatMessage mine{"system", *block(warm)};
  const ChatMessage sys{"system", "You are Ovel."}, sys2{"system", "Memory."}, user{"user", "Hi"},
      model{"assistant", "Hello"}, odd{"System", "not exactly system"};
  struct Case {
    const char* what;
    std::vector<ChatMessage> given, want;
  } cases[] = {
      {"two system messages", {sys, sys2, user}, {sys, sys2, mine, user}},
      {"a user message first", {user, model}, {mine, user, model}},
      {"nothing", {}, {mine}},
      {"all system", {sys, sys2}, {sys, sys2, mine}},
      {"the role is matched exactly", {odd, user}, {mine, odd, user}},
      {"only the leading run counts", {sys, user, sys2}, {sys, mine, user, sys2}},
  };
  for (const auto& c : cases) EXPECT_EQ(apply(c.given, warm), c.want) << c.what;
  const std::vector<ChatMessage> turn{sys, user};
  // Default preferences give no block, so no empty system message may be added either.
  EXPECT_EQ(apply(turn, {}), turn) << "no block: unchanged";
}

// A reader of this JSON can count on both keys: a missing block is written as null and not left
// out, and unset preferences appear with their default values.
TEST(Status, BothKeysAlwaysWrittenAndNullWithoutABlock) {
  EXPECT_EQ(text::dump_json(text::Json(PersonalStatus::of({}))),
            R"({"prefs":{"callMe":"","tone":"default","length":"default","traits":[],"avoid":[],"instructions":""},)"
            R"("block":null})");
}

}  // namespace
}  // namespace ovel::personal
