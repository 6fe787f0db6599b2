// The response parser over recorded answers (the seed corpus of the parser's
// fuzz target, in fuzz/corpus/imap_answer) and a few generated ones.
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "ingest/imap/reader.h"
#include "support/temp_home.h"

namespace ovel::ingest::imap {
namespace {

namespace fs = std::filesystem;

// Two tests below walk this whole directory, so a .txt file added for the fuzzer is run by them
// too; the others open an answer by its name and count on its exact contents.
const fs::path kAnswers = fs::path(OVEL_SOURCE_DIR) / "fuzz" / "corpus" / "imap_answer";

std::string answer(const std::string& name) { return testkit::read_file(kAnswers / name); }

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. An answer that
// fails to frame is reported here and comes back as an empty vector, so a caller that asserts the
// count stops before it indexes.
std::vector<Response> responses(const std::string& name) {
  auto r = read_answer(answer(name));
  EXPECT_TRUE(r) << name << ": " << r.error();
  return r ? std::move(*r) : std::vector<Response>{};
}

// Finds the first item of kind T, or null when there is none. The pointer leads into `items`, so
// that vector must outlive it and stay unchanged.
template <class T>
const T* item(const std::vector<FetchItem>& items) {
  for (const auto& i : items)
    if (auto* p = std::get_if<T>(&i)) return p;
  return nullptr;
}

// Every recorded answer frames the same whether it arrives whole or cut at
// any byte (inside "{n}", inside a literal's data, between CR and LF), and
// no reader fails on it in a way that escapes.
TEST(ImapParser, FramingDoesNotDependOnHowTheBytesArrive) {
  // Counted so that an empty corpus directory, where the loop has nothing to check, cannot pass
  // for success.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(kAnswers)) {
    if (entry.path().extension() != ".txt") continue;
    ++files;
    std::string bytes = testkit::read_file(entry.path());
    auto whole = read_answer(bytes);
    for (std::size_t chunk = 1; chunk <= 17; ++chunk) {
      auto cut = read_answer(bytes, chunk);
      ASSERT_EQ(cut.has_value(), whole.has_value()) << entry.path().filename() << " in pieces of " << chunk;
      // An answer that is refused whole must be refused in pieces too, with the same error; there
      // are then no responses to compare.
      if (!whole) {
        EXPECT_EQ(cut.error(), whole.error());
        continue;
      }
      ASSERT_EQ(cut->size(), whole->size()) << entry.path().filename() << " in pieces of " << chunk;
      for (std::size_t i = 0; i < cut->size(); ++i) EXPECT_EQ((*cut)[i].bytes, (*whole)[i].bytes);
    }
  }
  EXPECT_GE(files, 8u);
}

TEST(ImapParser, HeaderLiteralsKeepTheirBytes) {
  auto rs = responses("header_literal.txt");
  ASSERT_EQ(rs.size(), 3u);
  auto first = read_fetch(rs[0]);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(item<UidItem>(*first));
  EXPECT_EQ(item<UidItem>(*first)->value, 5u);
  const BodySectionItem* header = item<BodySectionItem>(*first);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->section, "HEADER.FIELDS (MESSAGE-ID LIST-ID)");
  EXPECT_TRUE(header->is_header());
  // The "{9}" at the end of a line here is data, though it looks like the announcement of another
  // literal. Framing has to skip the announced count of bytes without looking for literals inside
  // them.
  EXPECT_EQ(header->data, "Message-ID: <a@x>\r\nList-Id: {9}\r\n <l.x>\r\n\r\n");
  ASSERT_TRUE(item<FlagsItem>(*first));
  EXPECT_EQ(item<FlagsItem>(*first)->names, std::vector<std::string>{"\\Seen"});

  auto nil = read_fetch(rs[1]);
  ASSERT_TRUE(nil);
  ASSERT_TRUE(item<BodySectionItem>(*nil));
  EXPECT_FALSE(item<BodySectionItem>(*nil)->data) << "NIL data is absent, not empty";
  EXPECT_TRUE(rs[2].is_tagged("A4"));
  EXPECT_EQ(rs[2].status, StatusWord::ok);
}

