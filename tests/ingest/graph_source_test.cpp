// The Graph source against a loopback stand-in for Microsoft Graph and the
// identity platform: the delta walks and their cursor, throttling, the
// token renewal, the links it refuses to follow, body reads, and a whole
// mail pass into a temp index.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ingest/graph/page.h"
#include "ingest/graph/sentences.h"
#include "ingest/graph/source.h"
#include "ingest/oauth_ms/endpoints.h"
#include "ingest/pass.h"
#include "store/mail/accounts.h"
#include "store/mail/skipped.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "support/endless_body.h"
#include "support/fake_graph.h"
#include "support/temp_home.h"

namespace ovel::ingest {
namespace {

using namespace std::chrono_literals;
using testkit::CannedReply;
using testkit::FakeGraph;

text::Json mail(const std::string& id, const std::string& from = "bo@partner.example", bool html = false) {
  return {{"id", id},
          {"conversationId", "conv-" + id},
          {"subject", "Subject " + id},
          {"from", {{"emailAddress", {{"address", from}, {"name", "Bo"}}}}},
          {"toRecipients", {{{"emailAddress", {{"address", "me@contoso.example"}}}}}},
          {"receivedDateTime", "2026-02-02T10:00:00Z"},
          {"body", {{"contentType", html ? "html" : "text"}, {"content", html ? "<html><body><p>Hi " + id + "</p></body></html>" : "Hi " + id}}}};
}

std::vector<std::string> ids(const Listing& l) {
  std::vector<std::string> out;
  for (const auto& m : l.messages) out.push_back(m.id);
  return out;
}

// Member order matters here: graph_ must exist before here_ reads its base URL, and since
// destruction runs in reverse, the endpoint override ends before the server it names goes away.
class GraphSourceTest : public ::testing::Test {
 protected:
  GraphSourceTest() { env_.set("OVEL_MS_CLIENT_ID", graph_.options().client_id); }

  GraphSource source() {
    auto [access, refresh] = graph_.issue_tokens();
    GraphTestSeams seams;
    // Records the pause and returns at once, so a test can check a 30 second wait without spending
    // it. Returning true lets the source carry on with its retry.
    seams.sleep = [this](std::chrono::seconds d, std::stop_token) {
      slept_.push_back(d);
      return true;
    };
    return GraphSource("acct", "me@contoso.example", {access, refresh, "2026-01-01T00:00:00.000Z"}, std::move(seams));
  }
  std::string link(const std::string& folder, const std::string& query) {
    return graph_.base_url() + FakeGraph::delta_path(folder) + query;
  }
  // The link a folder's walk begins with when none is stored. A cursor also carries it for a
  // folder the listing never got to, so that folder loses nothing.
  std::string start(graph::Folder f) { return graph::delta_start(graph_.base_url(), f); }
  // Compares the path without its query, so every page of one folder's walk counts, whichever skip
  // or delta token it was asked with.
  std::size_t requests_to(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : graph_.graph_requests()) n += r.path == path;
    return n;
  }
  static CannedReply page(const text::Json& body) { return {.status = 200, .body = text::dump_json(body), .content_type = "application/json"}; }

  testkit::EnvGuard env_;
  // One message per page makes page counts, message counts and request counts equal, which the
  // paging arithmetic in the tests relies on.
  FakeGraph graph_{FakeGraph::Options{.page_size = 1}};
  oauth_ms::ScopedEndpoints here_{{graph_.base_url(), graph_.base_url()}};
  std::vector<std::chrono::seconds> slept_;
};

TEST_F(GraphSourceTest, AFirstWalkStopsAtFortyPagesAndTheNextResumes) {
  // 45 is five more than one listing's forty pages, so the first call must end in the middle of
  // Inbox and the second has both a remainder and Sent Items to read.
  for (int i = 0; i < 45; ++i) graph_.add("inbox", mail(fmt::format("in{}", i)));
  graph_.add("sentitems", mail("out0", "me@contoso.example"));
  auto src = source();

  auto first = src.list_new(std::nullopt, {});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->messages.size(), 40u);
  EXPECT_EQ(graph_.graph_requests().size(), 40u);
  // Inbox used up the page allowance, so Sent Items was not asked; its entry in the cursor below
  // is still the starting link.
  EXPECT_EQ(requests_to(FakeGraph::delta_path("sentitems")), 0u);
  EXPECT_EQ(first->cursor, text::dump_json({{"inbox", link("inbox", "?$skiptoken=1-40")},
                                            {"sentitems", start(graph::Folder::sentitems)}}));
  EXPECT_EQ(first->inline_bodies.size(), 40u);
  EXPECT_TRUE(first->recovered.empty());

