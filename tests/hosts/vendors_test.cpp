// The model vendors' base addresses: the build's https origins, and an
// override that takes loopback origins only, so that a key can be sent to
// nothing but the vendors or a fake on this machine.
#include "hosts/vendors.h"

#include <gtest/gtest.h>

namespace ovel::hosts {
namespace {

TEST(Vendors, TheBuildsAddressesUnlessALoopbackOverrideIsInForce) {
  EXPECT_EQ(vendors(), (Vendors{"https://api.anthropic.com", "https://api.openai.com"}));
  ASSERT_TRUE(set_vendor_override(Vendors{"http://127.0.0.1:4000", "http://openai.localhost:4001"}));
  EXPECT_EQ(vendors(), (Vendors{"http://127.0.0.1:4000", "http://openai.localhost:4001"}));

  for (const Vendors& v : {Vendors{"https://api.anthropic.com", "http://127.0.0.1:1"},
                           Vendors{"http://127.0.0.1:1", "http://10.0.0.2:80"},
                           Vendors{"http://127.0.0.1:1/v1", "http://127.0.0.1:1"}}) {
    EXPECT_FALSE(set_vendor_override(v)) << v.anthropic << " " << v.openai;
  }
  EXPECT_EQ(vendors().anthropic, "http://127.0.0.1:4000");  // a refused one changes nothing
  ASSERT_TRUE(set_vendor_override(std::nullopt));
  EXPECT_EQ(vendors(), built_vendors());
}

TEST(Vendors, TheJsonFormIsCheckedLikeTheOverride) {
  auto read = read_vendor_override(vendor_override_json({"http://127.0.0.1:5", "http://127.0.0.1:6"}));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->openai, "http://127.0.0.1:6");
  EXPECT_FALSE(read_vendor_override(R"({"anthropic":"http://127.0.0.1:5"})"));
  EXPECT_FALSE(read_vendor_override(R"({"anthropic":"http://evil.example:5","openai":"http://127.0.0.1:6"})"));
  EXPECT_FALSE(read_vendor_override("[]"));
}

}  // namespace
}  // namespace ovel::hosts