TEST(ImapParser, EnvelopesNilsEscapesAndSkippedItems) {
  auto rs = responses("envelope.txt");
  ASSERT_EQ(rs.size(), 3u);
  EXPECT_EQ(rs[0].number, 12u);
  auto items = read_fetch(rs[0]);
  ASSERT_TRUE(items) << items.error();
  // X-GM-LABELS, MODSEQ, BODYSTRUCTURE and RFC822.SIZE are skipped.
  ASSERT_EQ(items->size(), 5u);
  // Needs 64 bits: the value is far above 4294967295, the largest that the 32-bit ids hold.
  EXPECT_EQ(item<GmThreadIdItem>(*items)->value, 1622386470591926034u);
  EXPECT_EQ(item<UidItem>(*items)->value, 4827u);
  EXPECT_EQ(item<InternalDateItem>(*items)->text, "17-Jul-1996 02:44:25 -0700");
  EXPECT_EQ(item<FlagsItem>(*items)->names, (std::vector<std::string>{"\\Seen", "$Label1", "\\Flagged"}));
  const Envelope& e = *item<Envelope>(*items);
  // The parser undoes the quoting, so \" becomes a plain quote, but leaves the =?UTF-8?Q?...?=
  // word encoded. Decoding it is left to whoever uses the envelope.
  EXPECT_EQ(e.subject, R"(say "hi" \ =?UTF-8?Q?Caf=C3=A9?=)");
  ASSERT_TRUE(e.from);
  ASSERT_EQ(e.from->size(), 1u);
  EXPECT_EQ((*e.from)[0].name, R"(Terry "T" Gray)");
  EXPECT_FALSE((*e.from)[0].adl);
  EXPECT_EQ((*e.from)[0].mailbox, "gray");
  EXPECT_EQ((*e.from)[0].host, "cac.washington.edu");
  // A NIL list stays absent; the sender is not filled in from the From list.
  EXPECT_FALSE(e.sender);
  ASSERT_TRUE(e.to);
  ASSERT_EQ(e.to->size(), 2u);
  EXPECT_EQ((*e.to)[1].name, "Group");
  // In an envelope a NIL host marks group syntax. Such an entry still takes its place in the list,
  // so code that builds an address must check for the host first.
  EXPECT_FALSE((*e.to)[1].host);
  EXPECT_FALSE(e.in_reply_to);
  EXPECT_EQ(e.message_id, "<B27397-0100000@cac.washington.edu>");

  auto empty = read_fetch(rs[1]);
  ASSERT_TRUE(empty) << empty.error();
  const Envelope& n = *item<Envelope>(*empty);
  EXPECT_FALSE(n.subject);
  EXPECT_FALSE(n.from);
  EXPECT_TRUE(item<FlagsItem>(*empty)->names.empty());
}