  auto second = src.list_new(first->cursor, {});
  ASSERT_TRUE(second) << second.error();
  // Five remaining Inbox pages and one of Sent Items fit in a single listing. Both folders then
  // end on a delta link instead of a skip link, which marks their walks as complete.
  EXPECT_EQ(ids(*second), (std::vector<std::string>{"graph:acct:in40", "graph:acct:in41", "graph:acct:in42",
                                                     "graph:acct:in43", "graph:acct:in44", "graph:acct:out0"}));
  EXPECT_EQ(second->messages.back().direction, "outbound");
  EXPECT_EQ(second->cursor, text::dump_json({{"inbox", link("inbox", "?$deltatoken=1-45")},
                                             {"sentitems", link("sentitems", "?$deltatoken=1-1")}}));

  // From the delta links only what changed since: one new message, one removal.
  graph_.add("inbox", mail("in45"));
  graph_.remove("inbox", "in0");
  auto third = src.list_new(second->cursor, {});
  ASSERT_TRUE(third) << third.error();
  // The removal of in0 is part of the delta too, but it yields no listed message.
  EXPECT_EQ(ids(*third), std::vector<std::string>{"graph:acct:in45"});
}

// Pages of large messages: a listing stops after the page that takes the
// bytes it has read past its budget, keeping the link of the next page, so
// that the next listing goes on from there. Sent Items shares what is left
// after Inbox, and is not asked at all when Inbox spent it.
TEST_F(GraphSourceTest, AListingStopsAfterThePageThatPassesItsBytesAndTheNextResumes) {
  // Two pages come to 4/5 of the budget and the third to 6/5, so a listing stops after three. The
  // fifth left over after two pages leaves room for the JSON around each body.
  const std::string large(graph::kListingBytes * 2 / 5, 'x');  // a page of one: three pass the budget
  auto big = [&](const std::string& id, const std::string& from) {
    text::Json m = mail(id, from);
    m["body"]["content"] = large;
    return m;
  };
  for (int i = 0; i < 8; ++i) graph_.add("inbox", big(fmt::format("in{}", i), "bo@partner.example"));
  for (int i = 0; i < 4; ++i) graph_.add("sentitems", big(fmt::format("out{}", i), "me@contoso.example"));
  auto src = source();

  std::vector<std::string> listed;
  std::optional<std::string> cursor;
  std::vector<std::size_t> sizes;
  std::vector<std::string> cursors;
  // Each round passes in the cursor of the one before, as successive passes would. The byte count
  // starts afresh with each listing; only the links carry over.
  for (int n = 0; n < 4; ++n) {
    auto got = src.list_new(cursor, {});
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->inline_bodies.size(), got->messages.size());
    for (const auto& body : got->inline_bodies) EXPECT_EQ(body.body.text.value_or("").size(), large.size());
    const auto these = ids(*got);
    listed.insert(listed.end(), these.begin(), these.end());
    sizes.push_back(these.size());
    cursors.push_back(got->cursor);
    cursor = got->cursor;
    if (n == 0) {
      EXPECT_EQ(requests_to(FakeGraph::delta_path("sentitems")), 0u);
    }
  }
  // Twelve messages in four listings: in0 to in2, in3 to in5, then in6 and in7 with out0, then
  // out1 to out3. The third shows the shared budget, as two Inbox pages leave room for just one of
  // Sent Items.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{3, 3, 3, 3}));
  EXPECT_EQ(cursors,
            (std::vector<std::string>{text::dump_json({{"inbox", link("inbox", "?$skiptoken=1-3")},
                                                       {"sentitems", start(graph::Folder::sentitems)}}),
                                      text::dump_json({{"inbox", link("inbox", "?$skiptoken=1-6")},
                                                       {"sentitems", start(graph::Folder::sentitems)}}),
                                      text::dump_json({{"inbox", link("inbox", "?$deltatoken=1-8")},
                                                       {"sentitems", link("sentitems", "?$skiptoken=1-1")}}),
                                      text::dump_json({{"inbox", link("inbox", "?$deltatoken=1-8")},
                                                       {"sentitems", link("sentitems", "?$deltatoken=1-4")}})}));
  std::vector<std::string> want;
  for (int i = 0; i < 8; ++i) want.push_back(fmt::format("graph:acct:in{}", i));
  for (int i = 0; i < 4; ++i) want.push_back(fmt::format("graph:acct:out{}", i));
  // Order and content together show that stopping early neither skipped a message nor listed one
  // twice.
  EXPECT_EQ(listed, want);
  // Each page was asked for once, and the last listing's Inbox only for
  // what changed since its delta link.
  EXPECT_EQ(graph_.graph_requests().size(), 8u + 1u + 4u);
}

