// A stream cut into lines as its pieces arrive: a child's output, a peer's
// streamed body of JSON lines.
//
// The splitter holds the unfinished line until its "\n" comes, and at most
// `max_line` bytes of it (besides the piece being looked at), so that a
// writer that never ends its line (a broken tool, a hostile server) cannot
// grow it without end. It remembers how far it has looked, so a stream that
// comes in tiny pieces is scanned once.
//
//   text::LineSplitter lines(net::kMaxStreamLine);
//   lines.append(piece);
//   while (auto line = lines.next()) handle(*line);
//   if (lines.overlong()) return fail(...);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ovel::text {

class LineSplitter {
 public:
  // `max_line`: the longest line held, without its "\n"; 0 for no cap.
  explicit LineSplitter(std::size_t max_line = 0) : max_line_(max_line) {}

  // Adds a piece of the stream; once a line passed the cap, nothing more is kept.
  void append(std::string_view piece);
  // The next complete line without its "\n" (nor a "\r" before it), valid
  // until the next call; none when no line is complete yet, and none for
  // good once a line is longer than the cap.
  std::optional<std::string_view> next();
  // Once the stream has ended: the last line when it has no "\n" (a "\r"
  // at its end dropped); none when there is none, or past the cap.
  std::optional<std::string_view> rest();
  // A line passed the cap: it is not handed out, nor anything after it.
  bool overlong() const { return overlong_; }

 private:
  // Whether a line of `bytes` passes the cap; if so, drops what is held.
  bool too_long(std::size_t bytes);

  std::size_t max_line_;
  std::string text_;
  std::size_t start_ = 0;    // where the unread text begins
  std::size_t scanned_ = 0;  // searched up to here without a "\n"
  bool overlong_ = false;
};

}  // namespace ovel::text
