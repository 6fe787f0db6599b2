// The keychain over the in-memory secret store: the stored form, reads of
// what other writers left, the clean-up after a failed write, erasing, and
// GATE.
#include "keychain/keychain.h"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "keychain/stored_form.h"
#include "platform/memory_secrets.h"

namespace ovel::keychain {
namespace {

using platform::MemorySecretBackend;
using Op = MemorySecretBackend::Op;
using namespace std::chrono_literals;

// What a read answers, written for comparison.
using Read = Result<std::optional<std::string>>;
// std::in_place builds the success value directly, so a stored string is compared as an answer and
// can't be mistaken for an error.
Read stored(std::string value) { return Read(std::in_place, std::move(value)); }
// Success holding nullopt means the store answered and has no usable value. A failed read is a
// different result, built with fail().
Read nothing() { return Read(std::in_place, std::nullopt); }

constexpr std::string_view kService = "app.ovel.desktop";
constexpr std::string_view kAccount = "acct";
const std::string kSmile = "\U0001F600";  // two UTF-16 units

// Repeats by whole strings, so n counts characters even where one takes several bytes: 640 of
// kSmile is 640 characters, 1,280 UTF-16 units and 2,560 bytes.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Builds the stored head independently of the writer: marker, decimal count, U+0001, then the
// first piece. The count includes the piece in the head itself, so a value with parts 1 and 2 has
// n = 3.
std::string head(int n, std::string_view first) {
  return std::string(kChunkMarker) + std::to_string(n) + "\x01" + std::string(first);
}

// store_ must stay declared before scoped_, because members are initialised in declaration order
// and scoped_ is built from it. The test keeps its own pointer to the backend, so it can plant
// items, set faults and inspect what the keychain left.
class MemoryKeychain : public ::testing::Test {
 protected:
  std::shared_ptr<MemorySecretBackend> store_ = std::make_shared<MemorySecretBackend>();
  ScopedBackend scoped_{store_};

