// The embedded front end: the files of the web front end compiled into the
// program (deflate-compressed where that saves space) and served to the
// window from the program's own scheme, with the content security policy and
// the hashes of the set's scripts on every HTML page.
//
// A set is generated at build time by tools/embed from a folder; each
// executable links the one set it serves.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ovel::app {

struct AssetRow {
  std::string_view key;     // "/index.html", "/assets/index-IOhAGR9z.js"
  std::size_t offset = 0;   // into the set's blob
  std::size_t stored = 0;   // bytes in the blob
  std::size_t size = 0;     // bytes once unpacked
  bool deflated = false;    // raw deflate, else stored as is
};

struct PageHashes {
  std::string_view key;                       // the HTML page
  std::span<const std::string_view> scripts;  // its inline scripts' hash sources
};

struct AssetSet {
  const unsigned char* blob = nullptr;
  std::span<const AssetRow> rows;                    // sorted by key
  std::span<const std::string_view> script_hashes;   // "'sha256-…'" of every .js file
  std::span<const PageHashes> pages;

  // The unpacked bytes of `key` (exact match), or nullopt. A row that does
  // not unpack counts as missing. Nothing is cached.
  std::optional<std::string> lookup(std::string_view key) const;
  std::vector<std::string_view> keys() const;
  // The hashes for every page, then the page's own inline-script hashes.
  std::vector<std::string_view> hashes_for(std::string_view page) const;
};

struct AssetResponse {
  std::string key;   // the file served
  std::string mime;
  std::string body;
  std::optional<std::string> content_security_policy;  // HTML pages only
};

// The content type of a file by its extension.
std::string_view mime_type(std::string_view key);

// Answers a request path of the window's scheme: one trailing "/" dropped,
// percent-escapes decoded, the empty path meaning "index.html"; a path with
// no file falls back to path + ".html", path + "/index.html", then the entry
// page. HTML pages carry `policy` extended by their script hashes and nonces.
// nullopt only when even the entry page is missing.
std::optional<AssetResponse> serve_asset(const AssetSet& set, std::string_view request_path,
                                         std::optional<std::string_view> policy);

// The policy for one page: `policy` with script-src made to exist and hold
// 'self', each nonce and each hash (and the same for style-src when the page
// has style nonces). Replaces the page's nonce placeholders in `page`.
std::string page_policy(std::string_view policy, std::string& page, std::span<const std::string_view> script_hashes);

// Placeholders the front end may put in its HTML, replaced per response by a
// fresh random number that the policy then admits.
inline constexpr std::string_view kScriptNoncePlaceholder = "__OVEL_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__OVEL_STYLE_NONCE__";

}  // namespace ovel::app
