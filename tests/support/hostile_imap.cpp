// HostileImapServer: the mailbox, the commands' answers, and the ways they
// go wrong.
#include "support/hostile_imap.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>

#include <fmt/format.h>

namespace ovel::testkit {
namespace {

using namespace std::chrono_literals;

// Generated text repeats this block: words in lines, as a log or a long
// report would hold them, so that it is text a parser and an index take as
// such rather than one endless word.
const std::string& text_block() {
  // Built once, on the first call, and handed out by reference afterwards. C++ makes the
  // initialisation of a local static thread-safe, so handlers on several connections may ask for
  // it at the same time.
  static const std::string block = [] {
    static constexpr std::string_view kWords[] = {
        "quarterly", "report",  "shipment", "invoice", "meeting", "contract", "server", "backup",
        "customer",  "account", "balance",  "review",  "draft",   "figures",  "signed", "pending",
        "release",   "budget",  "forecast", "supply",  "order",   "delivery", "status", "update"};
    std::string out;
    // The seed is fixed, so the text is the same in each run and a test can compare what was
    // stored with message_bytes. It must not be zero: the three xor-shifts below turn zero into
    // zero, and every word would be the same.
    std::uint32_t state = 2463534242u;
    std::size_t line = 0;
    while (out.size() < (64u << 10)) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      out += kWords[state % std::size(kWords)];
      out += fmt::format("{}", state % 997);
      // Each twelfth word ends its line and the others are followed by a space, which keeps lines
      // short.
      out += ++line % 12 == 0 ? "\r\n" : " ";
    }
    // The last word usually overshoots, so the block is cut to exactly 65536 bytes, if need be in
    // the middle of a word.
    out.resize(64u << 10);
    return out;
  }();
  return block;
}

// Text of one run: letters and digits, no space and no line break.
const std::string& unbroken_block() {
  // The same generator with another seed. It adds one byte a turn, so the loop stops at exactly
  // 65536 bytes and nothing has to be cut.
  static const std::string block = [] {
    std::string out;
    std::uint32_t state = 88172645u;
    while (out.size() < (64u << 10)) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      out += "abcdefghijklmnopqrstuvwxyz0123456789"[state % 36];
    }
    return out;
  }();
  return block;
}

const std::string& block_of(const HostileMessage& m) { return m.text_without_spaces ? unbroken_block() : text_block(); }

std::string upper(std::string s) {
  // toupper is undefined for negative values, which a plain char may hold for 8-bit bytes, hence
  // the cast to unsigned char first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// An IMAP string: quoted when it can be, a literal when it holds 8-bit
// bytes or line ends.
std::string istring(std::string_view s) {
  bool literal = false;
  for (unsigned char c : s)
    if (c >= 0x80 || c == '\r' || c == '\n' || c == 0) literal = true;
  // The doubled braces print single ones, and the number counts bytes, not characters: a lone
  // e-acute in UTF-8 becomes {2}, a line end and its two bytes. Nothing is escaped in a literal.
  if (literal) return fmt::format("{{{}}}\r\n{}", s.size(), s);
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// One astring argument at the start of `args` (quoted, a literal as the
// scripted server inlines it, or an atom), unescaped.
std::string first_astring(std::string_view args) {
  if (args.starts_with('"')) {
    std::string out;
    // Starts after the opening quote. A backslash yields the byte after it as it stands, so an
    // escaped quote does not end the string: "a\"b" gives a"b. Whatever follows the closing quote
    // is ignored.
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == '\\' && i + 1 < args.size()) out += args[++i];
      else if (args[i] == '"') break;
      else out += args[i];
    }
    return out;
  }
  if (args.starts_with('{')) {
    const auto close = args.find('}');
    std::size_t n = 0;
    std::from_chars(args.data() + 1, args.data() + close, n);
    // The text begins three bytes after the brace, past the brace, CR and LF. For {5}, a line end
    // and INBOX, the brace is at 2, so five bytes are taken from 5.
    return std::string(args.substr(close + 3, n));
  }
  // Without a space, find gives npos and substr takes the whole of `args`.
  return std::string(args.substr(0, args.find(' ')));
}

