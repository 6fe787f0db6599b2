// IMAP server settings: what the founder types, the saved form, Gmail's host.
#include <gtest/gtest.h>

#include "ingest/imap/sentences.h"
#include "ingest/imap/server.h"

namespace ovel::ingest {
namespace {

// The example host comes from the program's own sentence constants, so a change there carries over
// to the sentences expected below.
const std::string kExample(imap::sentence::kExampleHost);

std::string just_the_name(const std::string& cleaned) {
  return "'" + cleaned + "' should be just the server name, like " + kExample +
         " \u2014 no imaps://, port or path";
}
// The refusal for text with no scheme, port, path or inner space that still breaks a naming rule:
// a label that is too long, empty or edged with a hyphen, a letter outside ASCII, or digits and
// dots that form no IPv4 address.
std::string not_a_name(const std::string& cleaned) {
  return "'" + cleaned + "' is not a server name this app can connect to";
}

// One string holds either outcome, so a case that is refused when JSON was wanted, or the reverse,
// fails with the actual text shown beside the expected one.
struct ParseCase {
  std::string host;
  std::optional<std::uint16_t> port;
  std::optional<std::string> username;
  std::string want;  // the JSON form, or the sentence
};

// Limits are tested from both sides: labels of 63 and 64 characters, names of 253 and 254, and
// ports 0, 1 and 65535. A missing port becomes 993.
TEST(ImapServerParse, CleansOrRefusesWhatWasTyped) {
  const std::string label63(63, 'a'), label64(64, 'a');
  // The rounds give lengths 9, 19, 29 and so on up to 259, and the cut to 254 leaves 25 labels of
  // nine letters and a last one of four. Each label is valid by itself, so only the total length
  // can cause the refusal.
  std::string long_name;  // 254 characters of valid labels
  while (long_name.size() < 254) long_name += (long_name.empty() ? "" : ".") + std::string(9, 'b');
  long_name.resize(254);
  // A final dot would be stripped by the cleaning, as in the first case below, which would bring
  // the name down to 253 characters and make it acceptable.
  if (long_name.back() == '.') long_name.back() = 'c';
  std::string max_name = long_name.substr(0, 253);

  // Cleaning treats the parts differently: the host loses outer blanks (a no-break space included)
  // and trailing dots and is lowercased, while the username is trimmed but keeps its capitals. A
  // blank username is the same as none and does not appear in the JSON.
  const ParseCase cases[] = {
      {"  Mail.Example.ORG.. ", std::nullopt, std::nullopt, R"({"host":"mail.example.org","port":993})"},
      {"...", std::nullopt, std::nullopt, "enter the IMAP server's address, like " + kExample},
      {" \t\u00a0 ", std::nullopt, std::nullopt, "enter the IMAP server's address, like " + kExample},
      {"", std::nullopt, std::nullopt, "enter the IMAP server's address, like " + kExample},
      {"imaps://X:993/a", std::nullopt, std::nullopt, just_the_name("imaps://x:993/a")},
      {"x:993", std::nullopt, std::nullopt, just_the_name("x:993")},
      {"x/a", std::nullopt, std::nullopt, just_the_name("x/a")},
      {"a b", std::nullopt, std::nullopt, just_the_name("a b")},
      {"a\u2003b", std::nullopt, std::nullopt, just_the_name("a\u2003b")},
      {label64 + ".com", std::nullopt, std::nullopt, not_a_name(label64 + ".com")},
      {label63 + ".com", std::nullopt, std::nullopt, R"({"host":")" + label63 + R"(.com","port":993})"},
      {"-a.b", std::nullopt, std::nullopt, not_a_name("-a.b")},
      {"a-.b", std::nullopt, std::nullopt, not_a_name("a-.b")},
      {"a..b", std::nullopt, std::nullopt, not_a_name("a..b")},
      {"caf\u00e9.org", std::nullopt, std::nullopt, not_a_name("caf\u00e9.org")},
      {long_name, std::nullopt, std::nullopt, not_a_name(long_name)},
      {max_name, std::nullopt, std::nullopt, R"({"host":")" + max_name + R"(","port":993})"},
      {"1.2.3", std::nullopt, std::nullopt, not_a_name("1.2.3")},
      {"256.1.1.1", std::nullopt, std::nullopt, not_a_name("256.1.1.1")},
      {"10.0.0.1", std::nullopt, std::nullopt, R"({"host":"10.0.0.1","port":993})"},
      {"mx_1.a-b.example", std::nullopt, std::nullopt, R"({"host":"mx_1.a-b.example","port":993})"},
      {"x:1", std::uint16_t{0}, std::nullopt, just_the_name("x:1")},  // host and port wrong: the host's sentence
      {"mail.example.org", std::uint16_t{0}, std::nullopt, "the port must be between 1 and 65535"},
      {"mail.example.org", std::uint16_t{65535}, std::nullopt, R"({"host":"mail.example.org","port":65535})"},
      {"mail.example.org", std::uint16_t{1}, std::nullopt, R"({"host":"mail.example.org","port":1})"},
      {"mail.example.org", std::nullopt, std::string("   "), R"({"host":"mail.example.org","port":993})"},
      {"mail.example.org", std::nullopt, std::string(""), R"({"host":"mail.example.org","port":993})"},
      {"mail.example.org", std::uint16_t{143}, std::string(" Ann.B "),
       R"({"host":"mail.example.org","port":143,"username":"Ann.B"})"},
  };
  for (const auto& c : cases) {
    // Built by hand because `parse` takes a view: no username stays distinct from an empty one,
    // and the view points into `c`, which outlives the call.
    std::optional<std::string_view> username;
    if (c.username) username = *c.username;
    auto got = ImapServer::parse(c.host, c.port, username);
    EXPECT_EQ(got ? got->to_json_text() : got.error(), c.want) << "host: " << c.host;
  }
}

// Reading is strict about form but not about content. Capitals and port 0 come back as stored,
// though `parse` would lowercase the one and refuse the other. A port that does not fit 16 bits, a
// repeated key or text after the object is an error.
TEST(ImapServerFromRow, ReadsTheSavedFormWithoutRecheckingIt) {
  struct Case {
    std::optional<std::string> stored;
    std::optional<ImapServer> want;  // none: an error starting with the sentence
  };
  // A NULL column means Gmail, but an empty string is an error. Unknown keys are passed over, and
  // a null username reads as none.
  const Case cases[] = {
      {std::nullopt, ImapServer{"imap.gmail.com", 993, std::nullopt}},
      {R"({"host":"MAIL.Example.org","port":0})", ImapServer{"MAIL.Example.org", 0, std::nullopt}},
      {R"( {"port":993,"host":"a.b","extra":[1,{"x":2}],"username":null} )", ImapServer{"a.b", 993, std::nullopt}},
      {R"({"host":"a.b","port":993,"username":"ann"})", ImapServer{"a.b", 993, std::string("ann")}},
      {"{}", std::nullopt},
      {R"({"host":"a.b"})", std::nullopt},
      {R"({"host":"a.b","port":65536})", std::nullopt},
      {R"({"host":"a.b","port":-1})", std::nullopt},
      {R"({"host":"a.b","port":"993"})", std::nullopt},
      {R"({"host":"a.b","port":993,"host":"c.d"})", std::nullopt},
      {R"({"host":"a.b","port":993} x)", std::nullopt},
      {R"(["a.b",993])", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = ImapServer::from_row(c.stored);
    std::string shown = c.stored.value_or("NULL");
    if (c.want) {
      ASSERT_TRUE(got) << shown << ": " << got.error();
      EXPECT_EQ(*got, *c.want) << shown;
    } else {
      ASSERT_FALSE(got) << shown;
      EXPECT_TRUE(got.error().starts_with("could not read the saved IMAP server: ")) << got.error();
      // The prefix alone would satisfy the check above; this one demands that some reason follows
      // it.
      EXPECT_GT(got.error().size(), std::string_view("could not read the saved IMAP server: ").size());
    }
  }
}

// Port 1993 differs from the default, so a port lost on the way would show. The host and username
// are cleaned once, by `parse`, and must then survive saving and reading unchanged.
TEST(ImapServerJson, RoundTripsThroughTheSavedForm) {
  auto server = ImapServer::parse("Mail.Example.org", 1993, " ann ");
  ASSERT_TRUE(server);
  EXPECT_EQ(ImapServer::from_row(server->to_json_text()), *server);
  EXPECT_EQ(ImapServer::from_row(ImapServer::gmail().to_json_text()), ImapServer::gmail());
}

// The servers are built directly, since `parse` would trim the leading space and strip the
// trailing dot before `is_gmail` saw them.
TEST(ImapServerIsGmail, IgnoresCaseButNotATrailingDot) {
  const std::pair<std::string, bool> cases[] = {
      {"imap.gmail.com", true},  {"IMAP.Gmail.COM", true},     {"imap.gmail.com.", false},
      {" imap.gmail.com", false}, {"imap.googlemail.com", false}, {"x.imap.gmail.com", false},
  };
  // The parentheses keep the preprocessor from taking the commas inside the braces as separators
  // between macro arguments.
  for (const auto& [host, want] : cases) EXPECT_EQ((ImapServer{host, 993, std::nullopt}.is_gmail()), want) << host;
}

}  // namespace
}  // namespace ovel::ingest
