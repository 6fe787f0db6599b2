// The device key in the in-memory keyring, and the description of the
// computer a registration carries.
#include "devices/identity.h"

#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "hosts/version.h"
#include "devices/api.h"
#include "devices/sentences.h"
#include "hosts/hosts.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "support/temp_home.h"
#include "text/regex.h"

namespace ovel::devices {
namespace {

using namespace std::chrono_literals;
using platform::MemorySecretBackend;

const std::string kService(kKeyService);
const std::string kAccount(kKeyAccount);

TEST(MintUuid, VersionFourInLowerCaseAndNeverTheSame) {
  // Stricter than is_uuid: it fixes the version digit at 4, the variant digit at 8, 9, a or b, and
  // the letters in lower case. A minted key has to pass both.
  const text::Regex pattern("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = mint_uuid();
    EXPECT_TRUE(pattern.full_match(id)) << id;
    EXPECT_TRUE(is_uuid(id)) << id;
    // The set drops duplicates, so a single repeated id would leave 199 entries and fail the size
    // check after the loop.
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

// Length, dash positions and hex digits decide, and letters pass in either case. Nothing is
// trimmed here: the row ending in a space has 36 characters and still fails, so a caller that
// wants to accept padding must trim first.
TEST(IsUuid, TheShapeOnly) {
  const std::pair<std::string, bool> cases[] = {
      {"3f2c1a9e-7b4d-4e8f-9a0b-1c2d3e4f5a6b", true},
      {"3F2C1A9E-7B4D-4E8F-9A0B-1C2D3E4F5A6B", true},
      {"3f2c1a9e-7b4d-1e8f-0a0b-1c2d3e4f5a6b", true},  // version and variant not checked
      {"3f2c1a9e-7b4d-4e8f-9a0b-1c2d3e4f5a6", false},  // 35
      {"3f2c1a9e-7b4d-4e8f-9a0b-1c2d3e4f5a6b0", false},
      {"3f2c1a9e7-b4d-4e8f-9a0b-1c2d3e4f5a6b", false},  // a dash out of place
      {"3f2c1a9g-7b4d-4e8f-9a0b-1c2d3e4f5a6b", false},
      {"3f2c1a9e-7b4d-4e8f-9a0b-1c2d3e4f5a6 ", false},
      {"", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(is_uuid(text), want) << text;
}

class DeviceKeyTest : public ::testing::Test {
 protected:
  // Counts the set calls recorded by whichever keyring secrets_ points at now; each comparison
  // adds 0 or 1. Items seeded with put() are not counted, which is why the kept-key cases can
  // expect 0 after seeding.
  std::size_t writes() const {
    std::size_t n = 0;
    for (const auto& c : secrets_->calls()) n += c.op == MemorySecretBackend::Op::set;
    return n;
  }

  // Declared before scoped_, whose initializer uses it; swapping the two would hand over a pointer
  // that is not yet constructed.
  std::shared_ptr<MemorySecretBackend> secrets_ = std::make_shared<MemorySecretBackend>();
  keychain::ScopedBackend scoped_{secrets_};
};

TEST_F(DeviceKeyTest, AWellShapedKeyIsKeptAndAnyOtherReplaced) {
  const std::string good = "3f2c1a9e-7b4d-4e8f-9a0b-1c2d3e4f5a6b";
  struct Case {
    const char* what;
    std::optional<std::string> stored;
    std::optional<std::string> kept;  // none: a new key is minted and written
  };
  // Surrounding whitespace is dropped before the shape is checked, so a good key plus a newline is
  // still that key. Upper case is kept as it is, not folded to lower. A value that fails after
  // trimming is treated like a missing item.
  const Case cases[] = {
      {"no item", std::nullopt, std::nullopt},
      {"a key", good, good},
      {"a trailing newline", good + "\n", good},
      {"spaces around", "  " + good + "\t", good},
      {"upper case", "3F2C1A9E-7B4D-4E8F-9A0B-1C2D3E4F5A6B", "3F2C1A9E-7B4D-4E8F-9A0B-1C2D3E4F5A6B"},
      {"35 characters", good.substr(0, 35), std::nullopt},
      {"a dash out of place", "3f2c1a9e7-b4d-4e8f-9a0b-1c2d3e4f5a6b", std::nullopt},
      {"a g", "3f2c1a9g-7b4d-4e8f-9a0b-1c2d3e4f5a6b", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh keyring for each case keeps items and recorded calls of the case before out of it.
    // The member itself is replaced because writes() reads it, and the inner ScopedBackend puts
    // the new keyring in front of the fixture's for this pass of the loop.
    secrets_ = std::make_shared<MemorySecretBackend>();
    keychain::ScopedBackend scoped{secrets_};
    // "no item" stores nothing at all, while "empty" stores an item whose value is the empty
    // string. Both must lead to a new key.
    if (c.stored) secrets_->put(kService, kAccount, *c.stored);
    auto key = device_key();
    ASSERT_TRUE(key) << key.error();
    if (c.kept) {
      EXPECT_EQ(*key, *c.kept);
      EXPECT_EQ(writes(), 0u);
      EXPECT_EQ(secrets_->get(kService, kAccount), c.stored);  // not rewritten, not even trimmed
    } else {
      EXPECT_TRUE(is_uuid(*key)) << *key;
      EXPECT_NE(*key, c.stored.value_or(""));
      EXPECT_EQ(secrets_->get(kService, kAccount), *key);
      EXPECT_EQ(device_key(), *key);  // the next call finds it
      // Checked after the second device_key() call, so the count of 1 covers both calls: the first
      // wrote, the second only read.
      EXPECT_EQ(writes(), 1u);
    }
  }
}

// A read that fails is not the same as a missing item. The keyring may still hold a good key, and
// minting over it would give the computer a new identity, so no write may follow.
TEST_F(DeviceKeyTest, KeyringFailuresSayTheKeychainsSentence) {
  secrets_->fail(MemorySecretBackend::Op::read, kService, kAccount, "the collection is locked");
  auto read = device_key();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "could not read the keychain: the collection is locked");
  EXPECT_EQ(writes(), 0u);

  // The read fault has to go first; otherwise device_key() would stop at the read again and never
  // reach the failing write.
  secrets_->clear_faults();
  secrets_->fail(MemorySecretBackend::Op::set, kService, kAccount, "no space");
  auto write = device_key();
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error(), "could not save to the keychain: no space");
  // A key that could not be saved is neither returned nor left behind.
  EXPECT_EQ(secrets_->get(kService, kAccount), std::nullopt);
}

TEST_F(DeviceKeyTest, AKeyringThatDoesNotAnswerIsGivenUpOnAfterTheWait) {
  // The read blocks until release(), so only the 150 ms limit passed to device_key() can end the
  // call.
  secrets_->hang(MemorySecretBackend::Op::read, kService, kAccount);
  const auto began = std::chrono::steady_clock::now();
  auto key = device_key(150ms);
  const auto waited = std::chrono::steady_clock::now() - began;
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), sentence::kKeychainNoAnswer);
  // Far above the 150 ms limit on purpose: a slow machine still passes, while a call that ignored
  // its limit would not return at all before release().
  EXPECT_LT(waited, 5s);
  // The hung read goes on once the keyring answers, and mints then. Wait
  // for that write: the abandoned job must not outlive the test's keyring
  // (it would reach whatever backend the next test or the exit leaves).
  secrets_->release();
  // Bounds the polling, so a write that never comes fails the count below instead of hanging the
  // test.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (writes() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(writes(), 1u);
}

TEST(NameOrFallback, TrimmedCutOrTheFallback) {
  // Built apart: GCC 12 misreads the bounds of a temporary joined inside the
  // table (-Warray-bounds).
  std::string long_name(120, 'x');
  long_name += '\n';
  // The 121 characters of long_name lose the newline and are then cut to 100. In the last row the
  // literal is split because a hex escape takes in every hex digit that follows: joined, \xa9 and
  // e would be read as one escape.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "Linux"},
      {"", "Linux"},
      {"   ", "Linux"},
      {" Studio\n", "Studio"},
      {long_name, std::string(100, 'x')},
      {"Ren\xc3\xa9" "e", "Ren\xc3\xa9" "e"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(name_or_fallback(name), want) << name.value_or("(none)");
}

TEST(Registration, KeepsOnlyATimeZoneOfTheRightShape) {
  // 65 characters: its first 64 pass and the whole does not, which puts the limit at exactly 64.
  const std::string k65 = "A" + std::string(64, 'b');
  // A zone must begin with a letter, have no empty part between slashes and hold no inner space or
  // non-ASCII byte. One that fails is dropped from the registration; it does not make the
  // registration fail.
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {"Europe/London", "Europe/London"},
      {" Europe/London ", "Europe/London"},
      {"America/Argentina/Buenos_Aires", "America/Argentina/Buenos_Aires"},
      {"Etc/GMT+5", "Etc/GMT+5"},
      {"Etc/GMT-14", "Etc/GMT-14"},
      {"UTC", "UTC"},
      {k65.substr(0, 64), k65.substr(0, 64)},
      {k65, std::nullopt},
      {"Etc//UTC", std::nullopt},
      {"1Europe/London", std::nullopt},
      {"/Europe/London", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"Europe/Lon don", std::nullopt},
      {"Europe/Lond\xc3\xb3n", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [zone, want] : cases) {
    const Registration r = registration("key", "Studio", zone);
    EXPECT_EQ(r.timezone, want) << zone.value_or("(none)");
  }

  // Comparing the whole JSON text also fixes the order of the members. The name of 150 characters
  // is cut to 100 here as well.
  const Registration r = registration("3f2c1a9e-7b4d-4e8f-9a0b-1c2d3e4f5a6b", std::string(150, 'n'), "Europe/London");
  EXPECT_EQ(text::dump_json(text::to_json(r)),
            fmt::format(R"({{"device_key":"3f2c1a9e-7b4d-4e8f-9a0b-1c2d3e4f5a6b","name":"{}","platform":"linux",)"
                        R"("app_version":"{}","timezone":"Europe/London"}})",
                        std::string(100, 'n'), hosts::kVersion));
  // Without a zone the member is left out altogether, not sent as null.
  EXPECT_EQ(text::dump_json(text::to_json(registration("k", "n", std::nullopt))),
            fmt::format(R"({{"device_key":"k","name":"n","platform":"linux","app_version":"{}"}})", hosts::kVersion));
}

TEST(ApiHost, StagingOnlyForTheExactWords) {
  testkit::EnvGuard env;
  // The match is exact, with no trimming or case folding, and everything else means production.
  // Unset and set to empty are separate rows because the environment tells them apart.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false}, {"stage", true},    {"staging", true},  {"Staging", false},
      {"staging ", false},   {"production", false}, {"", false},
  };
  for (const auto& [value, staging] : cases) {
    if (value) env.set("OVEL_ENV", *value);
    else env.unset("OVEL_ENV");
    EXPECT_EQ(api_host(), staging ? hosts::staging().api : hosts::production().api) << value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace ovel::devices
