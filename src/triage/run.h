// The triage run: the obligation pipeline's entry. It reads the
// conversations that received new human or transactional mail since they
// were last read, asks a model what is owed in each, screens and merges the
// claims that come back, writes the survivors to the ledger, records every
// candidate in the extraction record, and moves each conversation's
// extraction watermark past the mail it read.
//
// A blocking call on the calling task. The stop token is checked before each
// chain and handed to the model call; progress goes to an optional channel
// as TriageEvents. A chain whose model call fails keeps its watermark, so a
// later run reads it again; a model that cannot serve at all ends the run
// with its sentence after a "done"; a store failure ends the run at once
// with SQLite's text, and what was written before it stays.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "activity/progress.h"
#include "model/execute.h"
#include "vocabulary/model.h"
#include "noise/owner.h"
#include "rt/channel.h"
#include "store/store.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::triage {

// The counts of one run. The field order is the JSON key order.
struct TriageReport {
  std::uint64_t considered = 0;  // chains selected
  std::uint64_t read = 0;        // chains whose model call answered
  std::uint64_t starved = 0;     // chains passed over for too little prose
  std::uint64_t failed = 0;      // chains whose call failed other than unavailable
  std::uint64_t claimed = 0;     // claims parsed from all answers
  std::uint64_t kept = 0;        // decisions appended
  std::uint64_t unchanged = 0;
  std::uint64_t withheld = 0;    // claims on obligations a person ruled on
  std::uint64_t superseded = 0;
  std::uint64_t collapsed = 0;
  std::uint64_t unreadable = 0;  // answers with no claim that were not an empty answer
  std::uint64_t truncated = 0;   // the model saw much less than it was sent
  std::uint64_t repointed = 0;
  std::vector<std::pair<std::string, std::uint64_t>> dropped;  // per guard word, in order of first use
  std::string route;
  std::string model;             // as passed, or "(route default)"
  std::uint64_t ms = 0;

  // The JSON object, keys in field order; `dropped` as [[word, n], ...].
  text::Json body() const;

  friend bool operator==(const TriageReport&, const TriageReport&) = default;
};

// The report as JSON: body().
void to_json(text::Json& j, const TriageReport& r);

// Progress of a run, in the chain passes' vocabulary (activity/progress.h);
// JSON objects whose first key is "kind".
namespace event {
using Started = activity::progress::Started;
struct Chain {  // after a chain was read and written
  std::string id;
  std::optional<std::string> title;
  std::uint64_t found = 0;  // claims left after merging and collapsing
  std::uint64_t done = 0;   // the chain's position, from 1
  std::uint64_t of = 0;
};
using Skipped = activity::progress::Skipped;
using Trouble = activity::progress::Trouble;
using Done = activity::progress::Done<TriageReport>;
}  // namespace event

using TriageEvent = activity::progress::Event<event::Chain, TriageReport>;

// {"kind": "started"|"chain"|"skipped"|"trouble"|"done", ...the kind's keys}.
// Declared with the kinds, where text::Json(event) finds it.
namespace event {
void to_json(text::Json& j, const TriageEvent& e);
}  // namespace event

// How the model is reached: the local server's address and the cloud
// sign-in (nullptr: none), handed unchanged to model::execute.
struct ModelContext {
  std::string base;
  const model::Session* session = nullptr;
};

// One run over at most `limit` chains, newest conversation first. `model`
// none asks the route's default ("llama3.1:8b" on the request) and reports
// "(route default)". Answers the report, or the sentence that ended the run.
[[nodiscard]] Result<TriageReport> run(store::Store& store, const noise::Owner& owner, const ModelContext& context,
                                       std::uint64_t limit, rt::Channel<TriageEvent>* events,
                                       const std::optional<std::string>& model, model::Route route,
                                       std::stop_token stop = {});

}  // namespace ovel::triage