  // Goes straight to the store instead of through read(), so a test sees the raw stored form,
  // marker included.
  std::optional<std::string> item(std::string_view account) const {
    return store_->get(std::string(kService), std::string(account));
  }
  std::string part(int i) const { return part_account(kAccount, i); }
  std::size_t item_count() const { return store_->items().size(); }
};

// A value of up to 1,280 units is stored whole unless it begins with U+0001. A longer one is cut
// into pieces of at most 1,248 units, so 1,281 gives 1,248 + 33. An invalid byte counts as one
// unit: 1,280 + 2 = 1,282, which gives 1,248 + 34.
TEST_F(MemoryKeychain, StoresEachValueInItsFormAndReadsItBack) {
  struct Case {
    std::string name;
    std::string value;
    std::vector<std::size_t> piece_units;  // empty: stored whole
  } cases[] = {
      {"empty", "", {}},
      {"1,280 units", std::string(1280, 'x'), {}},
      {"1,281 units", std::string(1281, 'x'), {1248, 33}},
      {"640 astral characters", repeat(kSmile, 640), {}},
      // 1 + 623 * 2 = 1,247: one more would split a surrogate pair.
      {"astral characters across a cut", "a" + repeat(kSmile, 640), {1247, 34}},
      {"leading U+0001", "\x01" "abcd", {5}},
      {"U+0000 inside", std::string("a\0b", 3), {}},
      {"39,936 units", std::string(39936, 'y'), std::vector<std::size_t>(32, 1248)},
      {"invalid UTF-8 bytes kept", std::string(1280, 'z') + "\xff\xc3", {1248, 34}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from an empty account, so that the item counts below cover this case alone.
    ASSERT_TRUE(erase(kService, kAccount));
    ASSERT_TRUE(write(kService, kAccount, c.value));
    const auto kept = item(kAccount);
    ASSERT_TRUE(kept);
    if (c.piece_units.empty()) {
      EXPECT_EQ(*kept, c.value);
      EXPECT_EQ(item_count(), 1u);
    } else {
      const auto parsed = detail::parse_head(*kept);
      ASSERT_TRUE(parsed);
      ASSERT_EQ(parsed->count, static_cast<int>(c.piece_units.size()));
      // Rebuilding the head from its parsed fields and comparing the whole string also pins how
      // the count is written. A sign or a leading zero would parse to the same number but fail
      // here.
      EXPECT_EQ(*kept, head(parsed->count, parsed->first));
      std::string joined(parsed->first);
      EXPECT_EQ(detail::utf16_units(parsed->first), c.piece_units[0]);
      // Starts at 1 because piece 0 travels inside the head and has no part account of its own.
      for (int i = 1; i < parsed->count; ++i) {
        const auto p = item(part(i));
        ASSERT_TRUE(p) << "part " << i;
        EXPECT_EQ(detail::utf16_units(*p), c.piece_units[i]) << "part " << i;
        joined += *p;
      }
      EXPECT_EQ(joined, c.value);
      // The head is one item and holds the first piece, so the number of items equals the number
      // of pieces.
      EXPECT_EQ(item_count(), c.piece_units.size());
    }
    EXPECT_EQ(read(kService, kAccount), stored(c.value));
  }
  // The one example written out in full.
  ASSERT_TRUE(write(kService, kAccount, "\x01" "abcd"));
  // The value starts with U+0001, so it is wrapped as a single chunk to keep it from being taken
  // for a header. The literal is split before "abcd" because a hex escape takes in every hex digit
  // that follows it.
  EXPECT_EQ(item(kAccount), std::string("\x01ovel-chunked-v1:1\x01\x01" "abcd"));
}

// A header that doesn't parse to a count in range is an ordinary value and comes back byte for
// byte. "+2" and "02" both parse as 2, so the read joins "ab" from the head with "CD" from part 1.
// A count of 1 with nothing after it is the empty string.
TEST_F(MemoryKeychain, ReadsAStoredValueAsAChunkHeaderOnlyWhenItsCountIsOneToThirtyTwo) {
  struct Case {
    std::string kept;
    std::string want;
  } cases[] = {
      {"\x01ovel-chunked-v1:abc", "\x01ovel-chunked-v1:abc"},  // no second U+0001
      {"\x01ovel-chunked-v1:\x01" "ab", "\x01ovel-chunked-v1:\x01" "ab"},
      {"\x01ovel-chunked-v1:0\x01" "ab", "\x01ovel-chunked-v1:0\x01" "ab"},
      {"\x01ovel-chunked-v1:33\x01" "ab", "\x01ovel-chunked-v1:33\x01" "ab"},
      {"\x01ovel-chunked-v1:x\x01" "ab", "\x01ovel-chunked-v1:x\x01" "ab"},
      {"\x01ovel-chunked-v1:-2\x01" "ab", "\x01ovel-chunked-v1:-2\x01" "ab"},
      {"\x01ovel-chunked-v1:+\x01" "ab", "\x01ovel-chunked-v1:+\x01" "ab"},
      {"\x01ovel-chunked-v1:99999999999999999999\x01" "ab", "\x01ovel-chunked-v1:99999999999999999999\x01" "ab"},
      {"\x01ovel-chunked-v1:+2\x01" "ab", "abCD"},
      {"\x01ovel-chunked-v1:02\x01" "ab", "abCD"},
      {"\x01ovel-chunked-v1:1\x01", ""},
      {"\x01ovel-chunked-v2:2\x01" "ab", "\x01ovel-chunked-v2:2\x01" "ab"},
  };
  // Part 1 is present for all the cases, so a wrongly accepted header would show up as a changed
  // answer.
  store_->put(std::string(kService), part(1), "CD");
  for (const auto& c : cases) {
    store_->put(std::string(kService), std::string(kAccount), c.kept);
    EXPECT_EQ(read(kService, kAccount), stored(c.want)) << c.kept;
  }
}

TEST_F(MemoryKeychain, AnswersNoneForNoItemAndForAChunkedValueMissingAPart) {
  EXPECT_EQ(read(kService, kAccount), nothing());
  // 4,000 units make four items: 3 * 1,248 = 3,744 in the head and parts 1 and 2, and the
  // remaining 256 in part 3.
  ASSERT_TRUE(write(kService, kAccount, std::string(4000, 'q')));
  ASSERT_TRUE(store_->get(std::string(kService), part(3)));
  // The temporary gate hold lasts until the end of this statement, so it is gone before the read
  // below. Taking out a middle part shows that a gap gives no value, not a shortened one.
  ASSERT_TRUE(delete_one(hold_gate(), kService, part(2)).value());
  EXPECT_EQ(read(kService, kAccount), nothing());
}

TEST_F(MemoryKeychain, WritingAShortValueOverALongOneDeletesTheOldParts) {
  ASSERT_TRUE(write(kService, kAccount, std::string(4 * 1248, 'L')));
  ASSERT_EQ(item_count(), 4u);
  ASSERT_TRUE(write(kService, kAccount, "short"));
  // Compares the whole store, so a leftover part under any account would fail the test.
  EXPECT_EQ(store_->items(), (std::map<std::pair<std::string, std::string>, std::string>{
                                 {{std::string(kService), std::string(kAccount)}, "short"}}));
  // A two-piece value over a four-piece one keeps part 1 and drops 2 and 3.
  ASSERT_TRUE(write(kService, kAccount, std::string(4 * 1248, 'L')));
  // 1,300 units are 1,248 + 52: the head and part 1.
  ASSERT_TRUE(write(kService, kAccount, std::string(1300, 'M')));
  EXPECT_EQ(item_count(), 2u);
  EXPECT_EQ(read(kService, kAccount), stored(std::string(1300, 'M')));
}

TEST_F(MemoryKeychain, AFailedWriteLeavesNeitherTheNewValueNorTheOldOne) {
  struct Case {
    Op op;
    std::string account;
    std::string want;
  } cases[] = {
      {Op::set, "acct.part2", "could not save to the keychain: disk full"},
      {Op::open, "acct.part1", "could not open the keychain: disk full"},
      {Op::set, "acct", "could not save to the keychain: disk full"},
      {Op::open, "acct", "could not open the keychain: disk full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account);
    store_->clear_faults();
    // 3,000 units are 1,248 + 1,248 + 504. This write also replaces an item that the previous case
    // could not delete, since the head, part 1 and part 2 are all written again.
    ASSERT_TRUE(write(kService, kAccount, std::string(3000, 'o')));  // the old value, three items
    store_->fail(c.op, std::string(kService), c.account, "disk full");
    // The answer names the failure that stopped the write, even where the clean-up then meets the
    // same fault.
    EXPECT_EQ(write(kService, kAccount, std::string(4000, 'n')), Status(fail(c.want)));
    // Whatever failed to open cannot be deleted either; everything else is gone.
    const std::size_t left = c.op == Op::open ? store_->get(std::string(kService), c.account).has_value() : 0;
    EXPECT_EQ(item_count(), left);
  }
}

// The limit is on pieces, not only on units. In the second value the first piece ends at 1,247
// units, 31 full pieces take 38,688 more, and the final "b" would need a 33rd.
TEST_F(MemoryKeychain, RefusesAValueThatWouldNeedMoreThanThirtyTwoItemsBeforeTouchingAnything) {
  ASSERT_TRUE(write(kService, kAccount, "old"));
  const std::size_t calls_before = store_->calls().size();
  for (const std::string& value : {std::string(39937, 'x'),
                                   // 39,936 units, but the first cut falls before a pair: 33 pieces.
                                   "a" + repeat(kSmile, 19967) + "b"}) {
    EXPECT_EQ(write(kService, kAccount, value), Status(fail("could not save to the keychain: the value is too long")));
  }
  // Compared before the read below, which makes store calls of its own. An equal count shows that
  // the refusal came before the store was asked anything.
  EXPECT_EQ(store_->calls().size(), calls_before);
  EXPECT_EQ(read(kService, kAccount), stored("old"));
}

// A part that can't be opened or read fails the whole read with its cause, while a part that is
// missing gives no value. One write serves all the cases, because a failed read changes nothing in
// the store.
TEST_F(MemoryKeychain, ReadFailuresNameTheStepThatFailed) {
  ASSERT_TRUE(write(kService, kAccount, std::string(3000, 'r')));
  struct Case {
    Op op;
    std::string account;
    std::string want;
  } cases[] = {
      {Op::open, "acct", "could not open the keychain: locked"},
      {Op::read, "acct", "could not read the keychain: locked"},
      {Op::open, "acct.part2", "could not open the keychain: locked"},
      {Op::read, "acct.part1", "could not read the keychain: locked"},
  };
  for (const auto& c : cases) {
    store_->clear_faults();
    store_->fail(c.op, std::string(kService), c.account, "locked");
    EXPECT_EQ(read(kService, kAccount), Read(fail(c.want))) << c.account;
  }
}

TEST_F(MemoryKeychain, EraseRemovesEveryItemAndGoesOnPastFailures) {
  EXPECT_TRUE(erase(kService, "never-stored"));

  ASSERT_TRUE(write(kService, kAccount, std::string(3000, 'e')));
  // 31 is the highest part number, since a value has at most 32 items and the head is one of them.
  store_->put(std::string(kService), part(31), "stray");  // past a gap: only erase reaches it
  store_->put(std::string(kService), "other", "kept");
  ASSERT_TRUE(erase(kService, kAccount));
  EXPECT_EQ(store_->items(), (std::map<std::pair<std::string, std::string>, std::string>{
                                 {{std::string(kService), "other"}, "kept"}}));

  ASSERT_TRUE(write(kService, kAccount, std::string(3000, 'e')));
  store_->fail(Op::remove, std::string(kService), std::string(kAccount), "busy");
  store_->fail(Op::remove, std::string(kService), part(2), "gone away");
  // Two removals fail, and the answer carries the head's cause, "busy". Part 1 is gone all the
  // same, so the first failure doesn't end the loop.
  EXPECT_EQ(erase(kService, kAccount), Status(fail("could not clear the keychain: busy")));
  EXPECT_TRUE(item(kAccount));
  EXPECT_FALSE(item(part(1)));
  EXPECT_TRUE(item(part(2)));
  std::size_t removes = 0;
  // Each matching call adds 1. The prefix covers the head and its parts, and the head with parts 1
  // to 31 makes 32.
  for (const auto& call : store_->calls()) removes += call.op == Op::remove && call.account.starts_with(kAccount);
  EXPECT_GE(removes, 32u);

  store_->clear_faults();
  store_->fail_every(Op::open, "no keyring");
  EXPECT_EQ(erase(kService, kAccount), Status(fail("could not open the keychain: no keyring")));
}

TEST_F(MemoryKeychain, DeleteOneSaysWhetherTheItemExisted) {
  store_->put(std::string(kService), std::string(kAccount), "v");
  // delete_one is handed the gate by its caller, so one hold covers the three calls.
  const GateHold gate = hold_gate();
  EXPECT_EQ(delete_one(gate, kService, kAccount), Result<bool>(true));
  EXPECT_EQ(delete_one(gate, kService, kAccount), Result<bool>(false));
  store_->fail(Op::remove, std::string(kService), std::string(kAccount), "denied");
  // The item is already gone here, yet a failing removal is reported as an error and not as "did
  // not exist".
  EXPECT_EQ(delete_one(gate, kService, kAccount), Result<bool>(fail("could not clear the keychain: denied")));
}

// Reads only what the store hands back, and throws on the first read.
class ThrowingOnce final : public platform::SecretBackend {
 public:
  Result<platform::SecretItem> open(std::string_view s, std::string_view a) override {
    return platform::SecretItem{std::string(s), std::string(a)};
  }
  std::expected<std::string, platform::SecretError> read(const platform::SecretItem&) override {
    // exchange() returns the previous value, so the first read sees false and throws, and later
    // reads see true and go on.
    if (!thrown_.exchange(true)) throw std::runtime_error("the keyring library gave up");
    return "after";
  }
  Status set(const platform::SecretItem&, std::string_view) override { return {}; }
  std::expected<void, platform::SecretError> remove(const platform::SecretItem&) override { return {}; }

 private:
  // Atomic because the two reads come from different threads.
  std::atomic<bool> thrown_{false};
};

TEST(Gate, AHolderThatEndedAbnormallyDoesNotBlockLaterCalls) {
  ScopedBackend scoped(std::make_shared<ThrowingOnce>());
  EXPECT_THROW((void)read(kService, kAccount), std::runtime_error);
  std::optional<Read> second;
  // The second read runs on another thread, so a gate still held by the first would keep it
  // waiting and the join would not return. The join must also come before the test looks at the
  // result.
  std::jthread t([&] { second = read(kService, kAccount); });
  t.join();
  EXPECT_EQ(second, stored("after"));
}

TEST_F(MemoryKeychain, GateKeepsAReaderFromSeeingAHalfWrittenValue) {
  ASSERT_TRUE(write(kService, kAccount, std::string(3000, 'a')));
  // The writer hangs with part 1 of the new value written.
  store_->hang(Op::set, std::string(kService), part(2));
  std::jthread writer([&] { EXPECT_TRUE(write(kService, kAccount, std::string(3000, 'b'))); });
  // Waits until the writer is stuck inside the store, and so holds the gate, before the reader
  // starts. Otherwise the reader might get in first and see the old value.
  ASSERT_TRUE(store_->wait_hung(1, 5s));
  std::atomic<bool> read_done{false};
  std::optional<std::string> seen;
  std::jthread reader([&] {
    seen = read(kService, kAccount).value();
    read_done = true;
  });
  // The reader is queued behind the writer: it has not reached the store.
  const std::size_t calls = store_->calls().size();
  // Gives the reader time to go wrong: without the gate it would finish, or at least add store
  // calls, while the writer hangs.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(read_done);
  EXPECT_EQ(store_->calls().size(), calls);
  store_->release();
  writer.join();
  reader.join();
  // The answer is the complete new value, not a mix of old and new pieces. seen is a plain
  // variable, so it is compared only after the reader is joined.
  EXPECT_EQ(seen, std::string(3000, 'b'));
}

}  // namespace
}  // namespace ovel::keychain
