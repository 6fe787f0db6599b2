// Serving the embedded front end: lookup with fallbacks, unpacking, and the
// per-page content security policy.
#include "app/assets.h"

#include <algorithm>
#include <cstdint>

#include <gio/gio.h>

#include "text/codec.h"
#include "text/unicode.h"

namespace ovel::app {
namespace {

// Finds an embedded file for a request path, unpacks it if needed and gives HTML pages a content
// security policy of their own. serve_asset drives the work: it tries several keys through
// AssetSet::lookup, which calls inflate for compressed rows, then has page_policy rewrite the page
// and its policy together. Both halves of that rewrite must reach the browser as a pair, since the
// numbers placed in the page are the ones the policy admits.
std::optional<std::string> inflate(const unsigned char* data, std::size_t size, std::size_t expected) {
  GZlibDecompressor* z = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_RAW);
  std::string out;
  out.resize(expected + 1);  // one spare byte tells a longer stream apart
  std::size_t in_pos = 0, out_pos = 0;
  bool ok = false;
  for (;;) {
    gsize read = 0, written = 0;
    GError* error = nullptr;
    GConverterResult r = g_converter_convert(G_CONVERTER(z), data + in_pos, size - in_pos, out.data() + out_pos,
                                             out.size() - out_pos, G_CONVERTER_INPUT_AT_END, &read, &written, &error);
    in_pos += read;
    out_pos += written;
    if (r == G_CONVERTER_ERROR) {
      g_error_free(error);
      break;
    }
    if (r == G_CONVERTER_FINISHED) {
      // Both too short and too long count as failure: with 10 bytes expected the buffer holds 11,
      // so an eleventh byte makes the sizes differ.
      ok = out_pos == expected;
      break;
    }
    // Stops when the buffer is full or a step neither reads nor writes, so a damaged stream cannot
    // keep the loop running.
    if (out_pos == out.size() || (read == 0 && written == 0)) break;
  }
  g_object_unref(z);
  if (!ok) return std::nullopt;
  out.resize(out_pos);
  return out;
}

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

// The first word of each part is the name and the rest are its sources, in order. "default-src
// 'self'; ; img-src a b" gives two directives, as a part without words is dropped.
std::vector<Directive> split_policy(std::string_view policy) {
  std::vector<Directive> out;
  while (!policy.empty()) {
    std::size_t semi = policy.find(';');
    std::string_view part = policy.substr(0, semi);
    policy = semi == std::string_view::npos ? std::string_view{} : policy.substr(semi + 1);
    Directive d;
    for (std::string_view word : text::split_whitespace(part)) {
      if (d.name.empty()) d.name = std::string(word);
      else d.sources.emplace_back(word);
    }
    if (!d.name.empty()) out.push_back(std::move(d));
  }
  return out;
}

// Replaces each placeholder in `page` by a fresh random number; answers the numbers.
std::vector<std::string> place_nonces(std::string& page, std::string_view placeholder) {
  std::vector<std::string> nonces;
  for (std::size_t at = page.find(placeholder); at != std::string::npos; at = page.find(placeholder, at)) {
    std::uint64_t n = 0;
    text::random_bytes(std::span(reinterpret_cast<std::uint8_t*>(&n), sizeof n));
    std::string nonce = std::to_string(n);
    page.replace(at, placeholder.size(), nonce);
    // Steps past the number just written; its length differs from the placeholder's, so the search
    // must go on from its end.
    at += nonce.size();
    nonces.push_back(std::move(nonce));
  }
  return nonces;
}

// With nothing to add the policy stays as it was. Otherwise "default-src 'self'" with script
// number 7 gains "script-src 'self' 'nonce-7'". A new script-src replaces default-src for scripts,
// so 'self' is needed to keep the program's own script files loading.
void extend(std::vector<Directive>& policy, std::string_view name, const std::vector<std::string>& nonces,
            std::span<const std::string_view> hashes) {
  if (nonces.empty() && hashes.empty()) return;
  auto it = std::find_if(policy.begin(), policy.end(), [&](const Directive& d) { return d.name == name; });
  if (it == policy.end()) {
    policy.push_back(Directive{std::string(name), {}});
    // push_back may move the vector's storage, so the iterator is taken anew.
    it = policy.end() - 1;
  }
  if (std::find(it->sources.begin(), it->sources.end(), "'self'") == it->sources.end())
    it->sources.insert(it->sources.begin(), "'self'");
  for (const auto& n : nonces) it->sources.push_back("'nonce-" + n + "'");
  for (auto h : hashes) it->sources.emplace_back(h);
}

}  // namespace