TEST_F(GraphSourceTest, PageLinksAndEmptyPages) {
  const std::string in = FakeGraph::delta_path("inbox");
  graph_.script("GET", in,
                {page({{"@odata.nextLink", link("inbox", "?$skiptoken=p2")}}),  // no "value": counts, lists nothing
                 page({{"value", {mail("a")}},
                       {"@odata.nextLink", link("inbox", "?$skiptoken=never")},
                       {"@odata.deltaLink", link("inbox", "?$deltatoken=d1")}})});
  auto got = source().list_new(R"({})", {});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(ids(*got), std::vector<std::string>{"graph:acct:a"});
  EXPECT_EQ(requests_to(in), 2u);
  EXPECT_EQ(requests_to(FakeGraph::delta_path("sentitems")), 1u);
  EXPECT_EQ(got->cursor, text::dump_json({{"inbox", link("inbox", "?$deltatoken=d1")},
                                          {"sentitems", link("sentitems", "?$deltatoken=1-0")}}));
}

TEST_F(GraphSourceTest, AnExpiredStoredLinkRestartsTheWalkOnce) {
  const std::string in = FakeGraph::delta_path("inbox");
  graph_.add("inbox", mail("fresh"));
  // Only Inbox has a stored link, so a 410 on it can be told apart from Sent Items, which starts
  // from the beginning anyway.
  const std::string stored = text::dump_json({{"inbox", link("inbox", "?$deltatoken=0-7")}});
  const CannedReply gone{.status = 410, .body = ""};

  // The stored link gives a page, then Graph expires its sync state.
  graph_.script("GET", in, {page({{"value", {mail("before")}}, {"@odata.nextLink", link("inbox", "?$skiptoken=0-8")}}), gone});
  auto restarted = source().list_new(stored, {});
  ASSERT_TRUE(restarted) << restarted.error();
  EXPECT_EQ(ids(*restarted), (std::vector<std::string>{"graph:acct:before", "graph:acct:fresh"}));
  EXPECT_EQ(restarted->recovered, std::vector<std::string>{
                                      "restarted the Inbox sync from the beginning (Microsoft had expired its sync token)"});

  // A second 410 in the same walk.
  graph_.script("GET", in, {gone, gone});
  auto twice = source().list_new(stored, {});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(),
            "Microsoft Graph refused the request (410 Gone), without saying why. \u2014 and this pass had already "
            "restarted the Inbox sync from the beginning.");

  // A walk from scratch has no restart to make.
  graph_.script("GET", in, {gone});
  auto scratch = source().list_new(std::nullopt, {});
  ASSERT_FALSE(scratch);
  EXPECT_EQ(scratch.error(), "Microsoft Graph refused the request (410 Gone), without saying why.");

  // The fake's own expiry of every link given so far, end to end.
  auto first = source().list_new(std::nullopt, {});
  ASSERT_TRUE(first);
  graph_.expire_links();
  auto after = source().list_new(first->cursor, {});
  ASSERT_TRUE(after) << after.error();
  // Both folders had a stored link, and each restarts on its own account, so there are two
  // recovery notes.
  EXPECT_EQ(after->recovered.size(), 2u);
}

