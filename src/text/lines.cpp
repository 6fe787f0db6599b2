// The line splitter (lines.h).
#include "text/lines.h"

#include <algorithm>

namespace ovel::text {
namespace {

std::string_view without_cr(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

void LineSplitter::append(std::string_view piece) {
  if (!overlong_) text_.append(piece);
}

std::optional<std::string_view> LineSplitter::next() {
  if (overlong_) return std::nullopt;
  const std::size_t end = text_.find('\n', std::max(start_, scanned_));
  if (end == std::string::npos) {
    // Consumed lines are dropped only here, once no complete line is left, so draining many lines
    // moves the remaining text once.
    text_.erase(0, start_);
    start_ = 0;
    scanned_ = text_.size();
    // The unfinished line counts too: with a cap of 4, a held "abcde" trips it before any "\n"
    // arrives.
    too_long(text_.size());
    return std::nullopt;
  }
  const std::string_view line(text_.data() + start_, end - start_);
  start_ = scanned_ = end + 1;
  // Measured before the "\r" is cut, so "abcd\r\n" is 5 bytes and passes a cap of 4.
  if (too_long(line.size())) return std::nullopt;
  return without_cr(line);
}

std::optional<std::string_view> LineSplitter::rest() {
  if (overlong_ || start_ >= text_.size() || too_long(text_.size() - start_)) return std::nullopt;
  const std::string_view line(text_.data() + start_, text_.size() - start_);
  start_ = scanned_ = text_.size();
  return without_cr(line);
}

bool LineSplitter::too_long(std::size_t bytes) {
  if (max_line_ == 0 || bytes <= max_line_) return false;
  overlong_ = true;
  text_.clear();
  // clear() alone may keep the capacity; this asks for the memory back.
  text_.shrink_to_fit();
  start_ = scanned_ = 0;
  return true;
}

}  // namespace ovel::text