std::optional<std::uint32_t> number(std::string_view s) {
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // The digits must fill the whole of `s`: "12a", an empty string, "*" and 4294967296, which is
  // too large for 32 bits, all give nullopt.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

// Whether `uid` is in the sequence set `set` ("1,4:7,9:*"), "*" standing for
// `largest` (the folder's largest UID; a range's ends may come either way).
bool in_set(std::string_view set, std::uint32_t uid, std::uint32_t largest) {
  // An item that is neither "*" nor a number becomes nullopt, which equals no UID and is tested
  // before a range uses it, so a malformed item matches nothing.
  auto value = [&](std::string_view v) { return v == "*" ? std::optional(largest) : number(v); };
  while (!set.empty()) {
    const auto comma = set.find(',');
    const std::string_view item = set.substr(0, comma);
    // The rest of the set is taken before the item is tested, so that the `continue` below still
    // moves on.
    set = comma == std::string_view::npos ? std::string_view() : set.substr(comma + 1);
    const auto colon = item.find(':');
    if (colon == std::string_view::npos) {
      if (value(item) == uid) return true;
      continue;
    }
    auto a = value(item.substr(0, colon));
    auto b = value(item.substr(colon + 1));
    // Ordering the ends gives "9:*" its IMAP meaning when nothing is that high: with `largest` 5
    // it covers 5 to 9, so the last message still matches.
    if (a && b && uid >= std::min(*a, *b) && uid <= std::max(*a, *b)) return true;
  }
  return false;
}

std::string address_list(const std::optional<std::string>& address) {
  if (!address) return "NIL";
  const auto at = address->find('@');
  return fmt::format("((NIL NIL {} {}))", istring(address->substr(0, at)),
                     istring(at == std::string::npos ? "" : address->substr(at + 1)));
}

std::string message_id_of(const std::string& folder, const HostileMessage& m) {
  return m.message_id.empty() ? fmt::format("{}.{}@hostile.example", m.uid, folder) : m.message_id;
}

// Bytes written as pieces, a large generated run as one piece repeated, so
// that a message of megabytes costs the server one block.
struct Pieces {
  // In the order sent. Each entry stands for its bytes written `repeat` times over.
  std::vector<ImapReply::Piece> list;

  void add(std::string_view bytes) {
    if (bytes.empty()) return;
    // Only a piece sent once may grow. Bytes appended to a repeated piece would be repeated with
    // it.
    if (!list.empty() && list.back().repeat == 1) {
      list.back().bytes += bytes;
    } else {
      list.push_back({0ms, std::string(bytes)});
    }
  }
  void add(const std::string& block, std::size_t repeat) {
    // A block wanted once goes through the merging overload, and a repeat of 0 adds nothing, so
    // callers can pass the result of a division as it is.
    if (repeat == 1) add(block);
    if (repeat > 1) list.push_back({.bytes = block, .repeat = repeat});
  }
  void add(const Pieces& other) {
    for (const auto& p : other.list) add(p.bytes, p.repeat);
  }
  // Counts the repeats, so it is the length on the wire. fetch announces it as the literal size
  // before the bytes themselves, and the two must match.
  std::size_t size() const {
    std::size_t n = 0;
    for (const auto& p : list) n += p.bytes.size() * p.repeat;
    return n;
  }
  // Writes all repeats out in memory, which gives up the saving of the pieces. It is needed where
  // the bytes are paced or returned as one string.
  std::string flat() const {
    std::string out;
    out.reserve(size());
    for (const auto& p : list)
      for (std::size_t i = 0; i < p.repeat; ++i) out += p.bytes;
    return out;
  }
};

// Words in a header's folded lines, never a line end without the space that
// continues it.
const std::string& folded_block() {
  static const std::string block = [] {
    std::string out = text_block();
    // The search resumes three bytes on, past the line end and the space just written. Resuming at
    // the same place would find the same line end for ever.
    for (std::size_t at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at + 3))
      out.replace(at, 2, "\r\n ");
    // The added spaces made the text longer, so it is cut back to 64 KiB. Trailing blanks and line
    // ends then become letters: the next copy begins with a word, and after a bare line end that
    // word would start a new header line.
    out.resize(64u << 10);
    while (out.back() == ' ' || out.back() == '\r' || out.back() == '\n') out.back() = 'x';
    return out;
  }();
  return block;
}

// Exactly `n` bytes of generated subject, ending in a word.
Pieces generated_subject(std::size_t n) {
  const std::string& block = folded_block();
  Pieces out;
  out.add(block, n / block.size());
  // The tail is what whole blocks leave over: 100000 bytes are one block of 65536 and a tail of
  // 34464. Blanks at its end are overwritten below instead of trimmed, since the length must stay
  // exactly `n`.
  std::string tail = block.substr(0, n % block.size());
  while (!tail.empty() && (tail.back() == ' ' || tail.back() == '\r' || tail.back() == '\n')) tail.back() = 'x';
  out.add(tail);
  return out;
}

// Recipients come in blocks of this many, and the block is what gets repeated. Names therefore
// recur beyond it: 2500 recipients are 0 to 999 twice and then 0 to 499.
constexpr std::size_t kCrowdBlock = 1000;

