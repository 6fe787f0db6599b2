// The envelopes: the wire id, the summary and obligation builders with their
// cuts and clamps, and the written form.
#include "gensync/envelope.h"

#include <gtest/gtest.h>

#include <string>

#include "text/json.h"

namespace ovel::gensync {
namespace {

// An id of 1 to 128 bytes made of letters, digits and the marks in "a.b:c_d-1" goes out as it is.
// Others become "h." and 64 lower-case hex digits, 66 bytes whatever the input, the empty id
// included.
TEST(WireId, KeepsSafeIdsAndHashesTheRest) {
  // The two lengths sit on either side of the limit: 128 bytes is kept, 129 is hashed.
  const std::string letters128(128, 'x');
  const std::string bytes129(129, 'x');
  struct Case {
    std::string id;
    bool kept;
  };
  const Case cases[] = {
      {"a.b:c_d-1", true}, {letters128, true}, {"Z9", true},        {bytes129, false},
      {"", false},         {"a/b", false},     {"\xc3\xa9", false}, {"a b", false},
  };
  for (const Case& c : cases) {
    const std::string w = wire_id(c.id);
    if (c.kept) {
      EXPECT_EQ(w, c.id);
    } else {
      EXPECT_EQ(w.size(), 66u) << c.id;
      EXPECT_TRUE(w.starts_with("h.")) << c.id;
      // The search starts at 2 to step over "h.", and npos means that nothing but hex digits
      // follows.
      EXPECT_EQ(w.find_first_not_of("0123456789abcdef", 2), std::string::npos) << w;
      EXPECT_EQ(wire_id(c.id), w) << "the same id gives the same wire id";
    }
  }
  // A fixed digest catches a change of hash function, which the checks of length and alphabet
  // above would let through.
  EXPECT_EQ(wire_id("a b"), "h.c8687a08aa5d6ed2044328fa6a697ab8e96dc34291e8c2034ae8c38e6fcc6d65");
  // Replacing bad characters with a filler could make these two ids equal; hashing keeps them
  // apart.
  EXPECT_NE(wire_id("a/b"), wire_id("a b"));
}

// The id holds a slash, so it has to be hashed on the way out. The two times differ, so a mix-up
// of through_at and updated_at would show.
store::SummaryToSync row(std::string summary) {
  return {.id = "chain/1",
          .summary = std::move(summary),
          .through_at = "2026-02-28T09:00:00.000Z",
          .message_count = 4,
          .model = "qwen3:8b",
          .updated_at = "2026-03-01T08:00:00.000Z"};
}

TEST(SummaryEnvelope, BlankSummariesGiveNoneAndLongOnesAreCutOnACharacter) {
  EXPECT_EQ(summary_envelope(row("  \n")), std::nullopt);
  EXPECT_EQ(summary_envelope(row("")), std::nullopt);

  // 1,499 two-byte characters and one more byte: 2,048 falls inside a character.
  std::string long_text = "a";
  // After the leading byte each character starts at an odd offset. The one at 2047 would need
  // bytes 2047 and 2048, but a 2,048-byte limit ends after the first of them, so the cut falls
  // back to 2047: one byte and 1,023 whole characters.
  for (int i = 0; i < 1499; ++i) long_text += "\xc3\xa9";
  ASSERT_EQ(long_text.size(), 2999u);
  auto r = row(long_text);
  // A negative count is raised to 0, and the model name below is cut from 150 to 100 bytes.
  r.message_count = -3;
  r.model = std::string(150, 'm');
  auto e = summary_envelope(r);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, "summary");
  EXPECT_EQ(e->id, wire_id("chain/1"));
  // Both times of a summary come from the row's updated_at; through_at travels only inside data.
  EXPECT_EQ(e->generated_at, "2026-03-01T08:00:00.000Z");
  EXPECT_EQ(e->updated_at, "2026-03-01T08:00:00.000Z");
  const std::string summary = e->data["summary"];
  EXPECT_EQ(summary.size(), 2047u);
  EXPECT_EQ(summary, long_text.substr(0, 2047));
  EXPECT_EQ(e->data["message_count"], 0);
  EXPECT_EQ(e->data["model"].get<std::string>().size(), 100u);
  EXPECT_EQ(text::dump_json(text::to_json(*e)),
            R"({"kind":"summary","id":")" + wire_id("chain/1") +
                R"(","for_date":null,"generated_at":"2026-03-01T08:00:00.000Z",)"
                R"("updated_at":"2026-03-01T08:00:00.000Z","deleted":false,"data":{"summary":")" +
                summary + R"(","through_at":"2026-02-28T09:00:00.000Z","message_count":0,"model":")" +
                std::string(100, 'm') + R"("}})");
}

// A ledger entry with its fields filled, for tests to alter one at a time. It was first seen on 1
// February, ruled on the 2nd and last seen on the 3rd, so each time can be told apart in the
// envelope.
store::LedgerEntry entry() {
  store::LedgerEntry e;
  e.id = text::ObligationId("ob-1");
  e.action_text = "Send the signed contract";
  e.evidence_quote = "could you send the signed copy";
  e.evidence_message_id = "msg-1";
  e.owed_by = "Fran Founder";
  e.due_raw = "by Friday";
  e.due_at = "2026-03-06T17:00:00.000Z";
  e.addressed = "direct";
  e.confidence = 0.8;
  e.first_seen_at = "2026-02-01T10:00:00.000Z";
  e.last_seen_at = "2026-02-03T10:00:00.000Z";
  e.standing = store::Standing{.verdict = store::Verdict::done,
                               .source = store::Source::person,
                               .at = "2026-02-02T10:00:00.000Z",
                               .settled_by_person = true,
                               .housekeeping = false};
  return e;
}

