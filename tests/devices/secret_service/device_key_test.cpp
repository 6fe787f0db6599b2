// The device key in a real Secret Service: minted once, then the same key
// from the keyring on every later call.
#include <gtest/gtest.h>

#include "devices/identity.h"
#include "keychain/keychain.h"
#include "platform/secret_store.h"
#include "support/keyring.h"

namespace ovel::devices {
namespace {

using namespace std::chrono_literals;

using DeviceKeyInKeyring = testkit::KeyringTest;

TEST_F(DeviceKeyInKeyring, MintedOnceAndFoundAfterwards) {
  keychain::ScopedBackend scoped{platform::secret_service_backend()};
  ASSERT_EQ(keychain::read(kKeyService, kKeyAccount), (Result<std::optional<std::string>>(std::nullopt)));
  auto first = device_key(20s);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(is_uuid(*first));
  EXPECT_EQ(keychain::read(kKeyService, kKeyAccount), (Result<std::optional<std::string>>(*first)));
  EXPECT_EQ(device_key(20s), *first);

  // A damaged item is replaced in the keyring itself.
  ASSERT_TRUE(keychain::write(kKeyService, kKeyAccount, "not-a-key"));
  auto replaced = device_key(20s);
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_TRUE(is_uuid(*replaced));
  EXPECT_NE(*replaced, *first);
  EXPECT_EQ(keychain::read(kKeyService, kKeyAccount), (Result<std::optional<std::string>>(*replaced)));
}

}  // namespace
}  // namespace ovel::devices
