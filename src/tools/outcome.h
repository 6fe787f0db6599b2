// The result of one tool call, and the two helpers every handler builds it
// with.
//
// A tool never raises an error: a refusal, a bad argument, a failed store
// read or an unreachable server is an Outcome with `ok` false whose text is
// "Error: " and one sentence and whose summary is that sentence alone (err).
// The citation record, tools::Source, is the one the stream events carry
// (vocabulary/stream_event.h); its JSON is {"kind","id","label","when"} in that
// order with a missing `when` written as null.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vocabulary/stream_event.h"
#include "store/mail/message.h"

namespace ovel::tools {

struct Outcome {
  std::string text;              // what the model reads
  std::string summary;           // one short line for the interface
  std::vector<Source> sources;   // what the result rests on; empty for failures
  bool ok = false;

  // The failure outcome of a sentence: text "Error: {sentence}", summary the
  // sentence, no sources, ok false.
  static Outcome err(std::string_view sentence);
  // A success with the given text, summary and sources.
  static Outcome done(std::string text, std::string summary, std::vector<Source> sources = {});

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The citation of a stored message: kind "message", its id, its subject or
// "(no subject)", when its receivedAt.
Source message_source(const store::StoredMessage& message);

}  // namespace ovel::tools
