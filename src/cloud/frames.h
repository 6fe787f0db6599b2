// The cloud's chat stream, read: server-sent events whose data payloads are
// frames, and the events a frame stands for.
//
// The API service answers a chat message as a stream of events, each a block
// of lines ended by a blank line ("\n\n"); the data lines of a block join into
// one payload, a JSON object whose `type` names the frame. FrameReader takes
// the body piece by piece as it arrives and hands back the frames of each
// event as soon as its closing blank line is in:
//
//   cloud::FrameReader reader;
//   for (const cloud::Frame& f : reader.feed(piece)) sink(cloud::event_of(f));
//
// Only two bare newlines end an event: "\r\n\r\n" does not, so a stream that
// ends its lines with CRLF delivers nothing (the service never sends one). A
// payload that is not a frame (malformed JSON, an unknown type, a missing
// required member) is skipped without a word; an event the body never closed
// with its blank line is never delivered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "text/json.h"
#include "text/json_record.h"
#include "text/result.h"
#include "text/unicode.h"
#include "vocabulary/stream_event.h"

namespace ovel::cloud {

// The data payloads of `text`, a run of complete events, in order: each
// block between blank lines ("\n\n") yields the texts of its lines that
// start with "data:" (one carriage return at a line's end removed; "data:"
// and then one space, if one follows, cut off; further spaces kept), joined
// with "\n". A block without a data line yields nothing; comment, event, id
// and retry lines play no part.
std::vector<std::string> frames(std::string_view text);

// The frames, one type each (JSON `type`), with the members the service
// sends; other members are ignored.
namespace frame {
struct Thread {  // "thread": the conversation the answer belongs to
  std::string id;
  friend bool operator==(const Thread&, const Thread&) = default;
};
struct Text {  // "text": the next piece of the answer
  std::string delta;
  friend bool operator==(const Text&, const Text&) = default;
};
struct Tool {  // "tool": the hosted assistant starts or finishes using a tool
  std::string name;
  std::string status;
  friend bool operator==(const Tool&, const Tool&) = default;
};
struct Proposal {  // "proposal": something the assistant proposes
  std::string proposal_kind;                   // JSON proposalKind
  std::optional<std::string> proposed_title;   // JSON proposedTitle
  std::optional<std::string> target_slug;      // JSON targetSlug
  std::string reason;
  friend bool operator==(const Proposal&, const Proposal&) = default;
};
struct Done {  // "done": the answer is complete
  std::optional<std::uint64_t> tokens;
  friend bool operator==(const Done&, const Done&) = default;
};
struct Error {  // "error": the assistant stopped with an error
  std::optional<std::string> message;
  friend bool operator==(const Error&, const Error&) = default;
};
}  // namespace frame

using Frame = std::variant<frame::Thread, frame::Text, frame::Tool, frame::Proposal, frame::Done, frame::Error>;

// One payload as a frame; the failure says why it is not one.
[[nodiscard]] Result<Frame> read_frame(std::string_view payload);

// The events a caller of the chat stream receives, one kind each. The answer's
// text, a tool's start and the error are a chat turn's own events
// (vocabulary/stream_event.h); the cloud's tool end and closing figures carry
// less than a turn's, and the conversation and a proposal are the cloud's
// alone.
namespace event {
struct Thread {
  std::string id;
  friend bool operator==(const Thread&, const Thread&) = default;
};
using Token = harness::Token;
using ToolStart = harness::ToolStart;
struct ToolDone {
  std::string name;
  friend bool operator==(const ToolDone&, const ToolDone&) = default;
};
struct Proposal {
  std::string kind;
  std::optional<std::string> title;
  std::optional<std::string> target;
  std::string reason;
  friend bool operator==(const Proposal&, const Proposal&) = default;
};
struct Done {
  std::optional<std::uint64_t> tokens;
  friend bool operator==(const Done&, const Done&) = default;
};
using Error = harness::Error;
}  // namespace event

// In this order: thread, token, toolStart, toolDone, proposal, done, error.
struct CloudEvent {
  std::variant<event::Thread, event::Token, event::ToolStart, event::ToolDone, event::Proposal, event::Done,
               event::Error>
      data;
  friend bool operator==(const CloudEvent&, const CloudEvent&) = default;
};

// What an error frame without a message says.
inline constexpr std::string_view kStoppedEarly = "Ovel stopped early";

// The event a frame stands for: a tool frame is toolStart only when its
// status is exactly "start", toolDone for any other; an error frame without
// a message says kStoppedEarly.
CloudEvent event_of(const Frame& frame);

// {"event": the kind's name, "data": the kind's members in the order above},
// absent values (a proposal's title and target, done's tokens) as null.
void to_json(text::Json& j, const CloudEvent& e);

// The body of a chat stream, piece by piece. Pieces are decoded as UTF-8
// across their boundaries (a character split between two pieces arrives
// whole; invalid bytes become U+FFFD), and every event completed by a piece
// is cut off and read at once. What is left when the body ends is dropped.
class FrameReader {
 public:
  // The frames of the events this piece completes, in stream order.
  std::vector<Frame> feed(std::string_view bytes);
  // The event not yet complete has grown past net::kMaxStreamLine (or a
  // complete one was longer): the stream cannot be read on, and the reader
  // holds nothing more.
  bool too_long() const { return too_long_; }

 private:
  text::Utf8Decoder decoder_;
  std::string buffer_;
  bool too_long_ = false;
};

}  // namespace ovel::cloud
