// The embedded asset set built from fixtures/site by the embedder, served as
// the window's scheme serves it.
#include "app/assets.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "text/codec.h"

// Compares the embedded asset set with the folder it was built from, then checks how serve_asset
// turns a request path into a file, a type and a content security policy. The generated set comes
// from fixture_assets, while the cases about damaged rows build a small set by hand. The policy is
// tested twice: through whole pages, where script hashes are added, and through page_policy alone,
// where nonces are also written into the page.
const ovel::app::AssetSet& fixture_assets();

namespace ovel::app {
namespace {

namespace fs = std::filesystem;

// The source folder that the embedded bytes are compared with, so a changed fixture needs the set
// to be built again.
const fs::path kSite = fs::path(OVEL_TEST_SOURCE_DIR) / "fixtures" / "site";
// Has no script-src of its own; the expected policies below show one being added, starting with
// 'self'.
constexpr std::string_view kPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
    "worker-src 'self' blob:; connect-src 'self' ipc:";

// Opened as binary so that line ends are not translated. A file that cannot be opened reads as an
// empty string.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives a policy source expression: the raw 32-byte digest, not its hex form, in base64 and inside
// single quotes.
std::string hash_of(std::string_view bytes) {
  auto d = text::sha256(bytes);
  return "'sha256-" + text::base64_encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())) + "'";
}

TEST(Assets, EveryFileServedWithItsBytesAndType) {
  const AssetSet& set = fixture_assets();
  std::set<std::string> on_disk;
  // Builds keys the way the set spells them: relative to the site, with forward slashes on every
  // platform and a leading slash.
  for (const auto& e : fs::recursive_directory_iterator(kSite))
    if (e.is_regular_file()) on_disk.insert("/" + fs::relative(e.path(), kSite).generic_string());
  std::set<std::string> keys;
  for (auto k : set.keys()) keys.emplace(k);
  // Comparing whole sets catches a file that was left out as well as one that should not be there.
  EXPECT_EQ(keys, on_disk);

  // Looked up with at(), which throws on an unknown extension, so a fixture of a new type needs an
  // entry here.
  const std::map<std::string, std::string> types{
      {".html", "text/html"},   {".js", "text/javascript"}, {".css", "text/css"},   {".json", "application/json"},
      {".svg", "image/svg+xml"}, {".png", "image/png"},     {".woff2", "font/woff2"}};
  // The fixtures must include both kinds of row, or the byte comparison below would exercise only
  // one way of reading.
  bool some_deflated = false, some_stored = false;
  for (const AssetRow& row : set.rows) {
    some_deflated |= row.deflated;
    some_stored |= !row.deflated;
  }
  EXPECT_TRUE(some_deflated);  // the repetitive JSON
  EXPECT_TRUE(some_stored);    // the random font
  for (const std::string& key : on_disk) {
    auto r = serve_asset(set, key, std::nullopt);
    ASSERT_TRUE(r) << key;
    EXPECT_EQ(r->key, key);
    // The leading slash is dropped because joining a path with an absolute one would discard
    // kSite.
    EXPECT_EQ(r->body, read(kSite / key.substr(1))) << key;
    EXPECT_EQ(r->mime, types.at(fs::path(key).extension().string())) << key;
    // Unpacked afresh each time, to the same bytes.
    EXPECT_EQ(serve_asset(set, key, std::nullopt)->body, r->body);
  }
}

TEST(Assets, RequestPaths) {
  const AssetSet& set = fixture_assets();
  // The rows show the order of fallbacks: the path itself after percent decoding and without a
  // final slash, then the path with .html, then its index.html, and at last the entry page.
  // "/guide" thus ends at "/guide/index.html", and "/settings" at "/index.html".
  struct Case {
    std::string_view path, key;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/settings", "/index.html"},          // a front-end route
      {"/settings/", "/index.html"},
      {"/mail/inbox/42", "/index.html"},
      {"/about", "/about.html"},
      {"/about/", "/about.html"},
      {"/guide", "/guide/index.html"},
      {"/guide/", "/guide/index.html"},
      {"/assets/index-Fx7a_9Qz.js", "/assets/index-Fx7a_9Qz.js"},
      {"/assets/index-Fx7a_9Qz.js/", "/assets/index-Fx7a_9Qz.js"},
      {"/assets/index%2DFx7a%5F9Qz.js", "/assets/index-Fx7a_9Qz.js"},
      {"/assets/index%2dFx7a%5f9Qz.js", "/assets/index-Fx7a_9Qz.js"},
      {"/assets/INDEX-Fx7a_9Qz.js", "/index.html"},  // keys compare exactly
      {"/Index.html", "/index.html"},
      {"/assets/", "/index.html"},
      {"/%FF%FE", "/index.html"},
      {"//", "/index.html"},
  };
  for (const auto& c : cases) {
    auto r = serve_asset(set, c.path, kPolicy);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->key, c.key) << c.path;
  }
}

