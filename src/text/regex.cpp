// The PCRE2 wrapper behind every pattern table.
//
// A compiled pattern is immutable and shared by every thread that matches it.
// What a match writes to lives elsewhere: the match data is made per call, and
// the match context (limits and JIT stack) belongs to the calling thread.
//
// The subject's UTF-8 is checked once per call of ours, not once per PCRE2
// call: find_all over a long body would otherwise rescan the whole subject for
// every match. Later PCRE2 calls pass PCRE2_NO_UTF_CHECK, which is sound
// because the subject was checked and every start offset we pass is on a
// character boundary.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "text/regex.h"

#include <pcre2.h>

#include <stdexcept>

#include <fmt/format.h>

#include "text/unicode.h"

namespace ovel::text {
namespace {

// Generous for any pattern in the program, small enough that a runaway
// backtracking pattern gives up in well under a second.
constexpr std::uint32_t kMatchLimit = 1'000'000;
// Backtracking frames kept at once by the interpreter (the JIT stack bounds
// the JIT instead). A repeated group over a long body needs one per repeat.
constexpr std::uint32_t kDepthLimit = 1'000'000;
// Memory the interpreter may take for those frames, in KiB.
constexpr std::uint32_t kHeapLimitKib = 256 * 1024;
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 8 * 1024 * 1024;

// One match context per thread, so that matching never shares writable state.
class ThreadMatchContext {
 public:
  ThreadMatchContext() : context_(pcre2_match_context_create(nullptr)) {
    if (context_ == nullptr) return;
    pcre2_set_match_limit(context_, kMatchLimit);
    pcre2_set_depth_limit(context_, kDepthLimit);
    pcre2_set_heap_limit(context_, kHeapLimitKib);
    jit_stack_ = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    // Without a stack of our own the JIT uses 32 KiB on the machine stack,
    // which is still correct, only more limited.
    if (jit_stack_ != nullptr) pcre2_jit_stack_assign(context_, nullptr, jit_stack_);
  }
  ~ThreadMatchContext() {
    pcre2_jit_stack_free(jit_stack_);
    pcre2_match_context_free(context_);
  }
  ThreadMatchContext(const ThreadMatchContext&) = delete;
  ThreadMatchContext& operator=(const ThreadMatchContext&) = delete;

  pcre2_match_context* get() { return context_; }

