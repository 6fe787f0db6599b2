// What a reader of a peer's streamed body holds at most while it waits for
// the end of one line or event.
//
// Streamed bodies (a model's answer as lines of JSON or server-sent events,
// the local model server's download progress, the cloud's chat) are cut
// into lines or events as they arrive, and a reader keeps the unfinished
// one until its end comes. A peer that never sends that end (a broken or
// hostile server writing one endless line) would otherwise grow the
// reader's buffer until the program runs out of memory. No line or event
// any of these peers sends is near this size: a model's chunk is a few
// hundred bytes, a tool call's arguments a few kilobytes.
#pragma once

#include <cstddef>

namespace ovel::net {

inline constexpr std::size_t kMaxStreamLine = std::size_t{1} << 20;

}  // namespace ovel::net