// A To list of thousands is read through but not held: each address list
// of an envelope keeps its first 2,000, the sender and every other field
// whole; an answer that breaks past the kept ones still fails.
TEST(ImapParser, AnEnvelopesLongAddressListKeepsItsFirstAddresses) {
  // Builds a FETCH whose To list holds `to` good addresses followed by `last`, raw text that can
  // break the list at its end. The UID stands before the list and the message id after it, so
  // finding both shows that the parser got past the list.
  auto fetch = [](std::size_t to, std::string_view last) {
    std::string list;
    for (std::size_t i = 0; i < to; ++i) list += fmt::format("(NIL NIL \"r{}\" \"crowd.example\")", i);
    list += last;
    return fmt::format("* 1 FETCH (UID 7 ENVELOPE (\"Mon, 2 Feb 2026 10:00:00 +0000\" \"hi\" "
                       "((\"Bob\" NIL \"bob\" \"partner.example\")) NIL NIL ({}) NIL NIL NIL \"<m@x>\"))\r\n",
                       list);
  };
  // One below the limit, the limit itself, and well past it: with 5000 addresses, 3000 are parsed
  // and dropped before the message id is reached.
  for (std::size_t to : {1999u, 2000u, 5000u}) {
    auto rs = read_answer(fetch(to, ""));
    ASSERT_TRUE(rs) << rs.error();
    auto items = read_fetch((*rs)[0]);
    ASSERT_TRUE(items) << items.error();
    const Envelope& e = *item<Envelope>(*items);
    ASSERT_TRUE(e.to);
    EXPECT_EQ(e.to->size(), std::min<std::size_t>(to, 2000)) << to;
    EXPECT_EQ(e.to->front().mailbox, "r0");
    ASSERT_TRUE(e.from);
    EXPECT_EQ((*e.from)[0].mailbox, "bob");
    EXPECT_EQ(e.message_id, "<m@x>");
    EXPECT_EQ(item<UidItem>(*items)->value, 7u);
  }
  // The quote opened before x closes only at the one that should open the message id, so the
  // address never ends properly. The line still frames, and the error lies 1000 addresses past the
  // last one kept, which shows that dropped addresses are still checked.
  auto broken = read_answer(fetch(3000, "(NIL NIL \"x NIL)"));
  ASSERT_TRUE(broken) << broken.error();
  EXPECT_FALSE(read_fetch((*broken)[0]));
}

TEST(ImapParser, UnsolicitedResponsesSitBetweenTheAnswers) {
  auto rs = responses("unsolicited.txt");
  ASSERT_EQ(rs.size(), 7u);
  EXPECT_TRUE(rs[1].is_untagged("EXISTS"));
  EXPECT_EQ(rs[1].number, 3u);
  EXPECT_TRUE(rs[3].is_tagged("A3"));
  EXPECT_FALSE(rs[3].is_tagged("A4"));
  // The bracketed code and the human-readable text are read separately: status_text leaves the
  // code out.
  EXPECT_EQ(read_code(rs[4])->name, "ALERT");
  EXPECT_EQ(status_text(rs[4]), "maintenance at noon");
  EXPECT_TRUE(rs[6].is_tagged("A4"));
}

TEST(ImapParser, ListNamesComeBackExactly) {
  auto rs = responses("list.txt");
  ASSERT_EQ(rs.size(), 6u);
  std::vector<ListEntry> entries;
  for (std::size_t i = 0; i < 5; ++i) {
    auto e = read_list(rs[i]);
    ASSERT_TRUE(e) << e.error();
    entries.push_back(*e);
  }
  EXPECT_EQ(entries[0].name, "INBOX");
  EXPECT_EQ(entries[0].delimiter, '/');
  EXPECT_EQ(entries[1].name, "Sent Items");
  EXPECT_TRUE(entries[1].has_attribute("\\sent"));
  EXPECT_FALSE(entries[0].has_attribute("\\Sent"));
  EXPECT_EQ(entries[2].name, R"(say "no" \ now)");
  EXPECT_TRUE(entries[2].has_attribute("\\Junk"));
  EXPECT_EQ(entries[3].name, "Gesendet\xc3\xa4");
  EXPECT_EQ(entries[4].name, "[Gmail]");
  // A NIL delimiter means a name without hierarchy. It reads as absent, not as some default
  // character.
  EXPECT_FALSE(entries[4].delimiter);
}

TEST(ImapParser, ExamineCodesAndCapabilities) {
  auto rs = responses("examine.txt");
  // Any response may carry the code, so all are asked and the last to have it wins. The expected
  // value is above 2147483647 and would not fit a signed 32-bit integer.
  std::optional<std::uint32_t> uidvalidity;
  for (const auto& r : rs)
    if (auto v = read_uidvalidity(r)) uidvalidity = v;
  EXPECT_EQ(uidvalidity, 3857529045u);
  EXPECT_EQ(read_code(rs[1])->args, "()");
  EXPECT_EQ(read_code(rs.back())->name, "READ-ONLY");

  auto caps = responses("capability.txt");
  ASSERT_EQ(caps.size(), 3u);
  auto greeting = read_capabilities(caps[0]);
  EXPECT_EQ(greeting.front(), "IMAP4rev1");
  EXPECT_EQ(greeting.back(), "AUTH=PLAIN");
  auto listed = read_capabilities(caps[1]);
  EXPECT_NE(std::find(listed.begin(), listed.end(), "X-GM-EXT-1"), listed.end());
  EXPECT_TRUE(read_capabilities(caps[2]).empty());
  EXPECT_EQ(describe_status(caps[2]), "Ok Thats all she wrote!");
}