 private:
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* jit_stack_ = nullptr;
};

pcre2_match_context* thread_match_context() {
  thread_local ThreadMatchContext context;
  return context.get();
}

std::string error_message(int code) {
  PCRE2_UCHAR buffer[256];
  const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (n < 0) return fmt::format("error {}", code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

// Length of the UTF-8 character that starts at `i` of a valid subject.
std::size_t char_len(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  return 4;
}

// PCRE2 10.42 refuses a null subject even when it is empty.
PCRE2_SPTR subject_ptr(std::string_view s) {
  static const char kEmpty[] = "";
  return reinterpret_cast<PCRE2_SPTR>(s.data() != nullptr ? s.data() : kEmpty);
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* md) const { pcre2_match_data_free(md); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

}  // namespace

struct detail::CompiledRegex {
  std::string pattern;
  pcre2_code* code = nullptr;
  std::size_t groups = 0;

  ~CompiledRegex() { pcre2_code_free(code); }

  std::optional<std::size_t> group_index(std::string_view name) const {
    if (name.empty()) return std::nullopt;
    const std::string owned(name);  // PCRE2 wants a terminated name
    const int n = pcre2_substring_number_from_name(code, reinterpret_cast<PCRE2_SPTR>(owned.c_str()));
    if (n < 0) return std::nullopt;
    return static_cast<std::size_t>(n);
  }

  MatchData new_match_data() const {
    MatchData md(pcre2_match_data_create_from_pattern(code, nullptr));
    if (md == nullptr) throw std::bad_alloc();
    return md;
  }

  // One PCRE2 call; true on a match. Every failure (no match, a limit, bad
  // UTF-8, a start offset inside a character) is false.
  bool run(std::string_view subject, std::size_t start, std::uint32_t options,
           pcre2_match_data* md) const {
    if (start > subject.size()) return false;
    const int rc = pcre2_match(code, subject_ptr(subject), subject.size(), start, options, md,
                               thread_match_context());
    return rc >= 0;
  }

  Match to_match(std::string_view subject, pcre2_match_data* md) const {
    Match m;
    m.subject_ = subject;
    m.compiled_ = this;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    const std::uint32_t pairs = pcre2_get_ovector_count(md);
    m.spans_.resize(groups + 1);
    for (std::size_t i = 0; i <= groups && i < pairs; ++i) {
      const PCRE2_SIZE b = ov[2 * i];
      const PCRE2_SIZE e = ov[2 * i + 1];
      if (b == PCRE2_UNSET) continue;
      // \K inside a lookahead could make a match end before it begins;
      // PCRE2 forbids that by default, but an inverted span must never escape.
      m.spans_[i] = Span{b, e < b ? b : e};
    }
    return m;
  }

  // Calls `on_match` for every match, left to right. Each search starts where
  // the previous match ended; an empty match there is skipped and the search
  // moves on by one character, so that "a*" over "baaab" gives "", "aaa", ""
  // (at 0, 1 and 5). Every turn either moves past the previous match or moves
  // on by one character, so the loop ends.
  template <class F>
  void each(std::string_view subject, F&& on_match) const {
    if (!is_valid_utf8(subject)) return;
    MatchData md = new_match_data();
    std::size_t pos = 0;
    std::size_t last_end = std::string_view::npos;
    while (pos <= subject.size()) {
      if (!run(subject, pos, PCRE2_NO_UTF_CHECK, md.get())) return;
      Match m = to_match(subject, md.get());
      const std::size_t b = m.begin();
      const std::size_t e = m.end();
      if (b == e && e == last_end) {
        if (e >= subject.size()) return;
        pos = e + char_len(subject, e);
        continue;
      }
      on_match(m);
      last_end = e;
      pos = e;
    }
  }
};

std::optional<std::string_view> Match::group(std::size_t i) const {
  if (i >= spans_.size() || !spans_[i]) return std::nullopt;
  return subject_.substr(spans_[i]->begin, spans_[i]->end - spans_[i]->begin);
}

std::optional<std::string_view> Match::group(std::string_view name) const {
  if (compiled_ == nullptr) return std::nullopt;
  const auto index = compiled_->group_index(name);
  if (!index) return std::nullopt;
  return group(*index);
}

std::string_view Match::str(std::size_t i) const { return group(i).value_or(std::string_view{}); }

std::optional<Span> Match::span(std::size_t i) const {
  if (i >= spans_.size()) return std::nullopt;
  return spans_[i];
}

Regex::Regex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Regex::Regex(std::string_view pattern, unsigned flags) {
  auto compiled = compile(pattern, flags);
  if (!compiled) throw std::invalid_argument(compiled.error());
  impl_ = std::move(compiled->impl_);
}

Result<Regex> Regex::compile(std::string_view pattern, unsigned flags) {
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY;
  if (flags & kCaseless) options |= PCRE2_CASELESS;
  if (flags & kMultiline) options |= PCRE2_MULTILINE;
  if (flags & kDotAll) options |= PCRE2_DOTALL;
  if (flags & kExtended) options |= PCRE2_EXTENDED;

  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  if (context == nullptr) throw std::bad_alloc();
  pcre2_set_newline(context, PCRE2_NEWLINE_LF);

  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(subject_ptr(pattern), pattern.size(), options, &error, &offset,
                                   context);
  pcre2_compile_context_free(context);
  if (code == nullptr) {
    return fail(fmt::format("invalid pattern \"{}\" at offset {}: {}", pattern, offset,
                            error_message(error)));
  }
  // Patterns the JIT cannot take (or a machine without it) run interpreted.
  (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);

  auto impl = std::make_unique<Impl>();
  impl->pattern = std::string(pattern);
  impl->code = code;
  std::uint32_t captures = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
  impl->groups = captures;
  return Regex(std::move(impl));
}

Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

bool Regex::search(std::string_view subject, std::size_t start) const {
  MatchData md = impl_->new_match_data();
  return impl_->run(subject, start, 0, md.get());
}

bool Regex::full_match(std::string_view subject) const {
  MatchData md = impl_->new_match_data();
  return impl_->run(subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED, md.get());
}

std::optional<Match> Regex::find(std::string_view subject, std::size_t start) const {
  MatchData md = impl_->new_match_data();
  if (!impl_->run(subject, start, 0, md.get())) return std::nullopt;
  return impl_->to_match(subject, md.get());
}

std::vector<Match> Regex::find_all(std::string_view subject) const {
  std::vector<Match> out;
  impl_->each(subject, [&](const Match& m) { out.push_back(m); });
  return out;
}

namespace {

// A replacement template cut into literal text and group references once, so
// that it is not parsed again for every match.
struct Piece {
  std::string literal;
  std::optional<std::size_t> group;  // set: a group reference (literal unused)
};

bool is_name_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

std::vector<Piece> parse_template(std::string_view tmpl, const Regex& re) {
  std::vector<Piece> pieces;
  std::string literal;
  auto flush = [&] {
    if (!literal.empty()) pieces.push_back({std::move(literal), std::nullopt});
    literal.clear();
  };
  // A reference to a group that does not exist stands for "", like a group
  // that did not take part; the index past the last group says that.
  const std::size_t missing = re.group_count() + 1;
  auto reference = [&](std::string_view name) -> std::size_t {
    const bool digits = !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
    if (digits) {
      if (name.size() > 9) return missing;
      const std::size_t n = std::stoul(std::string(name));
      return n <= re.group_count() ? n : missing;
    }
    return re.group_index(name).value_or(missing);
  };

  std::size_t i = 0;
  while (i < tmpl.size()) {
    const char c = tmpl[i];
    if (c != '$' || i + 1 >= tmpl.size()) {
      literal.push_back(c);
      ++i;
      continue;
    }
    const char next = tmpl[i + 1];
    if (next == '$') {
      literal.push_back('$');
      i += 2;
    } else if (next >= '0' && next <= '9') {
      std::size_t j = i + 1;
      while (j < tmpl.size() && tmpl[j] >= '0' && tmpl[j] <= '9') ++j;
      flush();
      pieces.push_back({{}, reference(tmpl.substr(i + 1, j - i - 1))});
      i = j;
    } else if (next == '{') {
      std::size_t close = i + 2;
      while (close < tmpl.size() && is_name_char(tmpl[close])) ++close;
      if (close == i + 2 || close >= tmpl.size() || tmpl[close] != '}') {
        literal.push_back('$');  // not "${name}": plain text
        ++i;
        continue;
      }
      flush();
      pieces.push_back({{}, reference(tmpl.substr(i + 2, close - i - 2))});
      i = close + 1;
    } else {
      literal.push_back('$');
      ++i;
    }
  }
  flush();
  return pieces;
}

}  // namespace

std::string Regex::replace_all(std::string_view subject, std::string_view replacement) const {
  const std::vector<Piece> pieces = parse_template(replacement, *this);
  return replace_all(subject, [&](const Match& m) {
    std::string out;
    for (const Piece& p : pieces) {
      if (p.group) {
        out.append(m.str(*p.group));
      } else {
        out.append(p.literal);
      }
    }
    return out;
  });
}

std::string Regex::replace_all(std::string_view subject,
                               const std::function<std::string(const Match&)>& replacement) const {
  std::string out;
  std::size_t last = 0;
  bool any = false;
  impl_->each(subject, [&](const Match& m) {
    any = true;
    out.append(subject.substr(last, m.begin() - last));
    out.append(replacement(m));
    last = m.end();
  });
  if (!any) return std::string(subject);
  out.append(subject.substr(last));
  return out;
}

std::vector<std::string_view> Regex::split(std::string_view subject) const {
  std::vector<std::string_view> out;
  std::size_t last = 0;
  impl_->each(subject, [&](const Match& m) {
    out.push_back(subject.substr(last, m.begin() - last));
    last = m.end();
  });
  out.push_back(subject.substr(last));
  return out;
}

std::size_t Regex::group_count() const { return impl_->groups; }

std::optional<std::size_t> Regex::group_index(std::string_view name) const {
  return impl_->group_index(name);
}

const std::string& Regex::pattern() const { return impl_->pattern; }

std::string regex_escape(std::string_view literal) {
  std::string out;
  out.reserve(literal.size() * 2);
  for (char c : literal) {
    const auto b = static_cast<unsigned char>(c);
    const bool alnum = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
    if (b < 0x20 || b == 0x7F) {
      // Control characters (NUL included) by number, so that none of them
      // can end or bend the pattern.
      out.append(fmt::format("\\x{{{:02x}}}", b));
    } else if (b < 0x80 && !alnum && b != '_') {
      // A backslash before any other ASCII character that is not a letter or
      // digit makes it literal, under kExtended too (white space, '#').
      out.push_back('\\');
      out.push_back(c);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace ovel::text
