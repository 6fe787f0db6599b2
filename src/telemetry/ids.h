// Trace and span identifiers of the facts, in the form the trace export
// sends them: random bytes as lower-case hex, two digits per byte in byte
// order. They mean nothing on their own; they tie a run's facts into a trace.
#pragma once

#include <string>

#include "text/codec.h"

namespace ovel::otel {

// Bytes as lower-case hex (text::hex itself).
using text::hex;

// 8 bytes from this thread's generator as 16 hex digits.
std::string new_span_id();

// 16 bytes from the random source as 32 hex digits.
std::string new_trace_id();

}  // namespace ovel::otel
