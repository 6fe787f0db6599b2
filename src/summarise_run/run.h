// The summarise pass: keeps every conversation's three-line summary (what it
// is for, where it stands, who owes the next move) current, 40 new messages a
// chain at a time, rewriting the summary so far rather than starting afresh.
//
// One run serves the background round (no channel) and the summarise
// command (a channel of events). The model is always asked on the local
// route; no store hold spans a model call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "activity/progress.h"
#include "rt/channel.h"
#include "store/mail/chains.h"
#include "store/mail/message.h"
#include "store/store.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::summarise {

struct SummaryReport {
  std::uint64_t considered = 0;
  std::uint64_t summarised = 0;
  std::uint64_t starved = 0;
  std::uint64_t failed = 0;
  std::uint64_t sentences_dropped = 0;
  std::string route = "local";
  std::string model = "(route default)";
  std::uint64_t ms = 0;

  friend bool operator==(const SummaryReport&, const SummaryReport&) = default;
};
void to_json(text::Json& j, const SummaryReport& r);

// The progress of a run, in the chain passes' vocabulary (activity/progress.h).
namespace event {
using Started = activity::progress::Started;
struct Chain {
  std::string id;
  std::optional<std::string> title;
  std::uint64_t done = 0;
  std::uint64_t of = 0;
};
using Skipped = activity::progress::Skipped;
using Trouble = activity::progress::Trouble;
using Done = activity::progress::Done<SummaryReport>;
}  // namespace event

// Serialised as {"kind": ..., then the variant's members}.
using SummaryEvent = activity::progress::Event<event::Chain, SummaryReport>;
void to_json(text::Json& j, const SummaryEvent& e);
// The same, for callers (the variant lives in std, where lookup does not
// find to_json).
text::Json event_json(const SummaryEvent& e);

// Sends `e` on the channel when there is one; a failed send is ignored.
void emit(rt::Channel<SummaryEvent>* channel, const SummaryEvent& e);

// The system prompt of every summary call.
extern const std::string_view kSystemPrompt;

// The user text for one chain and its new messages, oldest first.
std::string build_prompt(const store::StoredChain& chain, std::span<const store::StoredMessage> messages);

// Summarises at most `limit` chains. `model` is the local mail model to ask
// (resolved by the caller), `base` the local server's address. Ends with an
// error sentence on a store failure, or when the local server cannot be
// reached (chains already done keep what was stored for them).
[[nodiscard]] Result<SummaryReport> run(store::Store& store, std::string_view base,
                                        const std::optional<std::string>& model, std::uint64_t limit,
                                        rt::Channel<SummaryEvent>* channel = nullptr, std::stop_token stop = {});

}  // namespace ovel::summarise
