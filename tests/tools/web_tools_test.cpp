// The web tools: search_web on both roads (the search API's stand-in, the
// Claude tool's stand-in), and fetch_url's address test, its pinned
// connection to a loopback page server, its answers and its text.
#include "tools/web_tools.h"

#include <atomic>
#include <chrono>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "model/cli/locate.h"
#include "support/script_tool.h"
#include "support/temp_home.h"
#include "websearch/search_fake.h"

namespace ovel::tools {
namespace {

using namespace std::chrono_literals;
using testkit::CannedReply;
using text::Json;

// ---- search_web ----

class SearchWeb : public testkit::SearchApiTest {
 protected:
  // The Claude script lies outside home_.bin() and is found only through the override, which the
  // destructor clears for the tests that follow.
  SearchWeb() {
    home_.isolate_path();
    set_claude_override(claude_.path().string());
  }
  ~SearchWeb() override { set_claude_override(std::nullopt); }

  // Must come before claude_, whose initializer takes its folder from home_.root().
  testkit::TempHome home_;
  testkit::ScriptTool claude_{home_.root() / "tools", "claude"};
  testkit::EnvGuard env_;
};

TEST_F(SearchWeb, ABlankQuerySendsAndStartsNothing) {
  // The round without a key has to come first, because a stored key stays for the rest of the
  // test. The two counts after the loop cover both roads: no request to the API and no start of
  // the tool.
  for (bool keyed : {false, true}) {
    if (keyed) store_key("k");
    EXPECT_EQ(search_web(Json{{"query", "  "}}), Outcome::err("search_web needs a query"));
  }
  EXPECT_EQ(fake_.request_count(), 0u);
  EXPECT_EQ(claude_.run_count(), 0u);
}

TEST_F(SearchWeb, WithAKeyTheHitsAreRenderedAndCited) {
  store_key("k");
  // The first hit has a blank title and the second no description. A blank title is rendered as
  // empty, but the citation needs a label and falls back to the URL.
  answer(R"({"web":{"results":[{"title":" ","url":"https://a.example/","description":"A"},
                              {"title":"B","url":"https://b.example/"}]}})");
  const Outcome o = search_web(Json{{"query", " mail "}});
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.summary, "searched the web for \u201cmail\u201d \u2014 2 results");
  EXPECT_EQ(o.text, websearch::render("mail", {{"", "https://a.example/", "A"}, {"B", "https://b.example/", ""}}));
  EXPECT_EQ(o.sources, (std::vector<Source>{{"web", "https://a.example/", "https://a.example/", std::nullopt},
                                            {"web", "https://b.example/", "B", std::nullopt}}));
  answer(R"({"web":{"results":[{"title":"B","url":"https://b.example/"}]}})");
  EXPECT_EQ(search_web(Json{{"query", "mail"}}).summary, "searched the web for \u201cmail\u201d \u2014 1 result");
  // A failure of the search API is reported as it is. The run count below shows that the Claude
  // tool isn't tried in its place.
  answer("{}", 429);
  EXPECT_EQ(search_web(Json{{"query", "mail"}}), Outcome::err("the search provider is rate-limiting this key"));
  EXPECT_EQ(claude_.run_count(), 0u);
}

TEST_F(SearchWeb, WithoutAKeyTheClaudeToolSearches) {
  const auto tmp = home_.root() / "tmp";
  std::filesystem::create_directories(tmp);
  // Gives the child a known temporary directory, so that its working directory can be checked
  // below.
  env_.set("TMPDIR", tmp.string());
  claude_.set_body("printf '  Ovel is a mail assistant.\\nhttps://ovel.example\\n'");
  const Outcome o = search_web(Json{{"query", " what is ovel "}});
  // Query and answer are both trimmed: the two leading spaces and the last line break of the
  // output are gone, the line break inside it stays.
  EXPECT_EQ(o, Outcome::done("Ovel is a mail assistant.\nhttps://ovel.example", "searched the web for \u201cwhat is ovel\u201d"));
  const auto run = claude_.last_run();
  // The prompt travels as an argument, which is why stdin is expected to be empty. WebSearch is
  // the one tool allowed, and the shell and file tools are refused by name.
  EXPECT_EQ(run.args(), (std::vector<std::string>{
                            "-p",
                            "Search the web and answer in under 150 words. Cite the sources you used as bare URLs at "
                            "the end. If you cannot find it, say so.\n\nwhat is ovel",
                            "--allowed-tools", "WebSearch", "--disallowed-tools", "Bash", "Read", "Write", "Edit",
                            "Glob", "Grep"}));
  // The child reports its directory with symbolic links resolved, so the expected path has to be
  // resolved too.
  EXPECT_EQ(run.cwd, std::filesystem::canonical(tmp));
  EXPECT_TRUE(run.stdin_bytes.empty());

  // A failing exit with nothing on stderr leaves the reason after the colon empty.
  claude_.set_body("exit 1");
  EXPECT_EQ(search_web(Json{{"query", "q"}}), Outcome::err("the search failed: "));
  // The format prints 300 zeros to stderr, of which the sentence keeps the first 200.
  claude_.set_body("printf '%0300d' 0 >&2; exit 2");
  EXPECT_EQ(search_web(Json{{"query", "q"}}).summary, "the search failed: " + std::string(200, '0'));
  // Exit code 0 with only blanks as output still counts as a failure.
  claude_.set_body("printf '   '");
  EXPECT_EQ(search_web(Json{{"query", "q"}}), Outcome::err("the search returned nothing"));
  set_claude_override((home_.root() / "missing").string());
  const Outcome missing = search_web(Json{{"query", "q"}});
  // Only the start is compared, since the rest is the reason for the failed start.
  EXPECT_TRUE(missing.summary.starts_with("could not start Claude CLI: ")) << missing.summary;
}