// The name in owed_by goes out as an empty string, the quote has no key at all, and the message id
// is null because the flag is off. The version is the later of last sighting and ruling, here 3
// February.
TEST(ObligationEnvelope, CarriesTheRulingAndNothingOfTheMail) {
  auto e = obligation_envelope(entry(), /*with_evidence=*/false);
  ASSERT_TRUE(e);
  EXPECT_EQ(text::dump_json(text::to_json(*e)),
            R"({"kind":"obligation","id":"ob-1","for_date":null,"generated_at":"2026-02-01T10:00:00.000Z",)"
            R"("updated_at":"2026-02-03T10:00:00.000Z","deleted":false,"data":{"action_text":)"
            R"("Send the signed contract","owed_by":"","verdict":"done","due_raw":"by Friday",)"
            R"("due_at":"2026-03-06T17:00:00.000Z","addressed":"direct","confidence":0.8,)"
            R"("evidence_message_id":null,"standing":{"verdict":"done","source":"person",)"
            R"("at":"2026-02-02T10:00:00.000Z","settled_by_person":true,"housekeeping":false}}})");

  auto no_standing = entry();
  // Without a standing there is no envelope, even with evidence allowed.
  no_standing.standing.reset();
  EXPECT_EQ(obligation_envelope(no_standing, true), std::nullopt);

  // A ruling later than the last sighting stamps the version.
  auto ruled_later = entry();
  ruled_later.standing->at = "2026-02-05T10:00:00.000Z";
  EXPECT_EQ(obligation_envelope(ruled_later, false)->updated_at, "2026-02-05T10:00:00.000Z");
}

// The evidence id is sent only when the flag is on and it has 1 to 256 bytes. At 257 it is dropped
// whole, whereas the free texts are shortened to their limits. Confidence is held between 0 and 1,
// so 1.7 goes out as 1.0 and -0.2 as 0.0.
TEST(ObligationEnvelope, ClampsCutsAndTheEvidenceFlag) {
  struct Case {
    const char* what;
    double confidence;
    std::string evidence;
    bool flag;
    double sent_confidence;
    std::optional<std::string> sent_evidence;
  };
  const Case cases[] = {
      {"above one", 1.7, "msg-1", true, 1.0, "msg-1"},
      {"below zero", -0.2, "msg-1", false, 0.0, std::nullopt},
      {"empty evidence", 0.5, "", true, 0.5, std::nullopt},
      {"256 bytes", 0.5, std::string(256, 'e'), true, 0.5, std::string(256, 'e')},
      {"257 bytes", 0.5, std::string(257, 'e'), true, 0.5, std::nullopt},
  };
  for (const Case& c : cases) {
    auto in = entry();
    in.confidence = c.confidence;
    in.evidence_message_id = c.evidence;
    // These three lengths exceed the limits of 500, 200 and 40 bytes checked below, so each case
    // also exercises the cuts.
    in.action_text = std::string(600, 'a');
    in.due_raw = std::string(300, 'd');
    in.addressed = std::string(50, 'x');
    auto e = obligation_envelope(in, c.flag);
    ASSERT_TRUE(e) << c.what;
    EXPECT_EQ(e->data["confidence"].get<double>(), c.sent_confidence) << c.what;
    EXPECT_EQ(e->data["evidence_message_id"], text::nullable(c.sent_evidence)) << c.what;
    EXPECT_EQ(e->data["owed_by"], "") << c.what;
    EXPECT_EQ(e->data["action_text"].get<std::string>().size(), 500u);
    EXPECT_EQ(e->data["due_raw"].get<std::string>().size(), 200u);
    EXPECT_EQ(e->data["addressed"].get<std::string>().size(), 40u);
  }
}

// Unlike the other builders, this one does not pass the id through the wire form or check the
// times: "a b" and "t0" come out untouched.
TEST(DocEnvelope, TakesTheValuesAsGivenAndWritesEveryObjectSorted) {
  auto e = doc_envelope("brief", "2026-03-01", "2026-03-01", text::Json{{"zeta", 1}, {"alpha", {{"y", 1}, {"b", 2}}}},
                        "2026-03-01T06:00:00.000Z", "2026-03-01T06:05:00.000Z");
  // wire_json sorts keys at every depth, so "alpha" precedes "zeta" and "b" precedes "y" although
  // given the other way round. to_json, used for the second envelope, starts with kind and keeps
  // the envelope's own order.
  EXPECT_EQ(text::dump_json(wire_json(e)),
            R"({"data":{"alpha":{"b":2,"y":1},"zeta":1},"deleted":false,"for_date":"2026-03-01",)"
            R"("generated_at":"2026-03-01T06:00:00.000Z","id":"2026-03-01","kind":"brief",)"
            R"("updated_at":"2026-03-01T06:05:00.000Z"})");
  auto bare = doc_envelope("narrative", "a b", std::nullopt, nullptr, "t0", "t1");
  EXPECT_EQ(bare.id, "a b");
  EXPECT_EQ(text::dump_json(text::to_json(bare)),
            R"({"kind":"narrative","id":"a b","for_date":null,"generated_at":"t0","updated_at":"t1",)"
            R"("deleted":false,"data":null})");
}

}  // namespace
}  // namespace ovel::gensync