std::string recipient(std::size_t i) { return fmt::format("recipient{:07}", i); }

// `n` generated recipients, then the founder, as a header's address list
// (one address a folded line) or as an envelope's address structures.
Pieces crowd(std::size_t n, bool envelope) {
  // The header form ends each address with a comma and a folded line, so another address has to
  // follow it. The envelope form needs no separator.
  auto one = [&](std::size_t i) {
    return envelope ? fmt::format("(NIL NIL \"{}\" \"crowd.example\")", recipient(i))
                    : fmt::format("{}@crowd.example,\r\n ", recipient(i));
  };
  std::string block;
  for (std::size_t i = 0; i < kCrowdBlock; ++i) block += one(i);
  Pieces out;
  out.add(block, n / kCrowdBlock);
  for (std::size_t i = 0; i < n % kCrowdBlock; ++i) out.add(one(i));
  // Closes the list: in the header form it is the one address without a trailing comma.
  out.add(envelope ? "(NIL NIL \"ann\" \"x.org\")" : "ann@x.org");
  return out;
}

// The text of one part: `text`, or `text_bytes` generated.
void add_text(Pieces& out, const HostileMessage& m) {
  if (!m.text_bytes) return out.add(m.text);
  const std::string& block = block_of(m);
  // Whole blocks and then the start of one more: 70000 bytes are one block and 4464 bytes. When
  // the division is exact the rest is empty and add drops it.
  out.add(block, m.text_bytes / block.size());
  out.add(block.substr(0, m.text_bytes % block.size()));
}

// The whole RFC 5322 text of a message, as pieces.
Pieces message_of(const std::string& folder, const HostileMessage& m) {
  // The result depends on the folder name and `m` alone, so message_bytes returns the same text
  // that a BODY[] answer carries.
  Pieces out;
  out.add(fmt::format("From: {}\r\nTo: ", m.from.value_or("undisclosed-recipients:;")));
  if (m.to_addresses) {
    out.add(crowd(m.to_addresses, false));
  } else {
    out.add("ann@x.org");
  }
  out.add("\r\nSubject: ");
  if (m.subject_bytes) {
    out.add(generated_subject(m.subject_bytes));
  } else {
    out.add(m.subject);
  }
  out.add(fmt::format("\r\nMessage-ID: <{}>\r\nDate: Mon, 2 Feb 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n",
                      message_id_of(folder, m)));
  if (!m.digest_parts) {
    out.add("Content-Type: text/plain; charset=utf-8\r\n\r\n");
    // The blank line just written ends the header, so whatever is added from here on is body.
    add_text(out, m);
    return out;
  }
  out.add("Content-Type: multipart/digest; boundary=\"digest\"\r\n\r\n");
  for (std::size_t i = 1; i <= m.digest_parts; ++i) {
    out.add(fmt::format("--digest\r\nContent-Type: message/rfc822\r\n\r\n"
                        "From: bob@partner.example\r\nSubject: part {}\r\n"
                        "Content-Type: text/plain; charset=utf-8\r\n\r\n",
                        i));
    add_text(out, m);
    // This line end belongs to the boundary that follows: in MIME a delimiter starts on a line of
    // its own, also when the text does not end with a line end.
    out.add("\r\n");
  }
  out.add("--digest--\r\n");
  return out;
}

// `bytes` cut into pieces of `rate / 10` bytes, one every 100 ms.
void paced(std::vector<ImapReply::Piece>& out, std::string_view bytes, std::size_t rate) {
  if (rate == 0) {
    out.push_back({0ms, std::string(bytes)});
    return;
  }
  // At 4096 bytes a second this is 409 bytes a piece. A rate below 10 would give a step of 0 and a
  // loop without end, so the least is one byte, which is about 10 bytes a second.
  const std::size_t step = std::max<std::size_t>(1, rate / 10);
  for (std::size_t at = 0; at < bytes.size(); at += step) out.push_back({100ms, std::string(bytes.substr(at, step))});
}

// The requested header fields of the listing ("MESSAGE-ID REFERENCES ..."),
// upper-cased; empty when none were asked for.
std::vector<std::string> header_fields(std::string_view items) {
  std::vector<std::string> out;
  const auto at = items.find("HEADER.FIELDS (");
  if (at == std::string_view::npos) return out;
  // 15 is the length of the text searched for, so this is what stands between the parentheses. The
  // search is case-sensitive and relies on fetch having upper-cased the items.
  std::string_view rest = items.substr(at + 15, items.find(')', at) - at - 15);
  while (!rest.empty()) {
    const auto sp = rest.find(' ');
    out.push_back(std::string(rest.substr(0, sp)));
    rest = sp == std::string_view::npos ? std::string_view() : rest.substr(sp + 1);
  }
  return out;
}

}  // namespace