TEST_F(GraphSourceTest, ThrottlingIsWaitedOutTwiceAtMost) {
  const std::string in = FakeGraph::delta_path("inbox");
  // Builds a 429, with a Retry-After header only when a value is given, so that the missing header
  // can be tested as well.
  auto busy = [](std::optional<std::string> after) {
    CannedReply r{.status = 429, .body = "slow down"};
    if (after) r.headers.emplace_back("Retry-After", *after);
    return r;
  };
  graph_.script("GET", in, {busy("30"), busy(std::nullopt)});
  auto waited = source().list_new(std::nullopt, {});
  ASSERT_TRUE(waited) << waited.error();
  // 30 seconds is the longest pause accepted, and a reply without Retry-After is waited out for 5.
  // The third request finds the script empty and succeeds.
  EXPECT_EQ(slept_, (std::vector<std::chrono::seconds>{30s, 5s}));

  slept_.clear();
  // One second over the limit: the listing fails at once, without pausing first, as the empty
  // slept_ shows.
  graph_.script("GET", in, {busy("31")});
  auto too_long = source().list_new(std::nullopt, {});
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(),
            "Microsoft Graph is throttling this mailbox and asked for 31 seconds, longer than one pass will wait; the "
            "next pass retries.");
  EXPECT_TRUE(slept_.empty());

  // Retry-After may also be an HTTP date; that form is not turned into a wait but gets the same 5
  // seconds as a missing header. After the second pause a third 429 ends the listing.
  graph_.script("GET", in, {busy("Wed, 21 Oct 2026 07:28:00 GMT"), busy("1"), busy("1")});
  auto still = source().list_new(std::nullopt, {});
  ASSERT_FALSE(still);
  EXPECT_EQ(still.error(),
            "Microsoft Graph is still throttling this mailbox after 2 pauses; this pass stops here and the next one "
            "retries.");
  EXPECT_EQ(slept_, (std::vector<std::chrono::seconds>{5s, 1s}));
}