TEST_F(SearchWeb, TheLimitEndsTheWholeGroup) {
  // Shortens the wait to 300 ms for this scope. The sentence checked below names 180s all the
  // same, as its wording doesn't follow the tuned value.
  ScopedTuning short_limit{Tuning{.one_shot = 300ms}};
  const auto pids = home_.root() / "pids";
  // Writes down two process ids, the background sleep first and then the shell itself, and waits.
  // Ending only the shell would leave the sleep running for up to 30 seconds.
  claude_.set_body(fmt::format("/bin/sleep 30 & echo $! > {}; echo $$ >> {}; wait", testkit::shell_quote(pids.string()),
                               testkit::shell_quote(pids.string())));
  EXPECT_EQ(search_web(Json{{"query", "q"}}), Outcome::err("the search did not finish within 180s"));
  std::ifstream in(pids);
  int pid = 0, count = 0;
  while (in >> pid) {
    ++count;
    EXPECT_TRUE(testkit::process_ended(pid)) << pid;
  }
  // With an empty file the loop would check nothing and pass; the count makes sure both processes
  // were looked at.
  EXPECT_EQ(count, 2);
}

// ---- fetch_url ----

TEST(FetchUrl, AddressesOnThisMachineOrAPrivateNetworkAreRefused) {
  // Loopback by name, a private IPv4 address, IPv6 loopback with a port, and a private IPv4
  // address wrapped in IPv6. No resolver or page server is set up, because the refusal comes
  // before any page is asked for.
  for (const char* url : {"http://localhost/", "http://10.1.2.3/x", "http://[::1]:8080/", "https://[::ffff:192.168.0.1]/"}) {
    const Outcome o = fetch_url(Json{{"url", url}});
    EXPECT_FALSE(o.ok) << url;
    EXPECT_TRUE(o.summary.ends_with(" is on this machine or its private network. fetch_url reads public pages only."))
        << o.summary;
  }
  // An IPv6 host keeps its brackets in the sentence.
  EXPECT_EQ(fetch_url(Json{{"url", "http://[::1]/"}}).summary,
            "[::1] is on this machine or its private network. fetch_url reads public pages only.");
  EXPECT_EQ(fetch_url(Json{{"url", " ftp://x "}}), Outcome::err("`ftp` is not a web address. Only http and https."));
  // The sentence quotes the argument as it was given, spaces included. The reason after the colon
  // isn't compared.
  const Outcome bad = fetch_url(Json{{"url", " not a url "}});
  EXPECT_TRUE(bad.summary.starts_with("` not a url ` is not a URL: ")) << bad.summary;
}

