// A mail account's credential: what the founder is told for each outcome of
// the keychain read, and the bounded wait over a keyring that hangs.
#include "ingest/secrets/secrets.h"

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "ingest/secrets/sentences.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "store/mail/progress.h"

namespace ovel::ingest::secrets {
namespace {

using platform::MemorySecretBackend;
using Op = MemorySecretBackend::Op;
using namespace std::chrono_literals;

const std::string kRef = "mail.0b7c";

class MailCredential : public ::testing::Test {
 protected:
  std::shared_ptr<MemorySecretBackend> store_ = std::make_shared<MemorySecretBackend>();
  keychain::ScopedBackend scoped_{store_};
};

TEST_F(MailCredential, SaysNoCredentialForNoItemAMissingPartAndAReadError) {
  EXPECT_EQ(load_or_say_why(kRef), Result<std::string>(fail("no credential saved for this account")));

  ASSERT_TRUE(keychain::write(kMailService, kRef, "hunter2"));
  EXPECT_EQ(load_or_say_why(kRef), Result<std::string>("hunter2"));
  EXPECT_EQ(load(kRef), Loaded(std::optional<std::string>("hunter2")));

  ASSERT_TRUE(keychain::write(kMailService, kRef, std::string(3000, 't')));
  EXPECT_EQ(load_or_say_why(kRef), Result<std::string>(std::string(3000, 't')));
  store_->fail(Op::read, std::string(kMailService), keychain::part_account(kRef, 1), "locked");
  EXPECT_EQ(load_or_say_why(kRef), Result<std::string>(fail("no credential saved for this account")));
  store_->clear_faults();
  ASSERT_TRUE(keychain::delete_one(keychain::hold_gate(), kMailService, keychain::part_account(kRef, 2)));
  EXPECT_EQ(load(kRef), Loaded(std::optional<std::string>()));
  EXPECT_EQ(load_or_say_why(kRef), Result<std::string>(fail("no credential saved for this account")));
}

TEST_F(MailCredential, AKeyringThatDoesNotAnswerIsReportedWhileTheReadKeepsTheGate) {
  ASSERT_TRUE(keychain::write(kMailService, kRef, "hunter2"));
  store_->hang(Op::read, std::string(kMailService), kRef);

  const auto start = std::chrono::steady_clock::now();
  auto said = load_or_say_why(kRef, 1s);
  const auto waited = std::chrono::steady_clock::now() - start;
  const std::string want =
      "the system keyring did not release the credential. If a keychain prompt appeared, allow it; "
      "otherwise unlock this computer and try again.";
  EXPECT_EQ(said, Result<std::string>(fail(want)));
  EXPECT_TRUE(want.starts_with(store::kCredentialNotReleased));
  EXPECT_GE(waited, 1s);
  EXPECT_LT(waited, 5s);
  ASSERT_TRUE(store_->wait_hung(1, 0ms));  // the read is still running

  // A second keychain call waits for the hung read: it does not reach the store.
  std::atomic<bool> erased{false};
  std::jthread second([&] {
    EXPECT_TRUE(keychain::erase(kMailService, kRef));
    erased = true;
  });
  const std::size_t calls = store_->calls().size();
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(erased);
  EXPECT_EQ(store_->calls().size(), calls);

  store_->release();
  second.join();
  EXPECT_TRUE(erased);
  EXPECT_FALSE(store_->get(std::string(kMailService), kRef));
}

}  // namespace
}  // namespace ovel::ingest::secrets