HostileImapServer::HostileImapServer(const TestCa& ca) : server_(ca) {
  // The lookup creates the folder, so INBOX can be examined before a test has added anything.
  folders_["INBOX"];
  // The handlers use this object's state and take mu_ themselves. `server_` is declared last in
  // the class, so it is constructed after that state and destroyed before it. Keep it last.
  server_.on("LIST", [this](const ImapCommand& c) { return list(c); });
  server_.on("EXAMINE", [this](const ImapCommand& c) { return examine(c); });
  server_.on("UID SEARCH", [this](const ImapCommand& c) { return search(c); });
  server_.on("UID FETCH", [this](const ImapCommand& c) { return fetch(c); });
}

void HostileImapServer::add(const std::string& folder, HostileMessage m) {
  std::lock_guard lock(mu_);
  // Read before `m` is moved from.
  const std::uint32_t uid = m.uid;
  Folder& f = folders_[folder];
  // UIDNEXT only rises here: adding UID 5 and then UID 3 leaves it at 6.
  f.uidnext = std::max(f.uidnext, uid + 1);
  f.messages[uid] = std::move(m);
}

void HostileImapServer::renumber(const std::string& folder) {
  std::lock_guard lock(mu_);
  Folder& f = folders_[folder];
  // UIDVALIDITY is left as it is, so a client cannot tell from it that a UID given out again now
  // means another message.
  f.messages.clear();
  f.uidnext = 1;
}

void HostileImapServer::remove(const std::string& folder, std::uint32_t uid) {
  std::lock_guard lock(mu_);
  // UIDNEXT stays, so the UID is not predicted again. Removing a UID the folder lacks does
  // nothing, though a folder not yet known is created empty.
  folders_[folder].messages.erase(uid);
}

void HostileImapServer::uidvalidity(const std::string& folder, std::uint32_t value) {
  std::lock_guard lock(mu_);
  folders_[folder].uidvalidity = value;
}

void HostileImapServer::pace_listing(std::size_t bytes_per_second) {
  std::lock_guard lock(mu_);
  listing_rate_ = bytes_per_second;
}

void HostileImapServer::flag_updates(bool on) {
  std::lock_guard lock(mu_);
  quirks_.flag_updates = on;
}

void HostileImapServer::phantom_uid(std::uint32_t uid) {
  std::lock_guard lock(mu_);
  quirks_.phantom_uid = uid == 0 ? std::nullopt : std::optional(uid);
}

void HostileImapServer::open_range_finds_nothing(bool on) {
  std::lock_guard lock(mu_);
  quirks_.open_range_finds_nothing = on;
}

void HostileImapServer::search_finds_nothing(bool on) {
  std::lock_guard lock(mu_);
  quirks_.search_finds_nothing = on;
}

void HostileImapServer::unasked_fetches(std::size_t n) {
  std::lock_guard lock(mu_);
  quirks_.unasked_fetches = n;
}

void HostileImapServer::extra_folders(std::size_t n) {
  std::lock_guard lock(mu_);
  quirks_.extra_folders = n;
}

void HostileImapServer::refuse_bodies(std::string answer) {
  std::lock_guard lock(mu_);
  quirks_.refuse_bodies = std::move(answer);
}

void HostileImapServer::drop_bodies(bool on) {
  std::lock_guard lock(mu_);
  quirks_.drop_bodies = on;
}

void HostileImapServer::refuse_examine(std::string answer, std::size_t spare) {
  std::lock_guard lock(mu_);
  // Both values change under one lock, so no EXAMINE sees the new answer with the old allowance.
  quirks_.refuse_examine = std::move(answer);
  quirks_.examine_spare = spare;
}

void HostileImapServer::lag_uidnext(std::uint32_t by) {
  std::lock_guard lock(mu_);
  quirks_.uidnext_lag = by;
}

void HostileImapServer::omit_uidnext(bool on) {
  std::lock_guard lock(mu_);
  quirks_.omit_uidnext = on;
}

void HostileImapServer::bodies_without_uid(int mode) {
  std::lock_guard lock(mu_);
  quirks_.bodies_without_uid = mode;
}

void HostileImapServer::noise(bool on) {
  std::lock_guard lock(mu_);
  quirks_.noise = on;
}

std::size_t HostileImapServer::bodies_answered() const {
  std::lock_guard lock(mu_);
  return bodies_answered_;
}

