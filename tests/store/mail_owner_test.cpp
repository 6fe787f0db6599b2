// The founder's own addresses and the aliases they declare.
#include "store/mail/owner.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "mail_write_fixture.h"
#include "store/mail/accounts.h"
#include "store/settings.h"

namespace ovel::store {
namespace {

using testing::exec;
using testing::set_state;
using testing::listing;
using List = std::vector<std::string>;

// Each test here starts from its own store and plants the sources that owner_emails draws on:
// connect adds an account and sent puts a message. The owner.emails and owner.aliases keys are
// written directly where a test needs text that add_owner_alias would not produce.
class OwnerAliasesTest : public testing::MailWriteTest {
 protected:
  void connect(const std::string& id, const std::string& address) {
    MailAccount a{.id = id, .provider = "imap", .address = address, .auth_ref = "ref-" + id,
                  .created_at = "2026-01-01T00:00:00.000Z"};
    // A failed ASSERT leaves connect only, not the test that called it, so that test carries on
    // and fails again on its list.
    ASSERT_TRUE(add_mail_account(store(), a));
  }
  // The sender is stored through the normal put path. The default direction makes the message the
  // owner's own; "in" and "draft" are passed to show that such senders are not taken.
  void sent(const std::string& id, const std::string& from, const char* direction = "out") {
    NewMessage m = listing(id);
    m.from_email = from;
    m.direction = direction;
    put({m});
  }
};

// The refusal quotes the input trimmed but in its own case, so " Ana@Example \n" is quoted as
// Ana@Example, not as ana@example.
std::string refused(std::string_view quoted) { return fmt::format("“{}” is not an email address.", quoted); }

TEST_F(OwnerAliasesTest, AnAliasIsTrimmedLowerCasedAndMustLookLikeAnAddress) {
  const std::string local_64(64, 'a');
  // 254 bytes in all: 64 + "@" + 185 + ".com".
  const std::string longest = local_64 + "@" + std::string(185, 'b') + ".com";
  // 64 + 1 + 185 + 4 = 254 bytes. The check keeps the two length cases below on either side of the
  // limit if a part is ever changed.
  ASSERT_EQ(longest.size(), 254u);
  struct Case {
    std::string input;
    std::optional<std::string> stored;  // none: refused
    std::optional<std::string> quoted = std::nullopt;  // what the refusal quotes, when not the input
  };
  // Lower-casing here reaches beyond ASCII, as É becomes é. The domain is held to more than the
  // part before the at sign: it needs a dot, and none may lead, end or follow another.
  const Case cases[] = {
      {"  Ana.Lima@Example.COM \t", "ana.lima@example.com"},
      {"ÉLODIE@Exemple.FR", "élodie@exemple.fr"},
      {"a..b.@example.com", "a..b.@example.com"},  // the part before the at sign may hold dots anywhere
      {longest, longest},
      {longest + "x", std::nullopt},  // 255 bytes
      {"", std::nullopt},
      {"   ", std::nullopt, ""},
      {" Ana@Example \n", std::nullopt, "Ana@Example"},
      {"@example.com", std::nullopt},
      {"ana@examplecom", std::nullopt},
      {"ana@", std::nullopt},
      {"ana@ex@ample.com", std::nullopt},
      {"ana@.example.com", std::nullopt},
      {"ana@example.com.", std::nullopt},
      {"ana@example..com", std::nullopt},
      {"ana,ben@example.com", std::nullopt},
      {"\"Ana\"@example.com", std::nullopt},
      {"Ana <ana@example.com>", std::nullopt},
      {"ana\u00a0lima@example.com", std::nullopt},  // no-break space inside
      {"ana", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Each case needs an empty list. Left in place, an earlier alias would show up in *added and
    // break the check that a refusal leaves the key unset.
    exec(db(), "DELETE FROM sync_state WHERE key = 'owner.aliases'");
    auto added = add_owner_alias(store(), c.input);
    if (c.stored) {
      ASSERT_TRUE(added) << added.error();
      EXPECT_EQ(*added, List{*c.stored});
      EXPECT_EQ(sync_get(store(), "owner.aliases").value(), *c.stored);
    } else {
      ASSERT_FALSE(added);
      EXPECT_EQ(added.error(), refused(c.quoted.value_or(c.input)));
      EXPECT_EQ(sync_get(store(), "owner.aliases").value(), std::nullopt) << "nothing is written";
    }
  }
}

TEST_F(OwnerAliasesTest, AtMostTwentyAliasesAndAddingOneAgainChangesNothing) {
  List expected;
  for (int i = 1; i <= 20; ++i) {
    expected.push_back(fmt::format("a{}@example.com", i));
    // Every add answers the whole list in the order of adding, not just the new entry.
    EXPECT_EQ(add_owner_alias(store(), expected.back()).value(), expected);
  }
  // The list is already full here, so the duplicate must be recognised, after trimming and
  // folding, before the limit is applied. Otherwise a7 would be refused as a twenty-first address.
  auto again = add_owner_alias(store(), " A7@EXAMPLE.com ");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, expected);
  auto too_many = add_owner_alias(store(), "a21@example.com");
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error(), "Ovel keeps at most 20 extra addresses.");
  EXPECT_EQ(owner_aliases(store()).value(), expected);
}

TEST_F(OwnerAliasesTest, RemovingRewritesTheKeyInNormalFormAndDeletesItWhenEmpty) {
  set_state(db(), "owner.aliases", " B@Example.com,,a@example.com, b@example.com");
  EXPECT_EQ(owner_aliases(store()).value(), (List{"b@example.com", "a@example.com", "b@example.com"}));

  // Removing an address that is not listed still writes the key back, now without the blanks,
  // capitals and empty piece.
  EXPECT_EQ(remove_owner_alias(store(), "nobody@example.com").value(),
            (List{"b@example.com", "a@example.com", "b@example.com"}));
  EXPECT_EQ(sync_get(store(), "owner.aliases").value(), "b@example.com,a@example.com,b@example.com");

  EXPECT_EQ(remove_owner_alias(store(), "  B@EXAMPLE.COM").value(), List{"a@example.com"});
  EXPECT_EQ(remove_owner_alias(store(), "a@example.com").value(), List{});
  // With no alias left the key is gone, not kept as an empty string.
  EXPECT_EQ(sync_get(store(), "owner.aliases").value(), std::nullopt);
}

TEST_F(OwnerAliasesTest, OwnerEmailsComposeTheFourSourcesInOrder) {
  struct Case {
    const char* name;
    std::optional<std::string> signed_in;  // owner.emails
    std::vector<std::string> connected;
    std::vector<std::pair<std::string, std::string>> mail;  // sender, direction
    std::optional<std::string> aliases;                     // owner.aliases
    List expected;
  };
  const Case cases[] = {
      {"nothing", std::nullopt, {}, {{"me@example.com", "in"}}, std::nullopt, {}},
      {"pieces as stored", "Me@Example.com,,b@example.com,", {}, {}, std::nullopt, {"Me@Example.com", "b@example.com"}},
      {"duplicates inside owner.emails stay", "a@example.com,a@example.com", {}, {}, std::nullopt,
       {"a@example.com", "a@example.com"}},
      {"connected after signed in, ASCII case folded", "Me@Example.com", {" ME@example.com ", "work@example.com"},
       {}, std::nullopt, {"Me@Example.com", "work@example.com"}},
      {"a stored blank keeps an entry apart", " me@example.com", {"me@example.com"}, {}, std::nullopt,
       {" me@example.com", "me@example.com"}},
      {"senders of own mail only when nothing else",
       std::nullopt,
       {},
       {{" Me@Example.com ", "out"}, {"me@example.com", "outbound"}, {"other@example.com", "in"},
        {"   ", "out"}, {"draft@example.com", "draft"}},
       "alias@example.com",
       {"", "me@example.com", "alias@example.com"}},
      {"senders ignored beside a connected account", std::nullopt, {"work@example.com"},
       {{"me@example.com", "out"}}, std::nullopt, {"work@example.com"}},
      {"aliases last, without those already listed", "me@example.com", {}, {},
       "ME@example.com,second@example.com", {"me@example.com", "second@example.com"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The ids acct-0 and m0 are used again in each case, so accounts and messages must go along
    // with the two keys.
    exec(db(), "DELETE FROM sync_state; DELETE FROM mail_accounts; DELETE FROM messages");
    if (c.signed_in) {
      ASSERT_TRUE(sync_set(store(), "owner.emails", *c.signed_in));
    }
    if (c.aliases) {
      ASSERT_TRUE(sync_set(store(), "owner.aliases", *c.aliases));
    }
    for (std::size_t i = 0; i < c.connected.size(); ++i) connect(fmt::format("acct-{}", i), c.connected[i]);
    for (std::size_t i = 0; i < c.mail.size(); ++i) sent(fmt::format("m{}", i), c.mail[i].first, c.mail[i].second.c_str());
    auto emails = owner_emails(store());
    ASSERT_TRUE(emails) << emails.error();
    EXPECT_EQ(*emails, c.expected);
  }
}

// All aliases live in one comma-separated value, so an add reads, extends and rewrites it. Two
// adds that read the same text would lose one address unless they are serialised. Ten from each
// thread make exactly the limit of 20, so none may be refused.
TEST_F(OwnerAliasesTest, ConcurrentAliasChangesLoseNothing) {
  // One Store shared by two threads, and two Stores on the same file (as the
  // index and the provider settings are): both must end with all 20.
  for (bool two_stores : {false, true}) {
    SCOPED_TRACE(two_stores ? "two stores" : "one store");
    // Without this the second round would add addresses already present and pass without writing
    // anything new.
    exec(db(), "DELETE FROM sync_state WHERE key = 'owner.aliases'");
    std::optional<Store> other;
    if (two_stores) {
      auto s = Store::open(path());
      ASSERT_TRUE(s) << s.error();
      other.emplace(std::move(*s));
    }
    Store& second = two_stores ? *other : store();
    // One list per thread, so the threads share no container and need no lock.
    std::vector<std::string> errors[2];
    {
      // A jthread joins when it is destroyed. The enclosing block therefore ends with both threads
      // finished, and the lists can be read after it.
      std::jthread a([&] {
        for (int i = 0; i < 10; ++i) {
          if (auto r = add_owner_alias(store(), fmt::format("a{}@example.com", i)); !r) errors[0].push_back(r.error());
        }
      });
      std::jthread b([&] {
        for (int i = 0; i < 10; ++i) {
          if (auto r = add_owner_alias(second, fmt::format("b{}@example.com", i)); !r) errors[1].push_back(r.error());
        }
      });
    }
    EXPECT_EQ(errors[0], List{});
    EXPECT_EQ(errors[1], List{});
    auto aliases = owner_aliases(store()).value();
    // How the two threads interleave is not fixed, so the order is dropped before comparing. The
    // expected list is built already sorted, a0 to a9 and then b0 to b9.
    std::ranges::sort(aliases);
    List all;
    for (char who : {'a', 'b'}) {
      for (int i = 0; i < 10; ++i) all.push_back(fmt::format("{}{}@example.com", who, i));
    }
    EXPECT_EQ(aliases, all);
  }
}

}  // namespace
}  // namespace ovel::store