TEST(ImapParser, SearchAnswersSmallEmptyAndHuge) {
  auto rs = responses("search.txt");
  // The last id is the largest that 32 bits hold, so it must be neither refused nor wrapped.
  EXPECT_EQ(*read_search(rs[0]), (std::vector<std::uint32_t>{2, 84, 882, 4294967295u}));
  // A search that matches nothing is a success with an empty list, not an error.
  EXPECT_TRUE(read_search(rs[1])->empty());

  // Each entry adds eight bytes, a space and seven digits, to the eight of "* SEARCH". The loop
  // stops at 716800 bytes with n = 89599, so the last id is 1089599.
  std::string line = "* SEARCH";
  std::uint32_t n = 0;
  while (line.size() < 700 * 1024) line += " " + std::to_string(++n + 1000000);
  auto huge = read_answer(line + "\r\n", 4096);
  ASSERT_TRUE(huge);
  auto uids = read_search((*huge)[0]);
  ASSERT_TRUE(uids);
  ASSERT_EQ(uids->size(), n);
  EXPECT_EQ(uids->back(), n + 1000000);
}

TEST(ImapParser, OversizedAnswersAreRefusedBeforeTheyAreKept) {
  for (std::string name : {"literal_over_cap.txt", "literal_just_over_cap.txt"}) {
    auto r = read_answer(answer(name));
    ASSERT_FALSE(r) << name;
    EXPECT_TRUE(r.error().starts_with("the server announced a literal")) << r.error();
    EXPECT_TRUE(r.error().ends_with("larger than 256 MiB")) << r.error();
  }
  // A line that never ends is cut at the cap (a small cap here) while it grows.
  Framer framer(1024);
  framer.feed(std::string(1000, 'x'));
  // True means only that nothing has failed: next() wraps an optional in a result, and no response
  // is complete yet. The next 100 bytes make 1100, past the cap of 1024, with no line end seen.
  ASSERT_TRUE(framer.next());
  framer.feed(std::string(100, 'x'));
  auto over = framer.next();
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "the server sent a response longer than 1024 bytes");
  framer.feed("\r\n");
  EXPECT_FALSE(framer.next()) << "a framer that failed stays failed";
  // A literal that fits alone but not with the line before it.
  Framer tight(64);
  tight.feed("* 1 FETCH (BODY[] {41}\r\n");  // 24 bytes of line and 41 of data
  // Together that is 65 bytes against a cap of 64. None of the data has been fed, so the
  // announcement alone brings the refusal.
  EXPECT_FALSE(tight.next());
}

// What read_fetch found, as text: each item's kind and what it carries.
std::string summary(const Result<std::vector<FetchItem>>& items) {
  if (!items) return "failed: " + items.error();
  std::string out;
  for (const FetchItem& i : *items) {
    if (const auto* b = std::get_if<BodySectionItem>(&i))
      out += "[" + b->section + "]" + (b->data ? std::to_string(b->data->size()) + ":" + *b->data : "NIL") + " ";
    else if (const auto* u = std::get_if<UidItem>(&i))
      out += "UID " + std::to_string(u->value) + " ";
    else
      out += std::to_string(i.index()) + " ";
  }
  return out;
}