TEST_F(GraphSourceTest, A401RenewsTheTokensOncePerRequest) {
  graph_.add("inbox", mail("a"));
  auto src = source();
  // Copied before the listing, because a renewal changes the tokens held inside the source.
  const oauth_ms::MsTokens before = src.tokens();
  graph_.expire_access_tokens();
  // Makes the token reply come without a refresh token. The source must then keep the one it has,
  // or it could not renew again later.
  graph_.set_token_answer({{"refresh_token", nullptr}});

  auto got = src.list_new(std::nullopt, {});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(ids(*got), std::vector<std::string>{"graph:acct:a"});
  EXPECT_NE(src.tokens().access_token, before.access_token);
  EXPECT_EQ(src.tokens().refresh_token, before.refresh_token) << "no new refresh token: the old one stays";
  // One renewal serves the whole listing: the repeated Inbox request and the Sent Items request
  // after it both use the new access token.
  ASSERT_EQ(graph_.token_forms().size(), 1u);
  EXPECT_EQ(graph_.token_forms()[0].at(1), (std::pair<std::string, std::string>{"refresh_token", before.refresh_token}));

  const CannedReply unauthorised{.status = 401, .body = "{}"};
  // The first 401 leads to a renewal and a repeat of the request; the second meets that repeat and
  // is final, so a server that keeps answering 401 cannot cause an endless loop.
  graph_.script("GET", FakeGraph::delta_path("inbox"), {unauthorised, unauthorised});
  auto refused = src.list_new(std::nullopt, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Microsoft Graph refused this request even after a fresh sign-in token.");

  // Here the renewal itself is refused, so the request is not repeated and the error is the
  // sign-in's, not that of the Graph request. One scripted 401 is therefore enough.
  graph_.script("POST", "/common/oauth2/v2.0/token", {{.status = 400, .body = ""}});
  graph_.script("GET", FakeGraph::delta_path("inbox"), {unauthorised});
  auto no_renewal = src.list_new(std::nullopt, {});
  ASSERT_FALSE(no_renewal);
  EXPECT_EQ(no_renewal.error(), "Microsoft refused the sign-in (400 Bad Request), without saying why.");
}

TEST_F(GraphSourceTest, CursorsThatDoNotReadOrLeadElsewhere) {
  auto src = source();
  auto not_json = src.list_new("inbox=1", {});
  ASSERT_FALSE(not_json);
  EXPECT_TRUE(not_json.error().starts_with("could not read the stored Graph cursor: ")) << not_json.error();

  const std::string elsewhere = "could not reach Microsoft Graph: the link to the next page does not lead to Microsoft Graph";
  // A second server offering the same path as the real delta walk, so the links below differ from
  // good ones only in where they lead.
  testkit::HttpFake other;
  auto stored_away = src.list_new(text::dump_json({{"inbox", other.url("/v1.0/me/mailFolders/inbox/messages/delta")}}), {});
  ASSERT_FALSE(stored_away);
  EXPECT_EQ(stored_away.error(), elsewhere);
  EXPECT_EQ(src.list_new(R"({"inbox":"not a link"})", {}).error(), elsewhere);

  // The same rule for a link that arrives in a page. The whole listing fails, although the page
  // itself held a readable message.
  graph_.script("GET", FakeGraph::delta_path("inbox"),
                {page({{"value", {mail("a")}}, {"@odata.nextLink", other.url("/v1.0/me/mailFolders/inbox/messages/delta?$skiptoken=x")}})});
  auto forged = src.list_new(std::nullopt, {});
  ASSERT_FALSE(forged);
  EXPECT_EQ(forged.error(), elsewhere);
  // The link was turned down before any connection was made, so the access token was never sent to
  // the other server.
  EXPECT_EQ(other.request_count(), 0u);
  EXPECT_TRUE(graph_.token_forms().empty());
}

TEST_F(GraphSourceTest, BodiesOnDemand) {
  // The id contains a slash and a question mark, which would change the request's path and start a
  // query if they went into the URL unescaped.
  graph_.add("inbox", mail("a/b?c", "bo@partner.example", /*html=*/true));
  auto src = source();

  // The id must carry both the graph prefix and this account's name. Another account or another
  // kind of source is refused before a request is made.
  auto foreign = src.fetch_body("graph:other:a", {});
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), "'graph:other:a' is not a Graph id for this account");
  EXPECT_FALSE(src.fetch_body("imap:acct:INBOX:1:2", {}));
  EXPECT_TRUE(graph_.graph_requests().empty());

  auto got = src.fetch_body("graph:acct:a/b?c", {});
  ASSERT_TRUE(got) << got.error();
  ASSERT_TRUE(*got);
  EXPECT_EQ((*got)->html, "<html><body><p>Hi a/b?c</p></body></html>");
  EXPECT_EQ((*got)->text, "Hi a/b?c");
  EXPECT_EQ((*got)->to, std::vector<std::string>{"me@contoso.example"});
  EXPECT_EQ(graph_.graph_requests().back().target, "/v1.0/me/messages/a%2Fb%3Fc?$select=body,toRecipients,ccRecipients");

  // A message that no longer exists is a success with an empty value, not an error, so a caller
  // has to check both layers before using the body.
  auto gone = src.fetch_body("graph:acct:missing", {});
  ASSERT_TRUE(gone) << gone.error();
  EXPECT_FALSE(*gone);

  // Unlike a missing message, one that is found but has no body is an error, so it cannot pass for
  // an empty text.
  graph_.add("inbox", {{"id", "bare"}});
  auto bodiless = src.fetch_body("graph:acct:bare", {});
  ASSERT_FALSE(bodiless);
  EXPECT_EQ(bodiless.error(), "Microsoft Graph's reply for 'graph:acct:bare' carried no body");

  graph_.script("GET", "/v1.0/me/messages/bare", {{.status = 500, .body = "boom"}});
  EXPECT_EQ(src.fetch_body("graph:acct:bare", {}).error(),
            "Microsoft Graph refused the request (500 Internal Server Error): boom");

  // Neither refresh call has anything to report for Graph: both succeed with an empty answer and
  // send no request, not even for a token.
  const std::size_t before = graph_.http().request_count();
  EXPECT_FALSE(src.refresh_flags("{}", std::nullopt, {}).value());
  EXPECT_FALSE(src.refresh_list_marks("{}", "saved", {}).value());
  EXPECT_EQ(graph_.http().request_count(), before);
}

