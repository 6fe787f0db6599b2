// The Graph source's pure parts: throttling, the addresses it asks for and
// the links it follows, the cursor, and the mapping of listed elements.
#include <gtest/gtest.h>

#include <string>

#include "ingest/graph/page.h"
#include "ingest/graph/sentences.h"

namespace ovel::ingest::graph {
namespace {

using namespace std::chrono_literals;

// Puts a decision into words, so that one column of the table can hold all three kinds. The wait
// is the bare count, "wait 30". GiveUp must be what is left at the end, or std::get throws.
std::string said(const Throttle& t) {
  if (std::holds_alternative<GoOn>(t)) return "go on";
  if (auto* w = std::get_if<Wait>(&t)) return fmt::format("wait {}", w->duration.count());
  return std::get<GiveUp>(t).sentence;
}

// Any status here but 429 goes on, whatever the header says. A wait of 30 is still accepted and 31
// gives up at once. A header that is no plain number (a date, "-1", or digits too many to fit)
// counts as missing and gives 5. After two pauses the pass gives up, even when asked for just 3.
TEST(GraphThrottle, RetryAfterDecides) {
  const std::string still =
      "Microsoft Graph is still throttling this mailbox after 2 pauses; this pass stops here and the next one retries.";
  struct Case {
    int status;
    std::optional<std::string> retry_after;
    std::uint32_t pauses;
    std::string decision;
  } cases[] = {
      {200, "30", 0, "go on"},
      {401, std::nullopt, 5, "go on"},
      {429, "30", 0, "wait 30"},
      {429, " +0\t", 1, "wait 0"},
      {429, "31", 0,
       "Microsoft Graph is throttling this mailbox and asked for 31 seconds, longer than one pass will wait; the next "
       "pass retries."},
      {429, std::nullopt, 0, "wait 5"},
      {429, "Wed, 21 Oct 2026 07:28:00 GMT", 1, "wait 5"},
      {429, "99999999999999999999", 0, "wait 5"},
      {429, "-1", 0, "wait 5"},
      {429, "1\x01", 0, "wait 5"},
      {429, "3", 2, still},
      {429, std::nullopt, 2, still},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} after {}", c.status, c.retry_after.value_or("<none>"), c.pauses));
    net::Headers h;
    // nullopt leaves the header out altogether, which is the case that falls back to 5.
    if (c.retry_after) h.add("Retry-After", *c.retry_after);
    EXPECT_EQ(said(throttle(c.status, h, c.pauses)), c.decision);
  }
}

// An id is put into the path, so a character that would end the segment has to be escaped: "a/b?c"
// becomes "a%2Fb%3Fc". An id that is just "." or ".." has its dots escaped too, as a path gives
// those a meaning of their own; in "../me" escaping the slash is enough. The "=" at the end of
// usual ids stays.
TEST(GraphAddresses, MessageIdsStayOnePathSegment) {
  const std::string base = "https://graph.microsoft.com";
  struct Case {
    std::string id, segment;
  } cases[] = {
      {"AAMkAGI2TG93AAA=", "AAMkAGI2TG93AAA="},
      {"a-b_c.d~e", "a-b_c.d~e"},
      {"a/b?c", "a%2Fb%3Fc"},
      {"x#y z", "x%23y%20z"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"../me", "..%2Fme"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(message_url(base, c.id), base + "/v1.0/me/messages/" + c.segment + "?$select=body,toRecipients,ccRecipients");
  EXPECT_EQ(delta_start(base, Folder::sentitems),
            "https://graph.microsoft.com/v1.0/me/mailFolders/sentitems/messages/delta?$select=subject,from,"
            "toRecipients,ccRecipients,receivedDateTime,bodyPreview,isRead,hasAttachments,body,conversationId");
}

// A link is followed when its scheme, host and port are those of the base. They are compared by
// meaning, so capitals and a written-out :443 make no difference. A host that merely begins like
// the right one is refused, and so is any user part, even before the right host.
TEST(GraphAddresses, OnlyLinksToGraphAreFollowed) {
  const std::string base = "https://graph.microsoft.com";
  struct Case {
    std::string link;
    bool follows;
  } cases[] = {
      {"https://graph.microsoft.com/v1.0/me/mailFolders/inbox/messages/delta?$skiptoken=x", true},
      {"HTTPS://Graph.Microsoft.com:443/v1.0/x", true},
      {"http://graph.microsoft.com/v1.0/x", false},
      {"https://graph.microsoft.com:8443/v1.0/x", false},
      {"https://graph.microsoft.com.evil.example/v1.0/x", false},
      {"https://evil.example/v1.0/x", false},
      {"https://graph.microsoft.com@evil.example/v1.0/x", false},
      {"https://user@graph.microsoft.com/v1.0/x", false},
      {"not a link", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(leads_to(c.link, base), c.follows) << c.link;
  // The rule follows the base and is not tied to https: a plain http base accepts its own port,
  // 4000, and refuses 4001.
  EXPECT_TRUE(leads_to("http://127.0.0.1:4000/v1.0/x", "http://127.0.0.1:4000"));
  EXPECT_FALSE(leads_to("http://127.0.0.1:4001/v1.0/x", "http://127.0.0.1:4000"));
}

// A folder without a link is left out when writing. Reading takes null as absent and ignores
// unknown keys, but a repeated key or a link that is not a string is an error, as it would be
// unclear where to go on from.
TEST(GraphCursorForm, WrittenCompactAndReadLeniently) {
  EXPECT_EQ(write_cursor({}).value(), "{}");
  EXPECT_EQ(write_cursor({"I", "S"}).value(), R"({"inbox":"I","sentitems":"S"})");
  EXPECT_EQ(write_cursor({std::nullopt, "S"}).value(), R"({"sentitems":"S"})");
  EXPECT_EQ(read_cursor(R"( {"sentitems":"S","inbox":null,"other":1} )").value(), (GraphCursor{std::nullopt, "S"}));
  // rfind with position 0 tests the beginning alone, which leaves the parser's own wording after
  // the colon free.
  EXPECT_EQ(read_cursor("not json").error().rfind("could not read the stored Graph cursor: ", 0), 0u);
  EXPECT_FALSE(read_cursor(R"({"inbox":"a","inbox":"b"})"));
  EXPECT_FALSE(read_cursor(R"({"inbox":5})"));
}

// Builds the smallest element that still maps, then lays extra over it. A value replaces the whole
// key, nested objects included, and null removes the key, so a test names just what it changes.
text::Json element(text::Json extra = text::Json::object()) {
  text::Json e = {{"id", "G1"},
                  {"from", {{"emailAddress", {{"address", "Bo@Partner.example"}, {"name", ""}}}}},
                  {"receivedDateTime", "2026-02-02T10:00:00Z"}};
  for (auto& [k, v] : extra.items()) {
    if (v.is_null()) e.erase(k);
    else e[k] = v;
  }
  return e;
}

// Nothing is mapped when an element is marked as removed, has a missing or unreadable date, an id
// that is not a string or a sender without an address, or is not an object at all.
TEST(GraphMapping, ElementsWithoutTheirEssentialsAreSkipped) {
  const noise::Owner owner{"me@x.example"};
  for (const text::Json& e : {element({{"@removed", {{"reason", "deleted"}}}}),
                              element({{"receivedDateTime", nullptr}}), element({{"id", 5}}),
                              element({{"from", {{"emailAddress", {{"name", "Bo"}}}}}}),
                              element({{"receivedDateTime", "yesterday"}}), text::Json::array()}) {
    SCOPED_TRACE(text::dump_json(e));
    EXPECT_FALSE(map_message("acct", owner, false, e));
  }
  // "@removed" with a null value is still a removal.
  text::Json removed = element();
  // Set by hand, because element() would take the null as an order to erase the key.
  removed["@removed"] = nullptr;
  EXPECT_FALSE(map_message("acct", owner, false, removed));
}

// The owner's address has blanks and capitals on purpose: comparing it with a sender must ignore
// both.
TEST(GraphMapping, FieldsDirectionAndBodies) {
  const noise::Owner owner{" Me@X.example "};
  // Mixes good fields with wrong types, which cost just themselves and not the message. "yes" is
  // no boolean, so hasAttachments is false; of the three recipients one has an address; the cc
  // text gives an empty list. 03:00 at -07:00 becomes 10:00 UTC.
  auto full = map_message("acct", owner, false,
                          element({{"conversationId", "C1"},
                                   {"subject", "Budget"},
                                   {"bodyPreview", "Hello"},
                                   {"isRead", true},
                                   {"hasAttachments", "yes"},
                                   {"receivedDateTime", "2026-02-02T03:00:00-07:00"},
                                   {"body", {{"contentType", "HTML"}, {"content", "<p>Hi <b>there</b></p>"}}},
                                   {"toRecipients", {{{"emailAddress", {{"address", "a@x"}}}}, {{"emailAddress", {}}}, 3}},
                                   {"ccRecipients", "nobody"}}));
  ASSERT_TRUE(full);
  const store::NewMessage& m = full->message;
  EXPECT_EQ(m.id, "graph:acct:G1");
  EXPECT_EQ(m.account, "acct");
  EXPECT_EQ(m.thread_id, "C1");
  EXPECT_EQ(m.from_email, "Bo@Partner.example");
  EXPECT_EQ(m.from_name, "");
  EXPECT_EQ(m.received_at.text(), "2026-02-02T10:00:00.000Z");
  EXPECT_EQ(m.subject, "Budget");
  EXPECT_EQ(m.snippet, "Hello");
  EXPECT_TRUE(m.is_read);
  EXPECT_EQ(m.has_attachments, false);
  EXPECT_EQ(m.direction, "inbound");
  ASSERT_TRUE(full->body);
  EXPECT_EQ(full->body->id, "graph:acct:G1");
  EXPECT_EQ(full->body->body.html, "<p>Hi <b>there</b></p>");
  EXPECT_EQ(full->body->body.text, "Hi there") << "a short HTML body reads as its words";
  EXPECT_EQ(full->body->body.to, std::vector<std::string>{"a@x"});
  EXPECT_TRUE(full->body->body.cc.empty());

  // This "from" replaces the default one and has no name, so from_name is nullopt, whereas the
  // empty name above was kept as "". Without a conversation id the message's own id, "G1", stands
  // in as the thread.
  auto bare = map_message("acct", owner, false, element({{"from", {{"emailAddress", {{"address", " me@x.EXAMPLE "}}}}}}));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->message.thread_id, "G1");
  EXPECT_EQ(bare->message.from_name, std::nullopt);
  EXPECT_EQ(bare->message.subject, std::nullopt);
  EXPECT_EQ(bare->message.direction, "outbound");
  EXPECT_FALSE(bare->body);

  // With true as the third argument the message is outbound although Bo sent it. With false and no
  // known owner there is nothing to compare, so the direction stays empty rather than being
  // guessed.
  EXPECT_EQ(map_message("acct", owner, true, element())->message.direction, "outbound");
  EXPECT_EQ(map_message("acct", noise::Owner{}, false, element())->message.direction, std::nullopt);

  // A body is HTML when its type is "html" in any case, and with no trimming: "html " is read as
  // text, as is a missing type. Text then keeps its tags as plain characters, "<b>x</b>", where
  // HTML gives "x".
  struct Body {
    text::Json body;
    bool html;
  } bodies[] = {{{{"contentType", "text"}, {"content", "<b>x</b>"}}, false},
                {{{"content", "<b>x</b>"}}, false},
                {{{"contentType", "hTmL"}, {"content", "<b>x</b>"}}, true},
                {{{"contentType", "html "}, {"content", "<b>x</b>"}}, false}};
  for (const Body& b : bodies) {
    auto got = fetched_body_from({{"body", b.body}});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->html.has_value(), b.html) << text::dump_json(b.body);
    EXPECT_EQ(*got->text, b.html ? "x" : "<b>x</b>");
  }
  // A body object without content gives no result at all, not an empty text.
  EXPECT_FALSE(fetched_body_from({{"body", {{"contentType", "html"}}}}));
}

// A known status gets its reason phrase and an unknown one, 1200, just its number. The detail is
// trimmed and cut after 300 characters; an empty one changes the end of the sentence.
TEST(GraphRefusal, StatusAndDetail) {
  EXPECT_EQ(refusal(403, "  nope \n"), "Microsoft Graph refused the request (403 Forbidden): nope");
  EXPECT_EQ(refusal(410, ""), "Microsoft Graph refused the request (410 Gone), without saying why.");
  EXPECT_EQ(refusal(1200, std::string(400, 'y')),
            "Microsoft Graph refused the request (1200): " + std::string(300, 'y'));
}

}  // namespace
}  // namespace ovel::ingest::graph
