// The Framer and the head of a response: where one response ends in a byte
// stream with literals, and what its first words are.
#include <charconv>

#include <fmt/format.h>

#include "ingest/imap/response.h"

namespace ovel::ingest::imap {

namespace {

// Keep the consumed head of the buffer until it is this large, so that
// handing out many small responses does not move the rest each time.
constexpr std::size_t kCompactAt = 64 * 1024;
// What one read may add past a response that is at the cap; the session
// reads 64 KiB at a time.
constexpr std::size_t kReadAllowance = 64 * 1024;

std::string cap_text(std::size_t cap) {
  if (cap % (std::size_t{1} << 20) == 0) return fmt::format("{} MiB", cap >> 20);
  return fmt::format("{} bytes", cap);
}

// The literal size at the end of `segment` ("… {123}" or "{123+}"), if any.
// A size with more digits than fit is returned as SIZE_MAX, which every cap
// refuses.
std::optional<std::size_t> literal_size(std::string_view segment) {
  if (segment.empty() || segment.back() != '}') return std::nullopt;
  segment.remove_suffix(1);
  if (!segment.empty() && segment.back() == '+') segment.remove_suffix(1);
  std::size_t digits = 0;
  while (digits < segment.size() && segment[segment.size() - 1 - digits] >= '0' &&
         segment[segment.size() - 1 - digits] <= '9')
    ++digits;
  if (digits == 0 || digits == segment.size() || segment[segment.size() - 1 - digits] != '{')
    return std::nullopt;
  std::string_view number = segment.substr(segment.size() - digits);
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
  if (ec != std::errc() || end != number.data() + number.size()) return SIZE_MAX;
  return n;
}

bool is_atom_char(char c) {
  return c > ' ' && c != '(' && c != ')' && c != '{' && c != '"' && c != '\\' && c != '%' && c != '*' &&
         c != ']' && c != 0x7f;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::optional<StatusWord> status_of(std::string_view kw) {
  if (kw == "OK") return StatusWord::ok;
  if (kw == "NO") return StatusWord::no;
  if (kw == "BAD") return StatusWord::bad;
  if (kw == "PREAUTH") return StatusWord::preauth;
  if (kw == "BYE") return StatusWord::bye;
  return std::nullopt;
}

}  // namespace

std::string_view status_name(StatusWord s) {
  switch (s) {
    case StatusWord::ok: return "Ok";
    case StatusWord::no: return "No";
    case StatusWord::bad: return "Bad";
    case StatusWord::preauth: return "PreAuth";
    case StatusWord::bye: return "Bye";
  }
  return "Ok";
}

void Framer::feed(std::string_view bytes) {
  if (error_ || bytes.empty()) return;
  if (start_ >= kCompactAt && start_ * 2 >= buffer_.size()) {
    buffer_.erase(0, start_);
    scan_ -= start_;
    seg_ -= start_;
    start_ = 0;
  }
  // A response that has outgrown the cap is refused here, before its bytes
  // are kept: the buffer never holds more than the cap and one read.
  if (pending() > cap_) {
    error_ = fmt::format("the server sent a response longer than {}", cap_text(cap_));
    release();
    return;
  }
  reserve(buffer_.size() + bytes.size());
  buffer_.append(bytes);
}

// A failed framer keeps nothing: what it held is of no use to anyone.
void Framer::release() {
  std::string().swap(buffer_);  // assigning an empty string would keep the buffer
  start_ = scan_ = seg_ = literal_left_ = 0;
}

// Room for `size` bytes. The string's own growth doubles its capacity and
// copies into the new block while the old one is still held, which for a
// line that never ends would cost twice the cap at the last step; here the
// buffer doubles only while that stays within the cap, and then takes the
// cap in one step, so what the copy costs is at most the cap.
void Framer::reserve(std::size_t size) {
  if (size <= buffer_.capacity()) return;
  const std::size_t limit = start_ + cap_ + kReadAllowance;
  std::size_t want = std::max(size, buffer_.capacity() * 2);
  if (want - start_ > cap_ / 2) want = std::max(size, limit);
  buffer_.reserve(want);
}

Result<std::optional<std::string>> Framer::next() {
  if (error_) return fail(*error_);
  auto refuse = [&](std::string why) -> Result<std::optional<std::string>> {
    error_ = why;
    release();
    return fail(std::move(why));
  };
  while (true) {
    if (literal_left_ > 0) {
      std::size_t avail = buffer_.size() - scan_;
      if (avail < literal_left_) {
        literal_left_ -= avail;
        scan_ = buffer_.size();
        return std::optional<std::string>();
      }
      scan_ += literal_left_;
      literal_left_ = 0;
      seg_ = scan_;
    }
    std::size_t nl = buffer_.find('\n', scan_);
    if (nl == std::string::npos) {
      scan_ = buffer_.size();
      if (buffer_.size() - start_ > cap_)
        return refuse(fmt::format("the server sent a response longer than {}", cap_text(cap_)));
      return std::optional<std::string>();
    }
    if (nl + 1 - start_ > cap_)
      return refuse(fmt::format("the server sent a response longer than {}", cap_text(cap_)));
    std::size_t line_end = nl;
    if (line_end > seg_ && buffer_[line_end - 1] == '\r') --line_end;
    std::string_view segment(buffer_.data() + seg_, line_end - seg_);
    if (auto n = literal_size(segment)) {
      if (*n > cap_ || *n > cap_ - (nl + 1 - start_)) {
        if (*n == SIZE_MAX) return refuse(fmt::format("the server announced a literal larger than {}", cap_text(cap_)));
        return refuse(fmt::format("the server announced a literal of {} bytes, larger than {}", *n, cap_text(cap_)));
      }
      literal_left_ = *n;
      scan_ = seg_ = nl + 1;
      // The literal's size is known: room for it in one step, not by
      // doubling (a 50 MB message would otherwise pass through blocks of
      // 32 and 64 MB, the smaller copied into the larger).
      reserve(nl + 1 + *n + kReadAllowance);
      continue;
    }
    return std::optional<std::string>(hand_out(line_end, nl + 1));
  }
}

// The response [start_, line_end) and the buffer past `next`. A large
// response takes the buffer itself, with what follows it copied into a new
// one (never more than the response, so this costs less than copying the
// response would); a small one is copied out.
std::string Framer::hand_out(std::size_t line_end, std::size_t next) {
  const std::size_t size = line_end - start_;
  const std::size_t rest = buffer_.size() - next;
  std::string out;
  if (size >= kCompactAt && rest < size) {
    std::string remainder(buffer_, next, rest);
    out = std::move(buffer_);
    out.resize(line_end);
    out.erase(0, start_);
    buffer_ = std::move(remainder);
    start_ = scan_ = seg_ = 0;
    return out;
  }
  out.assign(buffer_, start_, size);
  start_ = scan_ = seg_ = next;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = scan_ = seg_ = 0;
  }
  return out;
}

Result<Response> read_head(std::string bytes) {
  Response r;
  std::string_view s(bytes);
  auto malformed = [&]() {
    return fail(fmt::format("the server sent a malformed response: {:.80}", s));
  };
  if (!s.empty() && s[0] == '+') {
    r.kind = Response::Kind::continuation;
    r.rest = s.size() > 1 && s[1] == ' ' ? 2 : 1;
    r.bytes = std::move(bytes);
    return r;
  }
  std::size_t i = 0;
  if (s.starts_with("* ")) {
    r.kind = Response::Kind::untagged;
    i = 2;
    std::size_t d = i;
    while (d < s.size() && s[d] >= '0' && s[d] <= '9') ++d;
    if (d > i && d < s.size() && s[d] == ' ') {
      std::uint32_t n = 0;
      auto [end, ec] = std::from_chars(s.data() + i, s.data() + d, n);
      if (ec != std::errc()) return malformed();
      r.number = n;
      i = d + 1;
    }
  } else {
    std::size_t sp = s.find(' ');
    if (sp == 0 || sp == std::string_view::npos) return malformed();
    r.kind = Response::Kind::tagged;
    r.tag = std::string(s.substr(0, sp));
    i = sp + 1;
  }
  std::size_t k = i;
  while (k < s.size() && is_atom_char(s[k]) && s[k] != '[') ++k;
  if (k == i) return malformed();
  r.keyword = upper(s.substr(i, k - i));
  r.status = status_of(r.keyword);
  if (r.kind == Response::Kind::tagged && (!r.status || *r.status == StatusWord::preauth || *r.status == StatusWord::bye))
    return malformed();
  r.rest = k < s.size() && s[k] == ' ' ? k + 1 : k;
  r.bytes = std::move(bytes);
  return r;
}

}  // namespace ovel::ingest::imap