std::vector<std::uint32_t> HostileImapServer::uids(const std::string& folder) const {
  std::lock_guard lock(mu_);
  std::vector<std::uint32_t> out;
  // Uses find, so asking about an unknown folder gives an empty list and does not create it. The
  // map's order makes the UIDs ascending.
  if (auto f = folders_.find(folder); f != folders_.end())
    for (const auto& [uid, m] : f->second.messages) out.push_back(uid);
  return out;
}

std::uint32_t HostileImapServer::uidvalidity_of(const std::string& folder) const {
  std::lock_guard lock(mu_);
  auto f = folders_.find(folder);
  // 0 stands for a folder that does not exist; a new one starts at 1.
  return f == folders_.end() ? 0 : f->second.uidvalidity;
}

void HostileImapServer::on_command(std::function<void(std::size_t)> observer) {
  {
    std::lock_guard lock(mu_);
    observer_ = std::move(observer);
  }
  // Commands are counted through this hook, so the numbering starts with the first command after
  // on_command. Setting an observer later does not reset the count.
  server_.observe([this](const ImapCommand&) {
    std::function<void(std::size_t)> observer;
    std::size_t n = 0;
    {
      std::lock_guard lock(mu_);
      n = ++commands_;
      // Copied under the lock and called after its release. The observer may then call add, remove
      // or any other method that locks mu_; doing so with the non-recursive mutex still held would
      // be undefined and typically a deadlock.
      observer = observer_;
    }
    if (observer) observer(n);
  });
}

bool HostileImapServer::search_matches_nothing(const std::string& criteria) const {
  // `criteria` comes upper-cased from search. "UID 5:*" is caught by its ending, while "UID 5:9"
  // still finds its messages.
  return quirks_.search_finds_nothing || (quirks_.open_range_finds_nothing && criteria.ends_with(":*"));
}

std::string HostileImapServer::flag_update(std::uint32_t seq, std::uint32_t uid) const {
  // An empty string when the quirk is off, so callers can append the result without asking.
  if (!quirks_.flag_updates) return {};
  return fmt::format("* {} FETCH (UID {} FLAGS (\\Seen))\r\n", seq, uid);
}

std::string HostileImapServer::updates_before_body(const Folder& f, std::uint32_t seq, std::uint32_t uid) const {
  if (!quirks_.flag_updates) return {};
  // Another message's first, so that a reader taking the first FETCH it
  // meets takes the wrong one.
  std::uint32_t other_seq = 0;
  // Sequence numbers are positions in UID order, counted along the way. In a folder of UIDs 4 and
  // 7, a body for 7 is preceded by updates for number 1, UID 4, and then number 2, UID 7. A folder
  // of one message reports only that one.
  for (const auto& [other, m] : f.messages) {
    ++other_seq;
    if (other != uid) return flag_update(other_seq, other) + flag_update(seq, uid);
  }
  return flag_update(seq, uid);
}

std::string HostileImapServer::noise_before(const Folder& f) const {
  if (!quirks_.noise) return {};
  const std::size_t n = f.messages.size();
  // The message that appears and vanishes is one past the end, so real sequence numbers stay valid
  // and the last count is true. With three messages the lines are 4 EXISTS, 1 RECENT, 4 EXPUNGE, 3
  // EXISTS.
  return fmt::format("* {} EXISTS\r\n* 1 RECENT\r\n* {} EXPUNGE\r\n* {} EXISTS\r\n", n + 1, n + 1, n);
}

void HostileImapServer::unasked_answers(ImapReply& reply) const {
  if (quirks_.unasked_fetches == 0) return;
  // One line with a repeat count, so a flood of them takes the memory of one. It goes straight
  // into the reply and is not slowed by the listing's pace.
  reply.pieces.push_back({.bytes = "* 4000000 FETCH (UID 4000000000 FLAGS (\\Seen \\Flagged))\r\n",
                          .repeat = quirks_.unasked_fetches});
}

std::size_t HostileImapServer::body_fetches(const std::string& folder, std::uint32_t uid) const {
  std::lock_guard lock(mu_);
  auto it = body_fetches_.find({folder, uid});
  return it == body_fetches_.end() ? 0 : it->second;
}

std::size_t HostileImapServer::largest_envelope_fetch() const {
  std::lock_guard lock(mu_);
  return largest_envelope_fetch_;
}

std::size_t HostileImapServer::envelope_fetches() const {
  std::lock_guard lock(mu_);
  return envelope_fetches_;
}

std::string HostileImapServer::message_bytes(const std::string& folder, std::uint32_t uid) const {
  std::lock_guard lock(mu_);
  // Throws std::out_of_range when the folder or the UID is not there. A generated text is built in
  // full, so a message of 50 MB takes that much memory here.
  return message_of(folder, folders_.at(folder).messages.at(uid)).flat();
}

