// Reading the chat stream: event framing, frames and their events.
#include "cloud/frames.h"

#include <fmt/format.h>

#include "net/stream_limits.h"

namespace ovel::cloud {
namespace frame {

// The shapes stand in the frames' own namespace, where argument-dependent lookup on
// text::Tag<Thread> searches. They return `auto`, so they must be defined ahead of the code that
// uses them.
constexpr auto json_shape(text::Tag<Thread>) {
  return text::shape<Thread>("Thread", text::member("id", &Thread::id)).reading_only();
}
constexpr auto json_shape(text::Tag<Text>) {
  return text::shape<Text>("Text", text::member("delta", &Text::delta)).reading_only();
}
constexpr auto json_shape(text::Tag<Tool>) {
  return text::shape<Tool>("Tool", text::member("name", &Tool::name), text::member("status", &Tool::status))
      .reading_only();
}
constexpr auto json_shape(text::Tag<Proposal>) {
  using P = Proposal;
  return text::shape<P>("Proposal",                                         //
                        text::member("proposalKind", &P::proposal_kind),     //
                        text::member("proposedTitle", &P::proposed_title),   //
                        text::member("targetSlug", &P::target_slug),         //
                        text::member("reason", &P::reason))
      .reading_only();
}
constexpr auto json_shape(text::Tag<Done>) {
  return text::shape<Done>("Done", text::member("tokens", &Done::tokens)).reading_only();
}
constexpr auto json_shape(text::Tag<Error>) {
  return text::shape<Error>("Error", text::member("message", &Error::message)).reading_only();
}

}  // namespace frame

namespace {

// Reads the object as one frame type and lifts it into the variant, so that read_frame's branches
// all share one return type.
template <class F>
Result<Frame> read_as(const text::Json& j) {
  auto f = text::from_json<F>(j);
  if (!f) return fail(std::move(f.error()));
  return Frame(std::move(*f));
}

// The name of each event kind, in the variant's order.
constexpr std::string_view kEventNames[] = {"thread", "token", "toolStart", "toolDone", "proposal", "done", "error"};

}  // namespace

std::vector<std::string> frames(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // `start` may equal the size: after a closing blank line one last empty block is looked at,
  // which has no data line and adds nothing. The step past `end` then ends the loop before substr
  // could be given a position out of range.
  while (start <= text.size()) {
    std::size_t end = text.find("\n\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view block = text.substr(start, end - start);

    // Optional, to tell a block without data lines from one whose data is empty: a lone "data:"
    // yields an empty payload. For example, "data: a" followed by "data:  b" gives "a", a newline
    // and " b", as only one space is cut from each line.
    std::optional<std::string> payload;
    std::size_t line_start = 0;
    while (line_start <= block.size()) {
      std::size_t line_end = block.find('\n', line_start);
      if (line_end == std::string_view::npos) line_end = block.size();
      std::string_view line = block.substr(line_start, line_end - line_start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (line.starts_with("data:")) {
        line.remove_prefix(5);
        if (line.starts_with(' ')) line.remove_prefix(1);
        if (payload) {
          payload->push_back('\n');
          payload->append(line);
        } else {
          payload.emplace(line);
        }
      }
      line_start = line_end + 1;
    }
    if (payload) out.push_back(std::move(*payload));
    start = end + 2;
  }
  return out;
}

Result<Frame> read_frame(std::string_view payload) {
  auto j = text::parse_json(payload);
  if (!j) return fail(std::move(j.error()));
  // Arrays and bare numbers are valid JSON too, so they are turned away before a member is asked
  // for.
  if (!j->is_object()) return fail("a frame is a JSON object");
  auto type = text::field::string(*j, "type");
  if (!type) return fail(std::move(type.error()));
  // There are two layers to check before the double dereference: the result may hold a failure,
  // and a successful one may still hold no type.
  if (!*type) return fail("a frame names its type");
  const std::string& t = **type;
  if (t == "thread") return read_as<frame::Thread>(*j);
  if (t == "text") return read_as<frame::Text>(*j);
  if (t == "tool") return read_as<frame::Tool>(*j);
  if (t == "proposal") return read_as<frame::Proposal>(*j);
  if (t == "done") return read_as<frame::Done>(*j);
  if (t == "error") return read_as<frame::Error>(*j);
  return fail(fmt::format("unknown frame type `{}`", t));
}

// std::visit needs an overload for each alternative, so a new frame type does not compile until it
// is given an event here. It also needs its branch in read_frame, which the compiler does not ask
// for.
CloudEvent event_of(const Frame& f) {
  struct Visit {
    CloudEvent operator()(const frame::Thread& x) const { return {event::Thread{x.id}}; }
    CloudEvent operator()(const frame::Text& x) const { return {event::Token{x.delta}}; }
    CloudEvent operator()(const frame::Tool& x) const {
      if (x.status == "start") return {event::ToolStart{x.name}};
      return {event::ToolDone{x.name}};
    }
    CloudEvent operator()(const frame::Proposal& x) const {
      return {event::Proposal{x.proposal_kind, x.proposed_title, x.target_slug, x.reason}};
    }
    CloudEvent operator()(const frame::Done& x) const { return {event::Done{x.tokens}}; }
    CloudEvent operator()(const frame::Error& x) const {
      // Only an absent message is replaced; an empty one is passed on as it is.
      return {event::Error{x.message.value_or(std::string(kStoppedEarly))}};
    }
  };
  return std::visit(Visit{}, f);
}

void to_json(text::Json& j, const CloudEvent& e) {
  struct Visit {
    text::Json operator()(const event::Thread& x) const { return {{"id", x.id}}; }
    text::Json operator()(const event::Token& x) const { return {{"text", x.text}}; }
    text::Json operator()(const event::ToolStart& x) const { return {{"name", x.name}}; }
    text::Json operator()(const event::ToolDone& x) const { return {{"name", x.name}}; }
    text::Json operator()(const event::Proposal& x) const {
      text::Json d = text::Json::object();
      d["kind"] = x.kind;
      d["title"] = text::nullable(x.title);
      d["target"] = text::nullable(x.target);
      d["reason"] = x.reason;
      return d;
    }
    text::Json operator()(const event::Done& x) const {
      text::Json d = text::Json::object();
      d["tokens"] = text::nullable(x.tokens);
      return d;
    }
    text::Json operator()(const event::Error& x) const { return {{"message", x.message}}; }
  };
  j = text::Json::object();
  // The name is found by the variant's position: a ToolStart is alternative 2 and takes
  // kEventNames[2], "toolStart". A kind added to or moved within CloudEvent must change place in
  // the table as well, or events go out under the wrong name.
  j["event"] = kEventNames[e.data.index()];
  j["data"] = std::visit(Visit{}, e.data);
}

std::vector<Frame> FrameReader::feed(std::string_view bytes) {
  // Nothing resets this flag, so a reader that has given up ignores later pieces, and a new stream
  // needs a new reader.
  if (too_long_) return {};
  buffer_ += decoder_.feed(bytes);
  // The search covers the whole buffer, so a blank line split between two pieces is still found.
  // With "data: {A}\n\ndata: {B" the match is at 9 and the cut at 11; "data: {B" stays for the
  // next piece.
  const std::size_t last = buffer_.rfind("\n\n");
  std::vector<Frame> out;
  if (last != std::string::npos) {
    const std::size_t cut = last + 2;
    for (const std::string& payload : frames(std::string_view(buffer_).substr(0, cut))) {
      if (payload.size() > net::kMaxStreamLine) {
        // Frames read before the oversized payload are still returned, and those after it are
        // lost. A caller should therefore take the returned frames as well as check too_long().
        too_long_ = true;
        break;
      }
      if (auto f = read_frame(payload)) out.push_back(std::move(*f));
    }
    buffer_.erase(0, cut);
  }
  // The finished events are cut off by now, so this measures only the unfinished one; a large
  // piece made of many short events does not trip it. A length of exactly the limit is still
  // accepted.
  if (too_long_ || buffer_.size() > net::kMaxStreamLine) {
    too_long_ = true;
    buffer_.clear();
    buffer_.shrink_to_fit();
  }
  return out;
}

}  // namespace ovel::cloud