// A binary search, so the rows must be sorted by key in string_view order. A row that fails to
// unpack looks like a missing key to the caller.
std::optional<std::string> AssetSet::lookup(std::string_view key) const {
  auto it = std::lower_bound(rows.begin(), rows.end(), key, [](const AssetRow& r, std::string_view k) { return r.key < k; });
  if (it == rows.end() || it->key != key) return std::nullopt;
  const unsigned char* data = blob + it->offset;
  if (!it->deflated) return std::string(reinterpret_cast<const char*>(data), it->stored);
  return inflate(data, it->stored, it->size);
}

std::vector<std::string_view> AssetSet::keys() const {
  std::vector<std::string_view> out;
  for (const AssetRow& r : rows) out.push_back(r.key);
  return out;
}

// The hashes shared by all pages come first, then those of this page. `page` must be the key that
// was found, such as "/index.html", not the requested path.
std::vector<std::string_view> AssetSet::hashes_for(std::string_view page) const {
  std::vector<std::string_view> out(script_hashes.begin(), script_hashes.end());
  for (const PageHashes& p : pages)
    if (p.key == page) out.insert(out.end(), p.scripts.begin(), p.scripts.end());
  return out;
}

std::string_view mime_type(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"},     {".mjs", "text/javascript"},
      {".css", "text/css"},          {".json", "application/json"},  {".map", "application/json"},
      {".svg", "image/svg+xml"},     {".png", "image/png"},          {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},       {".webp", "image/webp"},        {".gif", "image/gif"},
      {".ico", "image/x-icon"},      {".woff2", "font/woff2"},       {".woff", "font/woff"},
      {".ttf", "font/ttf"},          {".otf", "font/otf"},           {".txt", "text/plain"},
      {".wasm", "application/wasm"}, {".webmanifest", "application/manifest+json"},
  };
  // The comparison is case-sensitive. No ending in the table is the tail of another, so the order
  // of the rows does not matter.
  for (const auto& [ext, type] : kTypes)
    if (key.ends_with(ext)) return type;
  return "application/octet-stream";
}

// Changes `page` in place while building its policy. Hashes apply to scripts only; styles are
// admitted by their numbers.
std::string page_policy(std::string_view policy, std::string& page, std::span<const std::string_view> script_hashes) {
  std::vector<Directive> directives = split_policy(policy);
  extend(directives, "script-src", place_nonces(page, kScriptNoncePlaceholder), script_hashes);
  extend(directives, "style-src", place_nonces(page, kStyleNoncePlaceholder), {});
  std::string out;
  for (const Directive& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) out += " " + s;
  }
  return out;
}

std::optional<AssetResponse> serve_asset(const AssetSet& set, std::string_view request_path,
                                         std::optional<std::string_view> policy) {
  std::string_view raw = request_path;
  // Drops one trailing slash, so "/docs/" and "/docs" try the same keys: "/docs", "/docs.html",
  // "/docs/index.html", then "/index.html".
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = text::to_valid_utf8(text::percent_decode(raw));
  if (path.empty()) path = "index.html";
  else if (path.front() == '/') path.erase(0, 1);

  AssetResponse r;
  std::optional<std::string> body;
  // The last key is the front end's start page, so an unknown path still gets an answer; only a
  // set without that page gives none.
  for (std::string key : {"/" + path, "/" + path + ".html", "/" + path + "/index.html", std::string("/index.html")}) {
    if ((body = set.lookup(key))) {
      r.key = std::move(key);
      break;
    }
  }
  if (!body) return std::nullopt;
  r.body = std::move(*body);
  // Uses the key that was found, so an unknown "/x.png" answered by the start page is sent as
  // text/html.
  r.mime = std::string(mime_type(r.key));
  if (r.key.ends_with(".html") && policy) {
    // Only pages that get a policy are turned into valid UTF-8; other bodies, such as images, keep
    // their exact bytes.
    std::string page = text::to_valid_utf8(r.body);
    auto hashes = set.hashes_for(r.key);
    r.content_security_policy = page_policy(*policy, page, hashes);
    r.body = std::move(page);
  }
  return r;
}

}  // namespace ovel::app