// A page, a message or a refusal that never ends: the page and the message
// stop at the page's cap with a sentence, the refusal is quoted from what
// its own cap took; none is read further.
TEST_F(GraphSourceTest, AnAnswerThatNeverEndsIsReadToItsCap) {
  const std::string too_long = "Microsoft Graph's reply went past 32 MiB without ending, so Ovel stopped reading it.";
  const std::string refused =
      "Microsoft Graph refused the request (500 Internal Server Error): throttled: " + std::string(300 - 11, 'x');
  struct Case {
    int status;
    bool listing;  // the delta walk, or one message's body
    std::string sentence;
    // How much the source may read, in bytes: 32u << 20 is 33554432, the 32 MiB of the sentence.
    // The refusals use 0, so whatever they read must fit in the allowance for data in flight.
    std::uint64_t cap;
  } cases[] = {
      {200, true, too_long, 32u << 20},
      {200, false, too_long, 32u << 20},
      {500, true, refused, 0},
      {500, false, refused, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.status, c.listing ? "listing" : "body"));
    // The successful reply opens a JSON string that is never closed, so there is no point at which
    // a reader could take the document as complete.
    testkit::EndlessBody endless({.status = c.status, .opening = c.status == 200 ? R"({"value":[{"id":")" : "throttled: "});
    graph_.http().route("GET", c.listing ? FakeGraph::delta_path("inbox") : std::string("/v1.0/me/messages/m1"),
                        endless.handler(graph_.http()));
    auto src = source();
    const auto error_of = [](const auto& got) { return got ? std::string("(no failure)") : got.error(); };
    const std::string error =
        c.listing ? error_of(src.list_new(std::nullopt, {})) : error_of(src.fetch_body("graph:acct:m1", {}));
    // Stops here on an oversized error, so that the comparison below never prints megabytes into
    // the test log.
    ASSERT_LT(error.size(), 1000u);
    EXPECT_EQ(error, c.sentence);
    // Waits until the source has dropped the connection. Only then has the server stopped sending,
    // so the byte count read next is final.
    EXPECT_TRUE(endless.wait_gone(10s));
    EXPECT_LT(endless.bytes_sent(), c.cap + testkit::kInFlight);
  }
}

TEST_F(GraphSourceTest, APassStoresTheListedBodiesWithoutAskingForThem) {
  graph_.add("inbox", mail("a", "bo@partner.example", /*html=*/true));
  graph_.add("inbox", mail("b"));
  graph_.add("sentitems", mail("c", "me@contoso.example"));
  testkit::TempDir dir;
  auto store = store::Store::open(dir.path() / "index.sqlite3");
  ASSERT_TRUE(store) << store.error();
  const store::MailAccount account{.id = "acct", .provider = "graph", .address = "me@contoso.example",
                                   .auth_ref = "mail.acct", .created_at = "2026-01-01T00:00:00.000Z"};
  ASSERT_TRUE(store::add_mail_account(*store, account));
  auto src = source();

  auto report = pass(*store, account, src, {}, {});
  ASSERT_TRUE(report) << report.error();
  // Requests for single messages would have this prefix. None may appear, since the delta pages
  // already carried the bodies.
  for (const auto& r : graph_.graph_requests()) EXPECT_FALSE(r.path.starts_with("/v1.0/me/messages/")) << r.target;

  // Reads through a connection of its own, so it sees what the pass wrote to the database file and
  // not state held by the store object.
  auto conn = store::Conn::open((dir.path() / "index.sqlite3").string());
  ASSERT_TRUE(conn);
  auto rows = conn->scalar<std::string>(
      "SELECT group_concat(id || '|' || direction || '|' || coalesce(body, '<none>'), ' ; ') FROM "
      "(SELECT * FROM messages ORDER BY id)");
  ASSERT_TRUE(rows) << rows.error();
  // Message a was sent as HTML only, yet its stored body is the plain text taken from it.
  EXPECT_EQ(rows->value_or(""), "graph:acct:a|in|Hi a ; graph:acct:b|in|Hi b ; graph:acct:c|out|Hi c");
  auto again = store::list_mail_accounts(*store);
  ASSERT_TRUE(again);
  // The pass also saved the cursor with the account, after two Inbox messages and one in Sent
  // Items, so the next pass asks only for changes.
  EXPECT_EQ(again->at(0).cursor, text::dump_json({{"inbox", link("inbox", "?$deltatoken=1-2")},
                                                       {"sentitems", link("sentitems", "?$deltatoken=1-1")}}));
}

