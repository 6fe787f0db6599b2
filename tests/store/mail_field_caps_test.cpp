// The caps of a row's fields: how each kind of field is cut, that a cut is
// stable, and that every source's rows are stored cut.
#include "store/mail/field_caps.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "mail_write_fixture.h"
#include "noise/machine.h"
#include "store/mail/detail.h"
#include "store/mail/search.h"
#include "text/unicode.h"

namespace ovel::store {
namespace {

using testing::listing;

// `n` times `c`, then `tail`.
std::string run(std::size_t n, char c, std::string_view tail) {
  std::string out;
  out.append(n, c);
  out.append(tail);
  return out;
}

// Returns exactly the asked number of bytes: the loop overshoots and resize cuts back, perhaps
// inside a word. The text is ASCII, so that cut cannot split a character.
std::string words(std::size_t bytes) {
  std::string out;
  for (int i = 0; out.size() < bytes; ++i) out += fmt::format("word{} ", i % 1000);
  out.resize(bytes);
  return out;
}

TEST(FieldCaps, TextIsCutAfterAWordAndMarked) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t cap;
    std::string cut;
  };
  const std::vector<Case> cases = {
      {"fits", "quarterly report", 16, "quarterly report"},
      {"after the last whole word", "quarterly report figures", 20, "quarterly report\u2026"},
      {"white space before the cut dropped", "quarterly      figures", 15, "quarterly\u2026"},
      {"a word far longer than the quarter is cut inside", std::string(40, 'a'), 10, "aaaaaaa\u2026"},
      {"never inside a character", "ab\u00e9\u00e9\u00e9\u00e9", 8, "ab\u00e9\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string cut = cap_text(c.text, c.cap);
    EXPECT_EQ(cut, c.cut);
    // The cap includes the mark, so a cut text never needs more room than the cap gives.
    EXPECT_LE(cut.size(), c.cap);
    EXPECT_TRUE(text::is_valid_utf8(cut));
    EXPECT_EQ(cap_text(cut, c.cap), cut) << "cutting again changes nothing";
  }
}

TEST(FieldCaps, AnAddressKeepsItsHostAndAListKeepsWholeAddresses) {
  const std::string host = "mail.partner.example";
  const std::string long_local = run(1000, 'n', "@" + host);
  const std::string cut = cap_address(long_local);
  EXPECT_LE(cut.size(), kAddressCap);
  // The mark stands right before the @, so the cut takes the end of the local part and leaves the
  // host whole.
  EXPECT_TRUE(cut.ends_with("\u2026@" + host)) << cut;
  EXPECT_TRUE(cut.starts_with("nnnn")) << cut;
  EXPECT_EQ(cap_address(cut), cut);

  // Here the host is what is too long. co.uk is a public suffix, so the part that must survive is
  // partner.co.uk and not just the last two labels.
  std::string long_host = "a@";
  for (int i = 0; long_host.size() < 2000; ++i) long_host += fmt::format("label{}.", i);
  long_host += "partner.co.uk";
  const std::string cut_host = cap_address(long_host);
  EXPECT_LE(cut_host.size(), kAddressCap);
  EXPECT_TRUE(cut_host.ends_with(".partner.co.uk")) << "the registrable end of the host stays: " << cut_host;
  // Both sides carry a mark, even though the local part is a single letter.
  EXPECT_TRUE(cut_host.starts_with("a\u2026@\u2026")) << cut_host;

  EXPECT_EQ(cap_address("ann@x.org"), "ann@x.org");
  EXPECT_TRUE(noise::machine_sender(cap_address("noreply-" + run(1000, 'x', "@partner.example"))))
      << "the sender rules read the local part's start and the host, which a cut keeps";

  std::vector<std::string> crowd;
  // The padded number makes each address 28 bytes long; 10,000 of them with a separator between
  // come to 289,999 bytes.
  for (int i = 0; i < 10'000; ++i) crowd.push_back(fmt::format("recipient{:05}@crowd.example", i));
  std::vector<std::string> list = crowd;
  cap_addresses(list);
  ASSERT_GT(list.size(), 1000u);
  EXPECT_EQ(list.back(), kCutMark);
  // Measures the list as it is stored, joined with one separator byte before each entry but the
  // first. The closing mark is an entry as well and counts towards the cap.
  std::size_t joined = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    joined += list[i].size() + (i ? 1 : 0);
    if (i + 1 < list.size()) {
      EXPECT_EQ(list[i], crowd[i]) << "whole addresses, in order";
    }
  }
  EXPECT_LE(joined, kAddressListCap);
  const std::vector<std::string> once = list;
  cap_addresses(list);
  EXPECT_EQ(list, once) << "cutting again changes nothing";

  std::vector<std::string> short_list = {"ann@x.org", "bob@y.org"};
  cap_addresses(short_list);
  EXPECT_EQ(short_list, (std::vector<std::string>{"ann@x.org", "bob@y.org"}));
  // The flag adds the mark even though the list fits: its size alone cannot tell that entries were
  // dropped earlier.
  cap_addresses(short_list, true);
  EXPECT_EQ(short_list, (std::vector<std::string>{"ann@x.org", "bob@y.org", std::string(kCutMark)}))
      << "a list its parser already cut is marked";
}

class FieldCapsStoreTest : public testing::MailWriteTest {};

// Whatever source hands a row in (the hosted read, Graph, IMAP), the row
// is stored cut, and a cut row is still found, shown and grouped.
TEST_F(FieldCapsStoreTest, EveryRowIsStoredCut) {
  NewMessage m = listing("h1", "cloud-1", "2026-02-03T04:05:06.789Z");
  // The rare word comes first, so it survives the cut and the search below can find both rows by
  // it.
  m.subject = "zephyrine " + words(1 << 20);
  m.snippet = words(1 << 20);
  m.from_name = words(1 << 20);
  m.from_email = run(5000, 'x', "@partner.example");
  m.thread_id = "ref:<" + run(1 << 20, 't', "@partner.example>");
  // Copied after all the long fields are set, so the two rows differ only in their ids and have
  // the same thread key before the cut.
  NewMessage reply = m;
  reply.id = "h2";
  ASSERT_TRUE(upsert_messages(store(), std::vector<NewMessage>{m}));
  ASSERT_TRUE(upsert_messages(store(), std::vector<NewMessage>{reply}));  // a known-row page
  for (const char* id : {"h1", "h2"}) {
    SCOPED_TRACE(id);
    // length() of a text counts characters, so the cast to BLOB is needed to compare bytes. The
    // pattern also checks that the start was kept and that the mark ends the value.
    EXPECT_EQ(cell(id, "length(CAST(subject AS BLOB)) <= 2048 AND subject LIKE 'zephyrine word0 word1 %…'"), "1");
    EXPECT_EQ(cell(id, "length(CAST(snippet AS BLOB)) <= 2048 AND length(CAST(from_name AS BLOB)) <= 512"), "1");
    EXPECT_EQ(cell(id, "length(CAST(from_email AS BLOB)) <= 320 AND from_email LIKE 'xxx%…@partner.example'"), "1");
    EXPECT_EQ(cell(id, "length(CAST(thread_id AS BLOB)) <= 1024"), "1");
  }
  // Equal long keys must stay equal when cut, or messages of one conversation would fall into
  // separate threads.
  EXPECT_EQ(cell("h1", "thread_id = (SELECT thread_id FROM messages WHERE id = 'h2')"), "1")
      << "the same long key cut the same way: one thread";
  auto hits = search(store(), "zephyrine", 10);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(hits->size(), 2u);

  std::vector<std::string> to;
  // 100,000 addresses of 29 bytes each, close to 3 MB when joined. The pattern below expects the
  // first address whole and the mark alone on the last line.
  for (int i = 0; i < 100'000; ++i) to.push_back(fmt::format("recipient{:06}@crowd.example", i));
  to.push_back(run(2000, 'y', "@crowd.example"));
  ASSERT_TRUE(set_detail(store(), MessageDetail{.id = "h1", .to = to, .cc = {"ann@x.org"},
                                                .server_body_state = "available", .body = "Hello."}));
  EXPECT_EQ(cell("h1", "length(to_emails) <= 65536 AND to_emails LIKE 'recipient000000@crowd.example\n%\n…'"), "1");
  // The cut of the To list leaves a short Cc list alone, without a mark.
  EXPECT_EQ(cell("h1", "cc_emails"), "'ann@x.org'");
}

}  // namespace
}  // namespace ovel::store
