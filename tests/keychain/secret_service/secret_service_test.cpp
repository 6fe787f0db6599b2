// The keychain over the real Secret Service: gnome-keyring on a bus of the
// test's own, under a temporary home.
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "keychain/keychain.h"
#include "platform/secret_store.h"
#include "rt/process.h"
#include "support/keyring.h"
#include "support/temp_home.h"
#include "text/codec.h"

namespace ovel::keychain {
namespace {

namespace fs = std::filesystem;
// What a read answers, written for comparison.
using Read = Result<std::optional<std::string>>;
// Builds the success value in place, so comparing it with a read also checks that the read did not
// fail.
Read stored(std::string value) { return Read(std::in_place, std::move(value)); }
// No item is a successful answer here; a failure would compare unequal.
Read nothing() { return Read(std::in_place, std::nullopt); }

constexpr std::string_view kService = "app.ovel.desktop.test";

// `secret-tool` with the given arguments; its stdout.
std::string secret_tool(std::vector<std::string> args, std::string_view input = {}) {
  // argv[0] is added here, so callers pass just the subcommand and its arguments.
  args.insert(args.begin(), "secret-tool");
  auto r = rt::run(rt::Command{.argv = args}, input, std::chrono::seconds(20));
  // Reports the tool's own stderr if it ran and failed, or the launch error if it didn't run. The
  // expectation doesn't stop the test, so the return below has its own fallback.
  EXPECT_TRUE(r && r->status.success()) << (r ? r->err : r.error());
  return r ? r->out : "";
}

// What `secret-tool search --all service <service>` lists: the items on
// stdout, their attributes on stderr.
std::string listing(std::string_view service) {
  // Without --all, secret-tool search stops at the first match, and the parts of a long value
  // would go unseen.
  auto r = rt::run(rt::Command{.argv = {"secret-tool", "search", "--all", "service", std::string(service)}}, {},
                   std::chrono::seconds(20));
  EXPECT_TRUE(r && r->status.success()) << (r ? r->err : r.error());
  return r ? r->out + r->err : "";
}

// The regular files under `root` that contain `needle`.
std::vector<fs::path> files_containing(const fs::path& root, std::string_view needle) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // The file type is tested first, so directories are not opened for reading.
    if (e.is_regular_file() && testkit::read_file(e.path()).find(needle) != std::string::npos) out.push_back(e.path());
  }
  return out;
}

// Base classes are constructed before members, so KeyringTest's constructor has finished when the
// backend is created. SetUp runs after both.
class SecretService : public testkit::KeyringTest {
 protected:
  ScopedBackend scoped_{platform::secret_service_backend()};
};

TEST_F(SecretService, ALongValueRoundTripsThroughThirtyTwoItemsThatStayEncryptedOnDisk) {
  // 39,936 units: the head and 31 parts, none of them in the clear on disk.
  const std::string marker = "ovel-secret-" + text::random_hex(8);
  std::string value;
  while (value.size() < 39936) value += marker + "|";
  // The loop overshoots, and this cuts back to exactly 32 * 1,248. The text is ASCII, so bytes and
  // UTF-16 units agree.
  value.resize(39936);
  ASSERT_TRUE(write(kService, "session", value));
  EXPECT_EQ(read(kService, "session"), stored(value));

  std::set<std::string> accounts;
  const std::string items = listing(kService);
  // Has no step expression because the body moves past the key it just found. Accounts go into a
  // set, so the order in which the tool lists them doesn't matter.
  for (std::size_t at = 0; (at = items.find("attribute.account = ", at)) != std::string::npos;) {
    at += std::string_view("attribute.account = ").size();
    accounts.insert(items.substr(at, items.find('\n', at) - at));
  }
  std::set<std::string> want{"session"};
  for (int i = 1; i < kMostItems; ++i) want.insert(part_account("session", i));
  EXPECT_EQ(accounts, want);

  // Shows that the keyring did reach the disk. Without this, finding no marker below could just
  // mean that nothing had been written.
  EXPECT_TRUE(fs::exists(home_.data_home() / "keyrings" / "login.keyring"));
  EXPECT_EQ(files_containing(home_.home(), marker), std::vector<fs::path>{});

  ASSERT_TRUE(erase(kService, "session"));
  EXPECT_EQ(read(kService, "session"), nothing());
  // Covers stdout and stderr together, so neither an item nor an attribute of this service may
  // remain, parts included.
  EXPECT_EQ(listing(kService), "");
}

TEST_F(SecretService, EveryByteRoundTripsAndMissingItemsAreNoError) {
  EXPECT_EQ(read(kService, "absent"), nothing());
  EXPECT_EQ(delete_one(hold_gate(), kService, "absent"), Result<bool>(false));
  EXPECT_TRUE(erase(kService, "absent"));

  // Lengths are given where the text holds a NUL, which would otherwise end the literal early. The
  // lone U+0001 takes the chunked form, and \xff is not valid UTF-8.
  for (const std::string& value : {std::string("nul\0inside\0", 11), std::string(), std::string("\x01", 1),
                                   std::string("caf\xc3\xa9 \xf0\x9f\x98\x80 \xff")}) {
    ASSERT_TRUE(write(kService, "bytes", value));
    EXPECT_EQ(read(kService, "bytes"), stored(value));
  }
  // Replacing keeps one item, labelled with its service and account.
  ASSERT_TRUE(write(kService, "bytes", "second"));
  const std::string items = listing(kService);
  // The newline is part of the match, so the account must end right after "bytes".
  EXPECT_NE(items.find("label = app.ovel.desktop.test bytes\n"), std::string::npos) << items;
  // Searches again from one past the first label; finding none means there is a single item.
  EXPECT_EQ(items.find("label = ", items.find("label = ") + 1), std::string::npos) << items;
}

TEST_F(SecretService, ItemsOfOtherProgramsAreNeitherReadNorErased) {
  // The secret goes in on stdin. The item matches on both service and account, so the test shows
  // that these two attributes alone don't make it one of the keychain's.
  secret_tool({"store", "--label=theirs", "service", std::string(kService), "account", "shared"}, "their secret");
  EXPECT_EQ(read(kService, "shared"), nothing());
  ASSERT_TRUE(erase(kService, "shared"));
  EXPECT_EQ(secret_tool({"lookup", "service", std::string(kService), "account", "shared"}), "their secret");
}

TEST(NoSecretService, EveryOperationFailsAndNothingIsWritten) {
  testkit::TempHome home;
  // Set before the backend is created, so no session bus is reachable from the start. This test
  // doesn't use the keyring fixture, which would provide one.
  home.set_env("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  ScopedBackend scoped(platform::secret_service_backend());
  const std::string prefix = "could not open the keychain: ";
  auto r = read(kService, "session");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with(prefix)) << r.error();
  // The prefix alone would not tell the user why, so a cause must follow it.
  EXPECT_GT(r.error().size(), prefix.size());
  auto w = write(kService, "session", "a value that has nowhere to go");
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().starts_with(prefix)) << w.error();
  auto e = erase(kService, "session");
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().starts_with(prefix)) << e.error();
  // Walks the whole temporary home: a failed write must not fall back to keeping the value in a
  // file.
  for (const auto& entry : fs::recursive_directory_iterator(home.root()))
    EXPECT_FALSE(entry.is_regular_file()) << entry.path();
}

}  // namespace
}  // namespace ovel::keychain