// A mail pass of the account "acct" over a stand-in whose delta pages carry
// no bodies, so that every text is asked for alone.
class GraphQueueTest : public GraphSourceTest {
 protected:
  // Throws where a test would assert, because GoogleTest's ASSERT macros return from the function
  // and cannot be used in a constructor. The helpers below that return values throw for the same
  // reason.
  GraphQueueTest() {
    auto opened = store::Store::open(dir_.path() / "index.sqlite3");
    if (!opened) throw std::runtime_error(opened.error());
    store_.emplace(std::move(*opened));
    if (!store::add_mail_account(*store_, account_)) throw std::runtime_error("no account");
  }
  // `n` messages in Inbox, m1 the oldest.
  void messages(int n) {
    for (int i = 1; i <= n; ++i) {
      text::Json m = mail(fmt::format("m{}", i));
      // The number becomes the minute, so a higher number is a newer message. It has to stay below
      // 60 to give a valid time.
      m["receivedDateTime"] = fmt::format("2026-02-02T10:{:02}:00Z", i);
      bodiless_.add("inbox", m);
    }
  }
  SyncReport pass_or_throw() {
    auto [access, refresh] = bodiless_.issue_tokens();
    GraphSource src("acct", "me@contoso.example", {access, refresh, "2026-01-01T00:00:00.000Z"});
    // Reads the account back from the store instead of using account_, because the previous pass
    // saved its cursor there. With account_ every pass would walk both folders from the beginning.
    auto accounts = store::list_mail_accounts(*store_);
    if (!accounts) throw std::runtime_error(accounts.error());
    auto report = pass(*store_, accounts->front(), src, {}, {});
    if (!report) throw std::runtime_error(report.error());
    return *report;
  }
  std::map<std::string, std::uint32_t> tries() {
    std::map<std::string, std::uint32_t> out;
    auto f = store::failed_bodies(*store_, "acct");
    EXPECT_TRUE(f) << f.error();
    if (f)
      for (const auto& [id, failure] : *f) out[id] = failure.tries;
    return out;
  }
  std::vector<store::SkippedMessage> left_out() { return store::skipped_messages(*store_, "acct").value(); }
  // Every request for message `id` answered so, `times` times.
  void refuse(const std::string& id, CannedReply reply, int times) {
    bodiless_.script("GET", "/v1.0/me/messages/" + id, std::vector<CannedReply>(static_cast<std::size_t>(times), reply));
  }
  std::vector<std::string> bodies_asked() {
    std::vector<std::string> out;
    for (const auto& r : bodiless_.graph_requests())
      if (r.path.starts_with("/v1.0/me/messages/")) out.push_back(r.path.substr(18));
    return out;
  }

  FakeGraph bodiless_{FakeGraph::Options{.page_size = 10, .pages_without_bodies = true}};
  // Base members are built first, so this override comes after here_ and is the one in force;
  // requests go to bodiless_ and graph_ stays idle.
  oauth_ms::ScopedEndpoints bodiless_here_{{bodiless_.base_url(), bodiless_.base_url()}};
  testkit::TempDir dir_;
  std::optional<store::Store> store_;
  store::MailAccount account_{.id = "acct", .provider = "graph", .address = "me@contoso.example",
                              .auth_ref = "mail.acct", .created_at = "2026-01-01T00:00:00.000Z"};
};

