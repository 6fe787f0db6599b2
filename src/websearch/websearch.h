// Web search with the founder's own key for the web-search API.
//
// The key is a keychain item the program only reads (service
// "app.ovel.desktop", account "brave-search"); nothing here stores it, and
// nothing is kept between calls: every search reads the key again and builds
// its own client. The request goes through the logged send, the key as a
// secret header, so the debug row shows the exchange but never the key.
#pragma once

#include <stop_token>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/json_record.h"
#include "text/result.h"

namespace ovel::websearch {

inline constexpr std::string_view kKeyService = "app.ovel.desktop";
inline constexpr std::string_view kKeyAccount = "brave-search";

// One result as the model gets it.
struct Hit {
  std::string title;    // tags removed
  std::string url;      // unchanged
  std::string snippet;  // the description, tags removed, clipped to 240 characters

  friend bool operator==(const Hit&, const Hit&) = default;
};

// The reply's records; members not listed are ignored.
struct BraveHit {
  std::string title;
  std::string url;
  std::string description;
};
struct BraveWeb {
  std::vector<BraveHit> results;
};
struct BraveResponse {
  std::optional<BraveWeb> web;
};

constexpr auto json_shape(text::Tag<BraveHit>) {
  using R = BraveHit;
  return text::shape<R>("BraveHit", text::member("title", &R::title).or_default(),
                        text::member("url", &R::url).or_default(),
                        text::member("description", &R::description).or_default())
      .reading_only();
}
constexpr auto json_shape(text::Tag<BraveWeb>) {
  using R = BraveWeb;
  return text::shape<R>("BraveWeb", text::member("results", &R::results).or_default()).reading_only();
}
constexpr auto json_shape(text::Tag<BraveResponse>) {
  using R = BraveResponse;
  return text::shape<R>("BraveResponse", text::member("web", &R::web)).reading_only();
}

// The stored key, trimmed; none when the read fails, there is no item, or
// it holds only white space.
std::optional<std::string> key();
bool have_key();

// Searches the web for `query` (trimmed here): at most 5 hits with an
// address, in the reply's order, or the sentence of the failure. Waits for
// the network within 20 s; `stop` ends the wait.
[[nodiscard]] Result<std::vector<Hit>> search(std::string_view query, std::stop_token stop = {});

// Drops everything from each '<' to the next '>' (both signs too, a lone '>'
// as well), then joins the words with single blanks. A '<' never closed
// drops the rest. Character references stay as they are.
std::string strip_tags(std::string_view text);

// The first `n` characters (code points) and "…" when `text` has more;
// otherwise `text`.
std::string clip(std::string_view text, std::size_t n);

// The text the model reads: "No results for “q”." without hits, else the
// numbered list with each hit's url and snippet and the closing caution.
std::string render(std::string_view query, const std::vector<Hit>& hits);

}  // namespace ovel::websearch