// Null when the connection has no folder open. Otherwise the pointer leads into folders_, so use
// it only while the same lock is held.
const HostileImapServer::Folder* HostileImapServer::selected(std::size_t connection) const {
  auto name = selected_.find(connection);
  if (name == selected_.end()) return nullptr;
  auto folder = folders_.find(name->second);
  return folder == folders_.end() ? nullptr : &folder->second;
}

ImapReply HostileImapServer::list(const ImapCommand& c) {
  std::lock_guard lock(mu_);
  ImapReply reply;
  std::string lines;
  for (const auto& [name, folder] : folders_)
    lines += fmt::format("* LIST (\\HasNoChildren{}) \"/\" {}\r\n", name == "Sent" ? " \\Sent" : "", istring(name));
  reply.pieces.push_back({0ms, std::move(lines)});
  if (quirks_.extra_folders > 0)
    reply.pieces.push_back({.bytes = "* LIST (\\HasNoChildren) \"/\" \"Archive/2019/Receipts\"\r\n",
                            .repeat = quirks_.extra_folders});
  // Raw pieces carry their own line ends, unlike the strings given to ImapReply::lines. The tagged
  // line comes last because it ends the answer.
  reply.pieces.push_back({0ms, ScriptedImapServer::ok(c, "LIST completed") + "\r\n"});
  return reply;
}

ImapReply HostileImapServer::examine(const ImapCommand& c) {
  std::lock_guard lock(mu_);
  std::string name = first_astring(c.args);
  // IMAP treats INBOX alike in any case, so "inbox" opens it. Other names must match exactly.
  if (upper(name) == "INBOX") name = "INBOX";
  auto it = folders_.find(name);
  if (it == folders_.end()) {
    // A failed EXAMINE leaves nothing selected, as IMAP has it, so a SEARCH or FETCH after it gets
    // BAD and not the previous folder's messages.
    selected_.erase(c.connection);
    return ImapReply::lines({c.tag + " NO [NONEXISTENT] no such mailbox"});
  }
  if (!quirks_.refuse_examine.empty()) {
    // Only an EXAMINE of an existing folder uses up the allowance: with 2 spare, two of them open
    // and the third is refused.
    if (quirks_.examine_spare == 0) {
      selected_.erase(c.connection);
      return ImapReply::lines({c.tag + " " + quirks_.refuse_examine});
    }
    --quirks_.examine_spare;
  }
  selected_[c.connection] = name;
  const Folder& f = it->second;
  const std::uint32_t next = f.uidnext;
  std::vector<std::string> lines = {fmt::format("* {} EXISTS", f.messages.size()), "* 0 RECENT",
                                    "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)",
                                    fmt::format("* OK [UIDVALIDITY {}] UIDs valid", f.uidvalidity)};
  // With UIDNEXT 10 a lag of 3 gives 7. A lag of 10 or more gives 1, as the unsigned subtraction
  // would otherwise reach 0 or wrap to a huge number.
  if (!quirks_.omit_uidnext)
    lines.push_back(fmt::format("* OK [UIDNEXT {}] predicted next UID",
                                next > quirks_.uidnext_lag ? next - quirks_.uidnext_lag : 1));
  lines.push_back(c.tag + " OK [READ-ONLY] EXAMINE completed");
  return ImapReply::lines(lines);
}

ImapReply HostileImapServer::search(const ImapCommand& c) {
  std::lock_guard lock(mu_);
  const Folder* f = selected(c.connection);
  if (!f) return ImapReply::lines({c.tag + " BAD no mailbox selected"});
  const std::string criteria = upper(c.args);
  const std::uint32_t largest = f->messages.empty() ? 0 : f->messages.rbegin()->first;
  // A criterion that is a sequence set alone ("7", "5:*") names messages by
  // their position in the folder.
  const bool by_sequence = !criteria.empty() && criteria != "ALL" && !criteria.starts_with("UID ") &&
                           criteria.find_first_not_of("0123456789:,*") == std::string::npos;
  const auto count = static_cast<std::uint32_t>(f->messages.size());
  std::string line = "* SEARCH";
  std::uint32_t seq = 0;
  // With UIDs 4, 7 and 9, "UID 5:*" finds 7 and 9. A plain "5:*" speaks of positions, where "*" is
  // 3, so it covers 3 to 5 and finds only UID 9. Criteria of other kinds match nothing.
  for (const auto& [uid, m] : f->messages) {
    ++seq;
    bool match = criteria == "ALL" || (criteria.starts_with("UID ") && in_set(criteria.substr(4), uid, largest)) ||
                 (by_sequence && in_set(criteria, seq, count));
    if (match && !search_matches_nothing(criteria)) line += fmt::format(" {}", uid);
  }
  if (quirks_.phantom_uid) line += fmt::format(" {}", *quirks_.phantom_uid);
  return ImapReply::lines({line, ScriptedImapServer::ok(c, "SEARCH completed")});
}