// Graph bodies follow the queue rules of every mail read: the three newest
// refused for that record cost only themselves (the others come in the
// same pass), are counted once Graph has shown it sends texts, and are
// given up after three passes and listed, not asked for in the fourth.
TEST_F(GraphQueueTest, ATextGraphRefusesForItsRecordCostsOnlyItself) {
  // The base constructor set the client id of graph_. The passes here talk to bodiless_, so its id
  // has to replace that one before the first pass.
  env_.set("OVEL_MS_CLIENT_ID", bodiless_.options().client_id);
  messages(5);
  const CannedReply refused{.status = 400,
                            .body = R"({"error":{"code":"ErrorInvalidRequest","message":"bad item"}})",
                            .content_type = "application/json"};
  // Three refusals each, one for every pass up to the limit. In a fourth pass the text would be
  // available, so only the decision to give up keeps these messages from being asked for.
  for (const char* id : {"m5", "m4", "m3"}) refuse(id, refused, 3);

  const SyncReport first = pass_or_throw();
  EXPECT_EQ(first.bodies_fetched, 2u) << "the older ones came in the same pass";
  EXPECT_EQ(tries(), (std::map<std::string, std::uint32_t>{
                         {"graph:acct:m3", 1}, {"graph:acct:m4", 1}, {"graph:acct:m5", 1}}));
  pass_or_throw();
  const SyncReport third = pass_or_throw();
  EXPECT_EQ(third.skipped, 3u);
  const auto listed = left_out();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_TRUE(listed[0].reason.starts_with("its text could not be fetched in 3 tries")) << listed[0].reason;
  // Marks where the fourth pass begins in the request log, so that the three earlier requests for
  // each refused message are not counted against it.
  const std::size_t asked = bodies_asked().size();
  pass_or_throw();
  for (std::size_t i = asked; i < bodies_asked().size(); ++i)
    EXPECT_FALSE(bodies_asked()[i] == "m5" || bodies_asked()[i] == "m4" || bodies_asked()[i] == "m3");
}

// A Graph that fails every text itself (a gateway's 502, a 500 without its
// error object, a 504) costs no message anything, pass after pass.
TEST_F(GraphQueueTest, AGraphFailingEveryTextCostsNoMessageAnything) {
  env_.set("OVEL_MS_CLIENT_ID", bodiless_.options().client_id);
  messages(4);
  for (int pass = 0; pass < 3; ++pass) {
    const CannedReply replies[] = {{.status = 502, .body = "<html>Bad Gateway</html>"},
                                   {.status = 500, .body = "oops"},
                                   {.status = 504, .body = ""}};
    // Shifts the replies by one each pass, so every message meets all three kinds of failure. m1,
    // for example, gets index 1, 2, then 0: the 500, the 504, then the 502.
    for (int i = 1; i <= 4; ++i) refuse(fmt::format("m{}", i), replies[(pass + i) % 3], 1);
    const SyncReport report = pass_or_throw();
    EXPECT_EQ(report.bodies_fetched, 0u);
  }
  // Three passes are as many as it takes to give up a message that is refused for itself, so an
  // empty list shows that these failures were not counted at all.
  EXPECT_TRUE(tries().empty());
  EXPECT_TRUE(left_out().empty());
}

// A listed message the index cannot file is named among those left out,
// with why, and counted once.
TEST_F(GraphQueueTest, AMessageWithoutSenderOrReadableTimeIsLeftOutWithWhy) {
  env_.set("OVEL_MS_CLIENT_ID", bodiless_.options().client_id);
  messages(1);
  text::Json nameless = mail("nameless");
  nameless.erase("from");
  bodiless_.add("inbox", nameless);
  text::Json undated = mail("undated");
  undated["receivedDateTime"] = "the day before yesterday";
  bodiless_.add("sentitems", undated);
  text::Json timeless = mail("timeless");
  timeless.erase("receivedDateTime");
  bodiless_.add("inbox", timeless);

  const SyncReport first = pass_or_throw();
  EXPECT_EQ(first.inserted, 1u);
  EXPECT_EQ(first.skipped, 3u);
  std::vector<std::string> listed;
  for (const auto& m : left_out()) listed.push_back(m.id + " in " + m.folder.value_or("?") + ": " + m.reason);
  // Sorted so that the comparison does not depend on the order in which the store returns its
  // rows.
  std::ranges::sort(listed);
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "graph:acct:nameless in Inbox: Microsoft Graph gave no sender address for it",
                        "graph:acct:timeless in Inbox: Microsoft Graph gave no received time for it",
                        "graph:acct:undated in Sent Items: Microsoft Graph gave a received time that does not "
                        "read: 'the day before yesterday'"}));
  // The left-out messages are not listed or counted a second time, since the saved cursor is
  // already past them.
  EXPECT_EQ(pass_or_throw().skipped, 0u);
}

}  // namespace
}  // namespace ovel::ingest