TEST(FetchUrl, IsPrivateByTheTable) {
  struct Case {
    const char* address;
    bool is;
  } cases[] = {
      {"0.0.0.0", true},         {"0.0.0.1", false},         {"10.255.0.1", true},       {"100.64.0.0", true},
      {"100.127.255.255", true}, {"100.63.255.255", false},  {"100.128.0.0", false},     {"127.8.8.8", true},
      {"169.254.1.1", true},     {"172.16.0.1", true},       {"172.31.255.255", true},   {"172.32.0.1", false},
      {"192.0.2.9", true},       {"192.168.1.1", true},      {"198.51.100.7", true},     {"203.0.113.1", true},
      {"255.255.255.255", true}, {"224.0.0.1", false},       {"8.8.8.8", false},         {"::", true},
      {"::1", true},             {"::2", false},             {"fc00::1", true},          {"fdff::1", true},
      {"fe80::1", true},         {"febf::1", true},          {"fec0::1", false},         {"ff02::1", false},
      {"2001:db8::1", false},    {"::ffff:10.0.0.1", true},  {"::ffff:8.8.8.8", false},  {"example.com", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_private(c.address), c.is) << c.address;
}

// A page server on loopback standing in for a public host: the resolver
// answers a public address, and the pinned connection goes to the fake.
class FetchPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hosts::set_web_override(hosts::Web{page_.base_url(), page_.base_url(), page_.base_url(), page_.base_url()}));
  }
  // The override is not tied to this object's lifetime, so it has to be taken back by hand or
  // later tests would still be sent to a server that is gone.
  void TearDown() override { ASSERT_TRUE(hosts::set_web_override(std::nullopt)); }

  Outcome fetch(const std::string& path) { return fetch_url(Json{{"url", "http://news.example" + path}}); }
  void serve(const std::string& path, CannedReply reply) { page_.reply("GET", path, std::move(reply)); }

  // The public address gets the made-up name past the address test. A test may put its own
  // ScopedResolver over this one for its scope.
  ScopedResolver resolver_{[](const std::string&, std::uint16_t) -> Result<std::vector<std::string>> {
    return std::vector<std::string>{"93.184.216.34"};
  }};
  testkit::HttpFake page_;
};

TEST_F(FetchPage, APublicNameIsLookedUpOnceAndThePinnedAddressIsAsked) {
  // A name that answers a public address first and this machine next: the
  // connection goes where the checked answer pointed, without a second lookup.
  std::atomic<int> asked{0};
  ScopedResolver rebinding{[&](const std::string&, std::uint16_t) -> Result<std::vector<std::string>> {
    // asked++ yields the old value, so call one sees 0 and gets the public address, and a second
    // call would get loopback. The count below has to be exactly 1 for the test to mean anything.
    return asked++ == 0 ? std::vector<std::string>{"93.184.216.34"} : std::vector<std::string>{"127.0.0.1"};
  }};
  serve("/a", {.body = "<html><head><TITLE>  The   News </TITLE></head><body><p>Hello</p> world</body></html>",
               .content_type = "text/html"});
  const Outcome o = fetch_url(Json{{"url", " http://news.example/a "}});
  EXPECT_EQ(asked.load(), 1);
  ASSERT_EQ(page_.request_count(), 1u);
  const auto r = page_.last_request().value();
  // The request still names the host from the URL, although the connection went elsewhere.
  EXPECT_EQ(r.host, "news.example");
  EXPECT_EQ(r.header("User-Agent"), "Ovel Desktop");
  // The title's words also open the text, since stripping removes the tags and keeps what stands
  // between them. The source carries the URL without the spaces around it.
  EXPECT_EQ(o, Outcome::done("The News Hello world", "read news.example",
                             {Source{"web", "http://news.example/a", "The News", std::nullopt}}));
}

TEST_F(FetchPage, APageWithoutATitleIsCitedByItsHost) {
  serve("/plain", {.body = "just text"});
  EXPECT_EQ(fetch("/plain"), Outcome::done("just text", "read news.example",
                                           {Source{"web", "http://news.example/plain", "news.example", std::nullopt}}));
}

TEST_F(FetchPage, RedirectsAndRefusalsAreReportedNotFollowed) {
  // A redirect is a successful outcome that tells the reader where to go next; a 404 further down
  // is an error.
  serve("/moved", {.status = 301, .headers = {{"Location", "/x"}}});
  EXPECT_EQ(fetch("/moved"), Outcome::done("news.example redirects to /x. Fetch that URL if you want it.",
                                           "news.example: redirect"));
  // The byte 0x80 alone is not valid UTF-8, so the target is not repeated in the text and a
  // neutral phrase takes its place.
  serve("/odd", {.status = 302, .headers = {{"Location", "/caf\x80"}}});
  EXPECT_EQ(fetch("/odd").text, "news.example redirects to somewhere else. Fetch that URL if you want it.");
  serve("/gone", {.status = 404, .body = "no"});
  EXPECT_EQ(fetch("/gone"), Outcome::err("news.example answered 404 Not Found"));
  // One request for each fetch: /x was never asked for.
  EXPECT_EQ(page_.request_count(), 3u);
}

