// The one HTTP client the chat harness streams its local model calls
// through. One-shot calls to the local server build a client of their own
// with that call's limits; the cloud relay streams through
// hosts::streaming_client.
#pragma once

#include "net/client.h"

namespace ovel::model {

// Connect 10 s; 150 s of silence before the next piece of an answer; no
// limit on the whole call (a long answer may stream for minutes).
net::Options streaming_options();

// Built by its first caller (callers meanwhile wait for that build) and kept
// for the life of the process; a build that fails leaves a client with the
// default options in its place, without a word.
const net::Client& streaming_client();

}  // namespace ovel::model
