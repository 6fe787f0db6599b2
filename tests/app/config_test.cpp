// The generated context and the start-up rules around it.
#include "app/config.h"

#include <gtest/gtest.h>

#include "app/deep_links.h"
#include "text/codec.h"

// Checks the settings built into the application context and the rules applied at start-up.
// build_context joins the fixed configuration to an asset set, and build_context_on_thread runs
// such a builder on a thread of its own and hands back its result. Version text and deep link
// payloads are parsed strictly, with malformed input refused as a whole.
const ovel::app::AssetSet& fixture_assets();

namespace ovel::app {
namespace {

TEST(Config, TheFixedSettings) {
  Context ctx = build_context(fixture_assets());
  const Config& c = ctx.config;
  EXPECT_EQ(c.product_name, "Ovel");
  EXPECT_EQ(c.identifier, "app.ovel.desktop");
  EXPECT_EQ(ctx.package.version, (SemVer{0, 22, 0}));
  EXPECT_EQ(ctx.package.description, "Ovel desktop");
  ASSERT_EQ(c.windows.size(), 1u);
  const WindowConfig& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Ovel");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1140, 860));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(720, 620));
  EXPECT_FALSE(w.center);
  // Red, green, blue and alpha; ff makes the background opaque.
  EXPECT_EQ(w.background, (std::array<std::uint8_t, 4>{0x24, 0x18, 0x37, 0xff}));
  EXPECT_EQ(c.deep_link_schemes, std::vector<std::string>{"app.ovel.desktop"});
  ASSERT_EQ(c.update_endpoints.size(), 1u);
  EXPECT_TRUE(c.update_endpoints[0].starts_with("https://"));
  EXPECT_TRUE(c.update_endpoints[0].ends_with("/v1/{{target}}/{{arch}}/{{current_version}}"));
  // The update key: 152 base64 characters of a two-line minisign key file.
  EXPECT_EQ(c.update_pubkey.size(), 152u);
  auto key = text::base64_decode(c.update_pubkey);
  ASSERT_TRUE(key);
  // 152 characters are 38 groups of 4, and each group gives 3 bytes, so 114 means there is no
  // padding.
  EXPECT_EQ(key->size(), 114u);
  EXPECT_TRUE(key->starts_with("untrusted comment: minisign public key: "));
  EXPECT_EQ(ctx.icon_rgba.size(), 4096u);
  // Compares addresses: the context points at the set it was given and does not copy it.
  EXPECT_EQ(ctx.assets, &fixture_assets());
}

TEST(Config, VersionText) {
  EXPECT_EQ(parse_semver("0.22.0"), (SemVer{0, 22, 0}));
  for (std::string_view bad : {"", "0.22", "0.22.0.1", "v0.22.0", "0.-1.0", "0.22.x"})
    EXPECT_THROW(parse_semver(bad), std::invalid_argument) << bad;
}

TEST(ConfigDeathTest, ABuilderThatThrowsExitsWith101) {
  // Runs in a child process, so the exit does not end the test program; the text is matched
  // against what the child writes to stderr.
  EXPECT_EXIT(build_context_on_thread([]() -> Context { throw std::runtime_error("bad version"); }),
              ::testing::ExitedWithCode(101), "generated application context panicked during creation: bad version");
}

TEST(Config, TheBuilderRunsOnAThreadWithAnEightMebibyteStack) {
  Context ctx = build_context_on_thread([] {
    // Deep enough to overflow a small default stack.
    volatile char big[6 * 1024 * 1024];
    // Writing to both ends touches the full 6 MiB, and volatile keeps the writes from being
    // dropped.
    big[0] = 1;
    big[sizeof big - 1] = 2;
    Context c;
    c.icon_size = big[0] + big[sizeof big - 1];
    return c;
  });
  // 1 + 2 from the two ends of the array, which shows that the result came back from the thread.
  EXPECT_EQ(ctx.icon_size, 3);
}

TEST(DeepLinks, Payloads) {
  // An empty list is a valid payload, but one bad entry refuses the whole list. Scheme and host
  // are lowercased: "OAuth" becomes "oauth".
  struct Case {
    std::string_view payload;
    std::optional<std::vector<std::string>> want;
  } cases[] = {
      {R"([])", std::vector<std::string>{}},
      {R"(["app.ovel.desktop://oauth/callback?code=a&state=b"])",
       std::vector<std::string>{"app.ovel.desktop://oauth/callback?code=a&state=b"}},
      {R"(["APP.OVEL.DESKTOP://OAuth/callback?x=1","app.ovel.desktop://second"])",
       std::vector<std::string>{"app.ovel.desktop://oauth/callback?x=1", "app.ovel.desktop://second"}},
      {R"(["app.ovel.desktop://ok", "not a url"])", std::nullopt},
      {R"(["app.ovel.desktop://ok", 3])", std::nullopt},
      {R"({"url":"app.ovel.desktop://x"})", std::nullopt},
      {R"(not json)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(deep_link_urls(c.payload), c.want) << c.payload;
}

}  // namespace
}  // namespace ovel::app
