// Parsing the rest of a response: values, codes, and the typed readers.
#include "ingest/imap/reader.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace ovel::ingest::imap {

namespace {

// value_at calls itself once per nested list, so this bounds the stack a response can use. The
// outermost list is depth 0, so 64 lists inside one another still parse and the 65th opening
// parenthesis fails.
constexpr int kMaxDepth = 64;
// The addresses of each list of an ENVELOPE kept: far more than any real
// letter names, and still under a row's cap of an address list.
constexpr std::size_t kEnvelopeAddresses = 2000;

// Folds ASCII letters only and ignores the locale, so bytes outside a to z stay as sent. Names
// pass through here so that later comparisons can be plain equality.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Succeeds only when the whole text is one number that fits N. For 32 bits, "42" gives 42, while
// "", "-1", "42a" and "4294967296" give nullopt.
template <class N>
std::optional<N> number_of(std::string_view s) {
  N n{};
  if (s.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

// A walk over the text of one response.
class Cursor {
 public:
  // Holds a view, not a copy: the text must outlive the cursor and any atom or rest taken from it.
  explicit Cursor(std::string_view s) : s_(s) {}

  bool at_end() const { return i_ >= s_.size(); }
  // The end reads as a NUL, which a NUL byte in the text also does, so loops test at_end rather
  // than this value.
  char peek() const { return at_end() ? '\0' : s_[i_]; }
  void skip_spaces() {
    while (!at_end() && s_[i_] == ' ') ++i_;
  }
  bool take(char c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }
  // The clamp matters because substr throws when its start lies beyond the end.
  std::string_view rest() const { return s_.substr(std::min(i_, s_.size())); }

  std::unexpected<std::string> malformed(std::string_view what) const {
    return fail(fmt::format("the server sent a malformed {} near \"{:.40}\"", what, rest()));
  }

  // An atom; one that opens '[' runs to the matching ']' and on ("BODY[HEADER.FIELDS (A B)]<0>").
  std::string_view atom(bool stop_at_close_bracket = false) {
    // On a delimiter or at the end this returns an empty view and does not move. A caller that
    // loops must treat empty as a stop or a failure, or it would never end.
    std::size_t start = i_;
    while (!at_end()) {
      char c = s_[i_];
      if (c == ' ' || c == '(' || c == ')' || c == '"' || c == '\r' || c == '\n') break;
      // For read_code, which has already dropped the opening bracket: in "READ-ONLY] done" the
      // name ends at the bracket.
      if (c == ']' && stop_at_close_bracket) break;
      if (c == '[' && !stop_at_close_bracket) {
        std::size_t close = s_.find(']', i_);
        // With no closing bracket the atom ends before the opening one, so "BODY[TEXT" reads as
        // "BODY".
        if (close == std::string_view::npos) break;
        i_ = close + 1;
        continue;
      }
      ++i_;
    }
    return s_.substr(start, i_ - start);
  }

  // Call only with the cursor on the opening quote; on success it stands just after the closing
  // one. A backslash takes the next byte as it is, whereas a bare CR or LF, or the end of the
  // text, makes the string malformed.
  Result<std::string> quoted() {
    ++i_;  // the opening quote
    // Room for the whole string at once: a subject of megabytes would
    // otherwise pass through every power of two on its way, the smaller
    // copied into the larger.
    std::string out;
    // Must come after the step over the opening quote, since quoted_length counts from the cursor
    // and would otherwise stop at that quote and answer 0.
    out.reserve(quoted_length());
    while (!at_end()) {
      char c = s_[i_++];
      if (c == '"') return out;
      if (c == '\\') {
        if (at_end()) break;
        c = s_[i_++];
      } else if (c == '\r' || c == '\n') {
        break;
      }
      out.push_back(c);
    }
    return malformed("quoted string");
  }

  // The bytes of the quoted string that starts here (after its opening
  // quote), escapes counted as one: an upper bound of what it holds.
  std::size_t quoted_length() const {
    std::size_t n = 0;
    // An escape moves k by two and n by one, so a, backslash, quote, b counts as 3. A backslash as
    // the last byte takes k past the end, where the size test, made first, stops the loop.
    for (std::size_t k = i_; k < s_.size() && s_[k] != '"' && s_[k] != '\r' && s_[k] != '\n'; ++k, ++n)
      if (s_[k] == '\\') ++k;
    return n;
  }

  // Where a literal's data lies ("{n}" CR LF, then n bytes), as an offset
  // into the text and a length; the walk goes on after the data.
  struct Span {
    std::size_t at = 0;
    std::size_t size = 0;
  };
  // Call only when at_literal holds. From offset 0, "{3}" CR LF "abc)" gives at 5 and size 3, and
  // leaves the cursor at 8, on the parenthesis.
  Result<Span> literal_span() {
    if (peek() == '~') ++i_;
    std::size_t close = s_.find('}', i_);
    if (close == std::string_view::npos) return malformed("literal");
    std::string_view digits = s_.substr(i_ + 1, close - i_ - 1);
    // The form "{12+}" is accepted too and means the same 12 bytes here.
    if (!digits.empty() && digits.back() == '+') digits.remove_suffix(1);
    auto n = number_of<std::size_t>(digits);
    std::size_t data = close + 1;
    // A bare LF is accepted in place of CR LF; anything else after the brace fails.
    if (s_.substr(data, 2) == "\r\n") data += 2;
    else if (s_.substr(data, 1) == "\n") data += 1;
    else return malformed("literal");
    // Compared by subtraction because data plus a huge announced length could wrap round. The
    // subtraction cannot: data is at most the size of the text.
    if (!n || *n > s_.size() - data) return malformed("literal");
    i_ = data + *n;
    return Span{data, *n};
  }

  Result<std::string> literal() {
    auto span = literal_span();
    if (!span) return std::unexpected(std::move(span.error()));
    return std::string(s_.substr(span->at, span->size));
  }

  // Looks without moving. A '~' that no '{' follows is left to be read as an atom.
  bool at_literal() const {
    return peek() == '{' || (peek() == '~' && i_ + 1 < s_.size() && s_[i_ + 1] == '{');
  }

  // A value; a list nested in this one keeps at most `nested_keep` of its
  // items, the rest read (so that a broken one still fails) and let go at
  // once.
  Result<Value> value(int depth = 0, std::size_t nested_keep = SIZE_MAX) {
    // The starting depth is passed twice: the first copy grows with nesting, the second stays put
    // to mark the outermost list, which is kept whole whatever nested_keep says.
    return value_at(depth, depth, nested_keep);
  }

 private:
  Result<Value> value_at(int depth, int top, std::size_t nested_keep) {
    Value v;
    char c = peek();
    if (c == '(') {
      if (depth >= kMaxDepth) return malformed("list (nested too deep)");
      ++i_;
      v.kind = Value::Kind::list;
      const std::size_t keep = depth > top ? nested_keep : SIZE_MAX;
      while (true) {
        skip_spaces();
        if (at_end()) return malformed("list");
        if (take(')')) return v;
        auto item = value_at(depth + 1, top, nested_keep);
        if (!item) return std::unexpected(std::move(item.error()));
        // The item has already been parsed, so the cursor is past it whether or not it is kept.
        // Items over the limit are freed at the end of this turn of the loop.
        if (v.items.size() < keep) v.items.push_back(std::move(*item));
      }
    }
    if (c == '"') {
      auto q = quoted();
      if (!q) return std::unexpected(std::move(q.error()));
      v.kind = Value::Kind::string;
      v.text = std::move(*q);
      return v;
    }
    // Tested before atom(), which does not stop at '{' and would take the literal's length marker
    // for an atom.
    if (at_literal()) {
      auto l = literal();
      if (!l) return std::unexpected(std::move(l.error()));
      v.kind = Value::Kind::string;
      v.text = std::move(*l);
      return v;
    }
    std::string_view a = atom();
    // Reached on a stray ')' or a line break, for example. Failing here also keeps callers from
    // looping on a byte nothing consumes.
    if (a.empty()) return malformed("value");
    // Only the bare word counts, in any case; a quoted "NIL" has already returned above as a
    // string. A new Value is nil, so v goes back untouched.
    if (iequals(a, "NIL")) return v;
    v.kind = Value::Kind::atom;
    v.text = std::string(a);
    return v;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// Carries an error from one Result type to another. It moves the text out, so r's error must not
// be read afterwards.
template <class T>
std::unexpected<std::string> pass_on(Result<T>& r) {
  return std::unexpected(std::move(r.error()));
}

// Value::nstring, taking the text rather than copying it: the parsed values
// are let go once read, and a field of megabytes is then held once.
std::optional<std::string> take_nstring(Value& v) {
  if (v.kind == Value::Kind::atom || v.kind == Value::Kind::string) return std::move(v.text);
  return std::nullopt;
}

// NIL gives no list, whereas "()" gives a list that is present and empty. One malformed address
// fails the whole list; fields after an address's fourth are ignored.
Result<AddressList> address_list(Value& v) {
  if (v.is_nil()) return AddressList();
  if (v.kind != Value::Kind::list) return fail("the server sent a malformed address list");
  std::vector<Address> out;
  out.reserve(v.items.size());
  for (Value& a : v.items) {
    if (a.kind != Value::Kind::list || a.items.size() < 4) return fail("the server sent a malformed address");
    out.push_back(Address{take_nstring(a.items[0]), take_nstring(a.items[1]), take_nstring(a.items[2]),
                          take_nstring(a.items[3])});
  }
  return AddressList(std::move(out));
}

// Fields are told apart by position alone, and their texts are moved out, so v can be read this
// way only once. Items after the tenth are ignored.
Result<Envelope> envelope(Value& v) {
  if (v.kind != Value::Kind::list || v.items.size() < 10) return fail("the server sent a malformed ENVELOPE");
  Envelope e;
  e.date = take_nstring(v.items[0]);
  e.subject = take_nstring(v.items[1]);
  // The order must match the order on the wire, because lists[k] is filled from item 2 + k: k = 3
  // puts item 5 into `to`.
  AddressList* lists[] = {&e.from, &e.sender, &e.reply_to, &e.to, &e.cc, &e.bcc};
  for (std::size_t k = 0; k < 6; ++k) {
    auto l = address_list(v.items[2 + k]);
    if (!l) return pass_on(l);
    *lists[k] = std::move(*l);
  }
  e.in_reply_to = take_nstring(v.items[8]);
  e.message_id = take_nstring(v.items[9]);
  return e;
}

// "BODY[section]<origin>" split; nullopt when `name` is not a BODY item.
std::optional<BodySectionItem> body_section_name(std::string_view name) {
  if (!name.starts_with("BODY[")) return std::nullopt;
  std::size_t close = name.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  BodySectionItem b;
  b.section = std::string(name.substr(5, close - 5));
  std::string_view after = name.substr(close + 1);
  if (after.size() > 2 && after.front() == '<' && after.back() == '>')
    b.origin = number_of<std::uint32_t>(after.substr(1, after.size() - 2));
  return b;
}

}  // namespace

std::optional<std::string> Value::nstring() const {
  if (kind == Kind::atom || kind == Kind::string) return text;
  return std::nullopt;
}

// Blank text gives an empty vector, and the first malformed value fails the whole call.
Result<std::vector<Value>> parse_values(std::string_view text) {
  Cursor c(text);
  std::vector<Value> out;
  while (true) {
    c.skip_spaces();
    if (c.at_end()) return out;
    auto v = c.value();
    if (!v) return pass_on(v);
    out.push_back(std::move(*v));
  }
}

std::optional<ResponseCode> read_code(const Response& r) {
  if (!r.status) return std::nullopt;
  std::string_view s = r.rest_text();
  if (!s.starts_with('[')) return std::nullopt;
  Cursor c(s.substr(1));
  std::string_view name = c.atom(true);
  if (name.empty()) return std::nullopt;
  ResponseCode code{upper(name), {}};
  c.skip_spaces();
  std::string_view args = c.rest();
  // The code ends at the first ']' outside quotes and parentheses, so the arguments of [X "a]b"]
  // are "a]b" with their quotes. If none is found there is no code, and status_text then shows the
  // text whole.
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    char ch = args[i];
    if (quoted) {
      if (ch == '\\') ++i;
      else if (ch == '"') quoted = false;
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == '(') {
      ++depth;
    } else if (ch == ')') {
      // May go below zero on a stray ')', which is why the test for the closing bracket is depth
      // <= 0 and not == 0.
      --depth;
    } else if (ch == ']' && depth <= 0) {
      code.args = std::string(args.substr(0, i));
      return code;
    }
  }
  return std::nullopt;
}

bool names_server_state(std::string_view code) {
  static constexpr std::string_view kServerState[] = {
      "UNAVAILABLE",     "SERVERBUG", "LIMIT",   "OVERQUOTA", "INUSE",         "CONTACTADMIN", "AUTHENTICATIONFAILED",
      "AUTHORIZATIONFAILED", "EXPIRED", "PRIVACYREQUIRED", "NOPERM", "CLIENTBUG", "EXPUNGEISSUED"};
  return std::ranges::find(kServerState, code) != std::end(kServerState);
}

std::string_view status_text(const Response& r) {
  std::string_view s = r.rest_text();
  if (r.status && s.starts_with('[')) {
    if (auto code = read_code(r)) {
      // Starts past the name and arguments because quoted arguments may hold a ']' themselves. For
      // "[UIDNEXT 9] ok" the search begins at 1 + 7 + 1 = 9 and finds the bracket at 10.
      std::size_t close = s.find(']', 1 + code->name.size() + code->args.size());
      if (close != std::string_view::npos) {
        s.remove_prefix(close + 1);
        while (s.starts_with(' ')) s.remove_prefix(1);
      }
    }
  }
  return s;
}

std::string describe_status(const Response& r) {
  std::string_view name = r.status ? status_name(*r.status) : std::string_view(r.keyword);
  std::string_view rest = r.rest_text();
  if (rest.empty()) return std::string(name);
  return fmt::format("{} {}", name, rest);
}

std::vector<std::string> read_capabilities(const Response& r) {
  std::string_view list;
  // Owns the bytes that `list` views in the second case; `code` is gone by the time the loop runs.
  std::string from_code;
  if (r.kind == Response::Kind::untagged && r.keyword == "CAPABILITY") {
    list = r.rest_text();
  } else if (auto code = read_code(r); code && code->name == "CAPABILITY") {
    from_code = std::move(code->args);
    list = from_code;
  } else {
    return {};
  }
  std::vector<std::string> out;
  Cursor c(list);
  while (true) {
    c.skip_spaces();
    if (c.at_end()) break;
    std::string_view a = c.atom();
    // A parenthesis or quote gives an empty atom and does not move the cursor, so the walk ends
    // here with the names read so far.
    if (a.empty()) break;
    out.emplace_back(a);
  }
  return out;
}

bool ListEntry::has_attribute(std::string_view attr) const {
  for (const auto& a : attributes)
    if (iequals(a, attr)) return true;
  return false;
}

// Takes, for example, (\Sent) "/" "Sent Mail". The name may be an atom, a quoted string or a
// literal, but not a bare NIL; values after the third are ignored.
Result<ListEntry> read_list(const Response& r) {
  auto values = parse_values(r.rest_text());
  if (!values) return pass_on(values);
  auto& v = *values;
  if (v.size() < 3 || v[0].kind != Value::Kind::list || v[2].kind == Value::Kind::list || v[2].is_nil())
    return fail(fmt::format("the server sent a malformed LIST response: {:.80}", r.rest_text()));
  ListEntry e;
  for (const Value& a : v[0].items) {
    if (a.kind != Value::Kind::atom) return fail("the server sent a malformed folder attribute");
    e.attributes.push_back(a.text);
  }
  // NIL leaves the delimiter unset. Otherwise it must be exactly one byte, so an empty string is
  // refused.
  if (!v[1].is_nil()) {
    if (v[1].kind == Value::Kind::list || v[1].text.size() != 1)
      return fail("the server sent a malformed folder delimiter");
    e.delimiter = v[1].text[0];
  }
  e.name = std::move(v[2].text);
  return e;
}

namespace {

// `name` must be in upper case, as read_code gives it. The arguments must be the number and
// nothing else.
std::optional<std::uint32_t> code_number(const Response& r, std::string_view name) {
  auto code = read_code(r);
  if (!code || code->name != name) return std::nullopt;
  return number_of<std::uint32_t>(code->args);
}

}  // namespace

std::optional<std::uint32_t> read_uidvalidity(const Response& r) { return code_number(r, "UIDVALIDITY"); }

std::optional<std::uint32_t> read_uidnext(const Response& r) { return code_number(r, "UIDNEXT"); }

Result<std::vector<std::uint32_t>> read_search(const Response& r) {
  std::string_view s = r.rest_text();
  std::vector<std::uint32_t> out;
  // Only a guess at the count; one-digit numbers take two bytes each, and the vector then grows as
  // usual.
  out.reserve(s.size() / 4);
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    std::uint32_t n = 0;
    auto [q, ec] = std::from_chars(p, end, n);
    // A number must end at a space or at the end of the text, so "12a" fails, as does a value over
    // 32 bits. One bad entry fails the whole answer.
    if (ec != std::errc() || (q < end && *q != ' '))
      return fail(fmt::format("the server sent a malformed SEARCH response near \"{:.40}\"",
                              std::string_view(p, static_cast<std::size_t>(end - p))));
    out.push_back(n);
    p = q;
  }
  return out;
}

// Matches from the start of the section, so a part's own header such as "1.HEADER" answers false.
bool BodySectionItem::is_header() const {
  return section == "HEADER" || section.starts_with("HEADER.FIELDS");
}

namespace {

// read_fetch's walk. A body section whose data is a literal keeps only where
// that data lies until the walk has succeeded; then `steal`, when given (the
// response's own bytes), gives up its buffer to the largest such literal and
// the others are copied out of `text`.
Result<std::vector<FetchItem>> read_fetch_items(std::string_view text, std::size_t text_at, std::string* steal) {
  Cursor c(text);
  c.skip_spaces();
  if (!c.take('(')) return c.malformed("FETCH response");
  std::vector<FetchItem> out;
  struct Deferred {
    // An index rather than a pointer, since `out` moves its items as it grows.
    std::size_t item;
    Cursor::Span span;
  };
  std::vector<Deferred> deferred;
  auto settle = [&]() -> std::vector<FetchItem> {
    // The count itself stands for "none yet". Of equal sizes the first wins.
    std::size_t largest = deferred.size();
    for (std::size_t k = 0; k < deferred.size(); ++k)
      if (largest == deferred.size() || deferred[k].span.size > deferred[largest].span.size) largest = k;
    for (std::size_t k = 0; k < deferred.size(); ++k) {
      auto& body = std::get<BodySectionItem>(out[deferred[k].item]);
      if (k != largest || !steal) body.data = std::string(text.substr(deferred[k].span.at, deferred[k].span.size));
    }
    if (steal && largest < deferred.size()) {
      // Last: `text` views these bytes.
      const Cursor::Span span = deferred[largest].span;
      std::string data = std::move(*steal);
      // Cuts everything before the data, then everything after it, inside the one buffer. With
      // text_at 10, span.at 20 and size 5, the first 30 bytes go and the next 5 stay.
      data.erase(0, text_at + span.at);
      data.resize(span.size);
      std::get<BodySectionItem>(out[deferred[largest].item]).data = std::move(data);
    }
    // `out` belongs to the enclosing function, so a plain return from the lambda would copy the
    // items.
    return std::move(out);
  };
  while (true) {
    c.skip_spaces();
    if (c.at_end()) return c.malformed("FETCH response");
    if (c.take(')')) return settle();
    std::string name = upper(c.atom());
    if (name.empty()) return c.malformed("FETCH item");
    c.skip_spaces();
    if (c.at_literal()) {
      if (auto body = body_section_name(name)) {
        auto span = c.literal_span();
        if (!span) return pass_on(span);
        // Records the index before the item is added, so out.size() is the place it is about to
        // take.
        deferred.push_back({out.size(), *span});
        out.emplace_back(std::move(*body));
        continue;
      }
    }
    // An envelope's address lists keep their first addresses only: a To
    // list of a million is read through, not held (the listing takes no
    // more of an envelope than its sender).
    auto v = name == "ENVELOPE" ? c.value(0, kEnvelopeAddresses) : c.value();
    if (!v) return pass_on(v);
    if (name == "UID") {
      // Only an unquoted number is a UID; a quoted one is refused like any other malformed value.
      auto n = v->kind == Value::Kind::atom ? number_of<std::uint32_t>(v->text) : std::nullopt;
      if (!n) return fail(fmt::format("the server sent a malformed UID: {:.40}", v->text));
      out.emplace_back(UidItem{*n});
    } else if (name == "X-GM-THRID") {
      auto n = v->kind == Value::Kind::atom ? number_of<std::uint64_t>(v->text) : std::nullopt;
      if (!n) return fail(fmt::format("the server sent a malformed X-GM-THRID: {:.40}", v->text));
      out.emplace_back(GmThreadIdItem{*n});
    } else if (name == "FLAGS") {
      if (v->kind != Value::Kind::list) return fail("the server sent malformed FLAGS");
      FlagsItem f;
      f.names.reserve(v->items.size());
      for (Value& flag : v->items) {
        if (flag.kind == Value::Kind::list || flag.is_nil()) return fail("the server sent malformed FLAGS");
        f.names.push_back(std::move(flag.text));
      }
      out.emplace_back(std::move(f));
    } else if (name == "INTERNALDATE") {
      if (v->kind == Value::Kind::list || v->is_nil()) return fail("the server sent a malformed INTERNALDATE");
      out.emplace_back(InternalDateItem{std::move(v->text)});
    } else if (name == "ENVELOPE") {
      auto e = envelope(*v);
      if (!e) return pass_on(e);
      out.emplace_back(std::move(*e));
    } else if (auto body = body_section_name(name)) {
      if (v->kind == Value::Kind::list) return fail("the server sent a malformed body section");
      // NIL leaves data unset, which differs from an empty string. Literals never get this far, so
      // text here was quoted or an atom.
      if (!v->is_nil()) body->data = std::move(v->text);
      out.emplace_back(std::move(*body));
    }
  }
}

}  // namespace

Result<std::vector<FetchItem>> read_fetch(const Response& r) {
  return read_fetch_items(r.rest_text(), r.rest, nullptr);
}

// On success r.bytes may have been given away, so r's text must not be read again. On failure r is
// unchanged and can still go to fetch_uid_hint.
Result<std::vector<FetchItem>> read_fetch(Response&& r) {
  return read_fetch_items(r.rest_text(), r.rest, &r.bytes);
}

std::optional<std::uint32_t> fetch_uid_hint(const Response& r) {
  const std::string_view s = r.rest_text();
  for (std::size_t i = s.find_first_of("Uu"); i != std::string_view::npos; i = s.find_first_of("Uu", i + 1)) {
    // The name must open the text or follow '(' or a space, so the end of a longer word such as
    // "XUID" does not count.
    if (i > 0 && s[i - 1] != '(' && s[i - 1] != ' ') continue;
    // The order matters: a match of three letters proves that i + 3 is within the text, so the
    // second substr cannot throw.
    if (!iequals(s.substr(i, 3), "UID") || s.substr(i + 3, 1) != " ") continue;
    std::size_t end = i + 4;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
    // No digits, or a number over 32 bits, sends the search on to the next candidate.
    if (auto n = number_of<std::uint32_t>(s.substr(i + 4, end - i - 4))) return n;
  }
  return std::nullopt;
}

}  // namespace ovel::ingest::imap

namespace ovel::ingest::imap {

Result<std::vector<Response>> read_answer(std::string_view bytes, std::size_t chunk) {
  Framer framer;
  std::vector<Response> out;
  // A chunk of 0 would feed nothing on each turn and the loop would not end.
  if (chunk == 0) chunk = bytes.size() + 1;
  std::size_t fed = 0;
  while (true) {
    auto framed = framer.next();
    if (!framed) return fail(std::move(framed.error()));
    if (!*framed) {
      // Everything has been fed and no full response remains: an unfinished one at the end is left
      // out without an error.
      if (fed >= bytes.size()) break;
      std::size_t n = std::min(chunk, bytes.size() - fed);
      framer.feed(bytes.substr(fed, n));
      fed += n;
      continue;
    }
    auto head = read_head(std::move(**framed));
    // A response whose head cannot be read is skipped and does not appear in the answer.
    if (!head) continue;
    // Being const, it selects the read_fetch that copies, so the response still has its bytes when
    // it is moved into `out` below.
    const Response& r = *head;
    if (r.is_untagged("LIST")) (void)read_list(r);
    else if (r.is_untagged("SEARCH")) (void)read_search(r);
    else if (r.is_untagged("FETCH")) (void)read_fetch(r);
    else if (r.is_untagged("CAPABILITY")) (void)read_capabilities(r);
    if (r.status) {
      (void)read_uidvalidity(r);
      (void)read_uidnext(r);
      (void)read_capabilities(r);
      (void)status_text(r);
    }
    out.push_back(std::move(*head));
  }
  return out;
}

}  // namespace ovel::ingest::imap