TEST_F(FetchPage, TheTextIsCappedAndAPageWithNothingReadableFails) {
  // Exactly at the limit, so the text comes back whole and without the note about truncation.
  serve("/6000", {.body = std::string(6000, 'a')});
  EXPECT_EQ(fetch("/6000").text, std::string(6000, 'a'));
  std::string accents;
  // Each é takes two bytes in UTF-8, so this is 6001 characters in 12002 bytes. The expected cut
  // after 12000 bytes is 6000 characters, which shows that the cap counts characters and never
  // splits one.
  for (int i = 0; i < 6001; ++i) accents += "\u00e9";
  serve("/6001", {.body = accents});
  EXPECT_EQ(fetch("/6001").text, accents.substr(0, 12000) + "\u2026\n\n(page truncated)");
  // Script and style contents are dropped with their tags, whatever their case, so no text remains
  // and the fetch fails.
  serve("/empty", {.body = "<script>var a = 1;</script><STYLE>p{}</STYLE>"});
  EXPECT_EQ(fetch("/empty"), Outcome::err("news.example returned nothing readable"));
  // 0xE9 is é in ISO-8859-1. The charset in the content type decides the decoding, and the text
  // comes out as UTF-8.
  serve("/latin", {.body = "caf\xe9", .content_type = "text/plain; charset=ISO-8859-1"});
  EXPECT_EQ(fetch("/latin").text, "caf\u00e9");
  // 11 << 20 is 11534336 bytes, above the 10485760 of 10 MiB. Going over this limit is an error,
  // unlike the 6000 character cap, which shortens the text.
  serve("/big", {.body = std::string((std::size_t{11} << 20), 'x')});
  EXPECT_EQ(fetch("/big"), Outcome::err("could not read news.example: the page is larger than 10 MiB"));
}

TEST(FetchUrl, AResolverFailureIsItsSentence) {
  ScopedResolver failing{[](const std::string&, std::uint16_t) -> Result<std::vector<std::string>> {
    return fail("Name or service not known");
  }};
  EXPECT_EQ(fetch_url(Json{{"url", "https://nowhere.example/"}}),
            Outcome::err("cannot resolve nowhere.example: Name or service not known"));
  // A lookup that succeeds with an empty list has its own sentence, apart from a failed lookup.
  // Each resolver here takes over from the one declared before it.
  ScopedResolver empty{[](const std::string&, std::uint16_t) -> Result<std::vector<std::string>> {
    return std::vector<std::string>{};
  }};
  EXPECT_EQ(fetch_url(Json{{"url", "https://nowhere.example/"}}), Outcome::err("nowhere.example resolved to nothing"));
  // One private address is enough to refuse the host, even when a public one comes first in the
  // list.
  ScopedResolver mixed{[](const std::string&, std::uint16_t) -> Result<std::vector<std::string>> {
    return std::vector<std::string>{"93.184.216.34", "192.168.1.9"};
  }};
  EXPECT_EQ(fetch_url(Json{{"url", "https://both.example/"}}).summary,
            "both.example is on this machine or its private network. fetch_url reads public pages only.");
}

// ---- the markup ----

TEST(Markup, StripMarkup) {
  // A tag runs from `<` to the next `>`, quoted or not: `1 < 2 and 3 > 2` loses everything between
  // the signs and leaves `1 2`, and the title `1>2` ends its tag early and leaves `2' link`.
  // Removed markup leaves a space, so words on either side don't join. Entities stay undecoded, a
  // no-break space counts as white space, and an unclosed script or tag swallows the rest of the
  // page.
  struct Case {
    std::string page, text;
  } cases[] = {
      {"<p>Hello <b>you</b></p>", "Hello you"},
      {"a<SCRIPT>x()</SCRIPT>b", "a b"},
      {"a<script>x</script><script>y</script>b", "a y b"},
      {"a<style>s</style><script>x</script>b", "a x b"},
      {"a<script>x</script><style>s</style>b", "a b"},
      {"a<script>never closed", "a"},
      {"a&amp;b", "a&amp;b"},
      {"1 < 2 and 3 > 2", "1 2"},
      {"x > y", "x y"},
      {"<a title='1>2'>link</a>", "2' link"},
      {"  many \n\t spaces\u00a0here ", "many spaces here"},
      {"<div", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_markup(c.page), c.text) << c.page;
}

TEST(Markup, PageTitle) {
  // The tag matches in any case and with attributes, and the first title wins. A blank title and
  // one without a closing tag both give nullopt, which is what lets fetch_url cite the host
  // instead. A long title is cut: 130 characters become 120.
  struct Case {
    std::string page;
    std::optional<std::string> title;
  } cases[] = {
      {"<html><TITLE lang=en>  A   \n Title </TITLE>", "A Title"},
      {"<title>first</title><title>second</title>", "first"},
      {"<title>  </title>", std::nullopt},
      {"<title>never closed", std::nullopt},
      {"<title", std::nullopt},
      {"no title here", std::nullopt},
      {"<title>" + std::string(130, 'x') + "</title>", std::string(120, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(page_title(c.page), c.title) << c.page;
}

}  // namespace
}  // namespace ovel::tools