TEST(Assets, HtmlCarriesThePolicyWithTheScriptHashes) {
  const AssetSet& set = fixture_assets();
  const std::string js1 = hash_of(read(kSite / "assets/chunk-0aB-cD_e.js"));
  const std::string js2 = hash_of(read(kSite / "assets/index-Fx7a_9Qz.js"));
  // The hash covers the exact text between the script tags, so even a space added in the fixture
  // page changes it.
  const std::string inline_script = hash_of("window.inlineRan = true;");
  EXPECT_EQ(std::vector<std::string_view>(set.script_hashes.begin(), set.script_hashes.end()),
            (std::vector<std::string_view>{js1, js2}));

  auto page = serve_asset(set, "/", kPolicy);
  ASSERT_TRUE(page && page->content_security_policy);
  // The order is fixed: the set's script hashes first, then the hash of the page's own inline
  // script.
  EXPECT_EQ(*page->content_security_policy,
            fmt::format("{}; script-src 'self' {} {} {}", kPolicy, js1, js2, inline_script));
  EXPECT_EQ(page->body, read(kSite / "index.html"));

  // Pages without inline scripts get only the set's script hashes.
  auto about = serve_asset(set, "/about", kPolicy);
  EXPECT_EQ(*about->content_security_policy, fmt::format("{}; script-src 'self' {} {}", kPolicy, js1, js2));
  // Other files carry no policy, and without a configured policy pages carry none.
  EXPECT_FALSE(serve_asset(set, "/assets/index-B9ZiOrPQ.css", kPolicy)->content_security_policy);
  EXPECT_FALSE(serve_asset(set, "/", std::nullopt)->content_security_policy);
}

TEST(Assets, ARowThatDoesNotUnpackCountsAsMissing) {
  // "/broken" claims to be deflated but holds bytes no inflater accepts; the
  // request goes on to the next fallback, in the end the entry page.
  static const unsigned char blob[] = "\xff\xff\xff\xff<p>entry</p>";
  // Each row gives key, offset, stored size, unpacked size and whether it is deflated. The entry
  // page starts after the four FF bytes, and its text is 12 bytes long both stored and unpacked.
  static const AssetRow rows[] = {
      {"/broken", 0, 4, 100, true},
      {"/broken.html", 0, 4, 100, true},
      {"/index.html", 4, 12, 12, false},
  };
  AssetSet set{blob, rows, {}, {}};
  // The lookup itself reports the row as missing, which is what lets the fallbacks go on.
  EXPECT_FALSE(set.lookup("/broken"));
  auto r = serve_asset(set, "/broken", std::nullopt);
  ASSERT_TRUE(r);
  // Both "/broken" and "/broken.html" fail to unpack, so the request ends at the entry page.
  EXPECT_EQ(r->key, "/index.html");
  EXPECT_EQ(r->body, "<p>entry</p>");
  // Without even the entry page, nothing is served.
  AssetSet empty{blob, std::span<const AssetRow>(rows, 2), {}, {}};
  // The span takes only the first two rows, which leaves out "/index.html".
  EXPECT_FALSE(serve_asset(empty, "/", std::nullopt));
}

// The rows also pin the tidying: empty directives and doubled spaces go, a missing 'self' is put
// first in the extended directive, and with nothing to add no script-src appears.
TEST(Assets, PolicyExtension) {
  struct Case {
    std::string_view policy, page;
    std::vector<std::string_view> hashes;
    std::string want;  // with N standing for each nonce in turn
  } cases[] = {
      {"default-src 'self'", "<p>", {}, "default-src 'self'"},
      {"default-src 'self'", "<p>", {"'sha256-A'"}, "default-src 'self'; script-src 'self' 'sha256-A'"},
      {"script-src 'self' 'wasm-unsafe-eval'", "", {"'sha256-A'"}, "script-src 'self' 'wasm-unsafe-eval' 'sha256-A'"},
      {"script-src blob:", "", {"'sha256-A'"}, "script-src 'self' blob: 'sha256-A'"},
      {"  default-src  'self' ;; img-src data: ", "", {}, "default-src 'self'; img-src data:"},
      {"default-src 'self'", "<script nonce=\"__OVEL_SCRIPT_NONCE__\">", {"'sha256-A'"},
       "default-src 'self'; script-src 'self' 'nonce-N' 'sha256-A'"},
      {"style-src 'unsafe-inline'", "<style nonce=\"__OVEL_STYLE_NONCE__\">", {},
       "style-src 'self' 'unsafe-inline' 'nonce-N'"},
  };
  for (const auto& c : cases) {
    // A copy that page_policy can change, since it writes the nonce over the placeholder in the
    // page.
    std::string page(c.page);
    std::string got = page_policy(c.policy, page, c.hashes);
    // Put the nonces in the page back to N to compare.
    std::string want = c.want;
    // If the placeholder was not replaced, want keeps its N and the comparison below fails.
    if (page.find("__OVEL_") == std::string::npos && page != c.page) {
      // The nonce is the only quoted attribute in these pages, so it lies between the first two
      // quotes.
      std::size_t q1 = page.find('"'), q2 = page.find('"', q1 + 1);
      std::string nonce = page.substr(q1 + 1, q2 - q1 - 1);
      EXPECT_FALSE(nonce.empty());
      EXPECT_TRUE(std::all_of(nonce.begin(), nonce.end(), ::isdigit)) << nonce;
      // 'nonce-N' is 9 characters long, counting both single quotes.
      want.replace(want.find("'nonce-N'"), 9, "'nonce-" + nonce + "'");
    }
    EXPECT_EQ(got, want) << c.policy;
  }
}

}  // namespace
}  // namespace ovel::app