// A response that gives its bytes to its largest literal reads as one that
// is copied, and a large response framed in pieces comes out whole with the
// response after it untouched.
TEST(ImapParser, AResponseTakenWholeReadsAsOneCopied) {
  for (const auto& entry : fs::directory_iterator(kAnswers)) {
    if (entry.path().extension() != ".txt") continue;
    auto framed = read_answer(testkit::read_file(entry.path()));
    if (!framed) continue;
    for (Response& r : *framed) {
      if (!r.is_untagged("FETCH")) continue;
      // Read first from an lvalue, which must leave `r` intact, because the copy that is then
      // moved from is made out of it.
      const std::string copied = summary(read_fetch(r));
      Response taken = r;
      EXPECT_EQ(summary(read_fetch(std::move(taken))), copied) << entry.path().filename();
    }
  }

  const std::string text(3 << 20, 'm');
  const std::string header = "Subject: x\r\n\r\n";
  const std::string bytes = "* 4 FETCH (UID 9 BODY[HEADER] {" + std::to_string(header.size()) + "}\r\n" + header +
                            " BODY[] {" + std::to_string(text.size()) + "}\r\n" + text + ")\r\nA3 OK done\r\n";
  Framer framer;
  std::vector<Response> out;
  for (std::size_t at = 0; at < bytes.size(); at += 16 << 10) {
    framer.feed(std::string_view(bytes).substr(at, 16 << 10));
    // One piece can complete more than one response. The last piece here has 84 bytes: the end of
    // the text, the closing of the FETCH and the whole A3 line. The framer is therefore drained
    // after each feed, until it returns an empty optional.
    while (true) {
      auto next = framer.next();
      ASSERT_TRUE(next) << next.error();
      if (!*next) break;
      auto head = read_head(std::move(**next));
      ASSERT_TRUE(head) << head.error();
      out.push_back(std::move(*head));
    }
  }
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[1].is_tagged("A3"));
  auto items = read_fetch(std::move(out[0]));
  ASSERT_TRUE(items) << items.error();
  EXPECT_EQ(item<UidItem>(*items)->value, 9u);
  std::vector<std::optional<std::string>> sections;
  for (const FetchItem& i : *items)
    if (const auto* b = std::get_if<BodySectionItem>(&i)) sections.push_back(b->data);
  // The smaller literal must come out intact as well, although the response's bytes go to the
  // larger one.
  EXPECT_EQ(sections, (std::vector<std::optional<std::string>>{header, text}));
}

TEST(ImapParser, MalformedResponsesFailTheirReaderOnly) {
  auto rs = responses("malformed.txt");
  ASSERT_EQ(rs.size(), 7u) << "the line that is no response at all is dropped";
  // Framing accepts these responses; the error appears only when the matching reader looks inside.
  // One bad response thus does not cost the ones after it, such as the A9 completion at the end.
  EXPECT_FALSE(read_fetch(rs[0]));
  EXPECT_FALSE(read_fetch(rs[1]));
  EXPECT_FALSE(read_fetch(rs[2]));
  EXPECT_FALSE(read_list(rs[3]));
  EXPECT_FALSE(read_search(rs[4]));
  auto literal = read_fetch(rs[5]);
  ASSERT_TRUE(literal) << literal.error();
  // The data holds a closing parenthesis and a line end, which would finish the response if they
  // were not counted as part of the literal.
  EXPECT_EQ(item<BodySectionItem>(*literal)->data, "ab)\r\n");
  EXPECT_TRUE(item<BodySectionItem>(*literal)->is_whole());
  EXPECT_TRUE(rs[6].is_tagged("A9"));

  // Lists nested deeper than the parser follows.
  std::string deep = "* 1 FETCH (BODYSTRUCTURE " + std::string(100, '(') + std::string(100, ')') + ")";
  // read_head looks only at the start, so it succeeds. read_fetch must fail even though
  // BODYSTRUCTURE is an item it skips, because skipping still means following the 100 nested
  // lists.
  auto head = read_head(deep);
  ASSERT_TRUE(head);
  EXPECT_FALSE(read_fetch(*head));
}

}  // namespace
}  // namespace ovel::ingest::imap