ImapReply HostileImapServer::fetch(const ImapCommand& c) {
  std::lock_guard lock(mu_);
  const Folder* f = selected(c.connection);
  if (!f) return ImapReply::lines({c.tag + " BAD no mailbox selected"});
  const std::string folder = selected_.at(c.connection);
  const auto sp = c.args.find(' ');
  const std::string set = c.args.substr(0, sp);
  const std::string items = upper(sp == std::string::npos ? "" : c.args.substr(sp + 1));
  // The brackets must be empty, so a request for BODY.PEEK[HEADER.FIELDS (...)] alone is not taken
  // for the whole message.
  const bool whole = items.find("BODY.PEEK[]") != std::string::npos || items.find("BODY[]") != std::string::npos;
  const bool envelope = items.find("ENVELOPE") != std::string::npos;
  const std::vector<std::string> fields = header_fields(items);
  const std::uint32_t largest = f->messages.empty() ? 0 : f->messages.rbegin()->first;

  ImapReply reply;
  Pieces answer;  // the envelope answer, paced as a whole
  // A listing gets the noise once, at its start. With bodies it is put before each one, further
  // down.
  if (!whole) answer.add(noise_before(*f));
  std::size_t asked = 0;
  std::uint32_t seq = 0;
  for (const auto& [uid, m] : f->messages) {
    // Counted before the set is checked, because a sequence number is the position among all
    // messages and not among those asked for.
    ++seq;
    if (!in_set(set, uid, largest)) continue;
    ++asked;
    if (whole) {
      // Counted ahead of the refusals and breaks below, so a body that is refused, cut off or
      // stalled counts as asked for. A refusal returns a reply of its own and drops the bodies
      // gathered so far.
      ++body_fetches_[{folder, uid}];
      if (!quirks_.refuse_bodies.empty()) return ImapReply::lines({c.tag + " " + quirks_.refuse_bodies});
      if (m.body_refused) return ImapReply::lines({c.tag + " NO the message could not be read"});
      const Pieces message = message_of(folder, m);
      Pieces answer;
      answer.add(noise_before(*f));
      answer.add(updates_before_body(*f, seq, uid));
      // The decoy is the folder's first message, or the second when the first is the one asked
      // for. Both answers carry the same sequence number, so nothing outside the text tells them
      // apart. A folder of one message sends its own text twice.
      if (quirks_.bodies_without_uid == 2) {
        // Another message's text first, as unplaced as this one's.
        const HostileMessage& other = f->messages.begin()->second.uid == uid && f->messages.size() > 1
                                          ? std::next(f->messages.begin())->second
                                          : f->messages.begin()->second;
        const Pieces text = message_of(folder, other);
        answer.add(fmt::format("* {} FETCH (BODY[] {{{}}}\r\n", seq, text.size()));
        answer.add(text);
        answer.add(")\r\n");
      }
      if (quirks_.bodies_without_uid != 0) {
        answer.add(fmt::format("* {} FETCH (BODY[] {{{}}}\r\n", seq, message.size()));
      } else {
        answer.add(fmt::format("* {} FETCH (UID {} BODY[] {{{}}}\r\n", seq, uid, message.size()));
      }
      // The full size has been announced, but at most 64 bytes follow, so the client is left
      // inside the literal. Bodies gathered earlier in this command still go out first, and there
      // is no tagged line.
      if (m.body_drops || quirks_.drop_bodies) {
        // The head and the first piece of the message, then the hang-up.
        answer.add(message.list.front().bytes.substr(0, 64));
        reply.pieces.insert(reply.pieces.end(), answer.list.begin(), answer.list.end());
        reply.end = ImapReply::End::close;
        return reply;
      }
      if (m.body_stalls) {
        // The head and the first piece of the message, then silence.
        answer.add(message.list.front().bytes.substr(0, 64));
        reply.pieces.insert(reply.pieces.end(), answer.list.begin(), answer.list.end());
        reply.end = ImapReply::End::stall;
        return reply;
      }
      answer.add(message);
      answer.add(")\r\n");
      // A body sent without its UID in mode 1 still counts; the pair of mode 2 does not.
      if (quirks_.bodies_without_uid != 2) ++bodies_answered_;
      if (m.body_rate) {
        // The pace covers this message's noise and updates too. Unpaced answers keep their
        // repeated pieces and are not written out in memory.
        paced(reply.pieces, answer.flat(), m.body_rate);
      } else {
        reply.pieces.insert(reply.pieces.end(), answer.list.begin(), answer.list.end());
      }
      continue;
    }
    // Refuses the whole command: the lines of earlier messages are still waiting in `answer` and
    // are dropped with it.
    if (envelope && m.envelope_refused)
      return ImapReply::lines({c.tag + " NO the message's details could not be read"});
    answer.add(flag_update(seq, uid));
    if (m.envelope_drops && envelope) {
      // Breaks off inside the quoted date, after the complete lines of the messages before it.
      answer.add(fmt::format("* {} FETCH (UID {} FLAGS () ENVELOPE (\"Mon, 2 Feb", seq, uid));
      paced(reply.pieces, answer.flat(), listing_rate_);
      reply.end = ImapReply::End::close;
      return reply;
    }
    if (m.envelope_stalls && envelope) {
      answer.add(fmt::format("* {} FETCH (UID {} FLAGS () ENVELOPE (\"Mon, 2 Feb", seq, uid));
      // Goes into the reply before the paced listing does, so these lines arrive first.
      unasked_answers(reply);
      paced(reply.pieces, answer.flat(), listing_rate_);
      reply.end = ImapReply::End::stall;
      return reply;
    }
    Pieces line;
    line.add(fmt::format("* {} FETCH (UID {}", seq, uid));
    if (items.find("FLAGS") != std::string::npos) line.add(fmt::format(" FLAGS ({})", fmt::join(m.flags, " ")));
    if (m.internal_date && items.find("INTERNALDATE") != std::string::npos)
      line.add(fmt::format(" INTERNALDATE \"{}\"", *m.internal_date));
    if (envelope) {
      line.add(" ENVELOPE (\"Mon, 2 Feb 2026 10:00:00 +0000\" ");
      if (m.subject_bytes) {
        // A folded subject holds line ends, which a quoted string may not, so it goes as a
        // literal. generated_subject yields exactly the number of bytes announced here.
        line.add(fmt::format("{{{}}}\r\n", m.subject_bytes));
        line.add(generated_subject(m.subject_bytes));
      } else {
        // istring would turn a text with a carriage return into a correct literal, so the broken
        // quoted string is put together by hand.
        line.add(m.garbled == Garbled::raw_cr ? fmt::format("\"{}\r{}\"", m.subject, m.subject) : istring(m.subject));
      }
      const std::string from = address_list(m.from);
      // IMAP lists From, Sender and Reply-To one after the other; all three get the same address.
      line.add(fmt::format(" {0} {0} {0} ", from));
      if (m.to_addresses && m.to_in_envelope) {
        line.add("(");
        line.add(crowd(m.to_addresses, true));
        line.add(")");
      } else {
        line.add("NIL");
      }
      // The three NILs are Cc, Bcc and In-Reply-To; the Message-ID closes the envelope.
      line.add(fmt::format(" NIL NIL NIL {}{}", istring("<" + message_id_of(folder, m) + ">"),
                           m.garbled == Garbled::unbalanced ? "" : ")"));
    }
    if (!fields.empty()) {
      std::string header;
      for (const std::string& field : fields)
        if (field == "MESSAGE-ID") header += fmt::format("Message-ID: <{}>\r\n", message_id_of(folder, m));
      header += "\r\n";
      // The huge case announces 2147483648 bytes and sends only the few of the real header, so a
      // client that trusts the number takes the rest of the answer for header text.
      const std::size_t announced = m.garbled == Garbled::huge ? std::size_t{2} << 30 : header.size();
      line.add(fmt::format(" BODY[HEADER.FIELDS ({})] {{{}}}\r\n{}", fmt::join(fields, " "), announced, header));
    }
    line.add(")\r\n");
    answer.add(line);
  }
  // Reached only when no message above refused, dropped or stalled the command, so those listings
  // are not counted. `asked` counts messages found: a set of 1:100 in a folder of three counts 3.
  if (envelope) {
    ++envelope_fetches_;
    largest_envelope_fetch_ = std::max(largest_envelope_fetch_, asked);
  }
  // Part of `answer`, so a paced listing also delays its completion line. After bodies, this line
  // is all that `answer` holds.
  answer.add(ScriptedImapServer::ok(c, "FETCH completed") + "\r\n");
  if (envelope) unasked_answers(reply);
  if (envelope && listing_rate_) {
    paced(reply.pieces, answer.flat(), listing_rate_);
  } else {
    reply.pieces.insert(reply.pieces.end(), answer.list.begin(), answer.list.end());
  }
  return reply;
}

}  // namespace ovel::testkit
