// Recording what happened: one-shot facts and runs.
//
// telemetry::record writes a standalone fact. A Run groups a piece of work
// with the facts recorded under it: a root run opens a trace, its notes are
// zero-length spans under it, a child run is a span under its parent, and the
// closing fact carries the run's duration. The trace export rebuilds the tree
// from the ids each fact carries, so no run is tracked after it is made and a
// child may outlive its parent.
//
//   auto run = telemetry::Run::root(Event::triaged, std::nullopt);
//   run.note(store, Event::triaged, Name::of("screened"), 4);
//   auto call = telemetry::Run::child(run, Event::model_called, Name::measured(tag));
//   std::move(call).finish_with_tokens(store, std::nullopt, tokens_in, tokens_out);
//   std::move(run).finish(store, 12);
//
// Telemetry never gets in the way of the work it describes: every recorder
// returns nothing and drops the store's failure. A Run dropped unfinished
// records nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "rt/clock.h"
#include "store/store.h"
#include "telemetry/event.h"
#include "telemetry/name.h"

namespace ovel::telemetry {

using Count = std::optional<std::int64_t>;

// One standalone fact, with fresh trace and span ids and no parent.
void record(store::Store& store, Event event, const std::optional<Name>& name = std::nullopt,
            Count n = std::nullopt, Count ms = std::nullopt);

class Run {
 public:
  // A new trace: fresh trace and span ids, no parent, started now
  // (rt::clock().monotonic()).
  static Run root(Event event, std::optional<Name> name);
  // A span in the parent's trace, under the parent's span, started now.
  static Run child(const Run& parent, Event event, std::optional<Name> name);

  Run(Run&&) noexcept = default;
  Run& operator=(Run&&) noexcept = default;
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // An instant fact under the run (a fresh span whose parent is the run's
  // span, no ms); the run stays open.
  void note(store::Store& store, Event event, const std::optional<Name>& name, Count n = std::nullopt) const;

  // The run's closing fact under the given event and name: the run's own ids
  // and parent, and ms the whole milliseconds since the run started.
  void close(store::Store& store, Event event, const std::optional<Name>& name, Count n, Count tokens_in,
             Count tokens_out) const;

  // Closes under the run's own event and name, without tokens.
  void finish(store::Store& store, Count n = std::nullopt) &&;
  // Closes under another event and name (a failure and its class), without tokens.
  void finish_as(store::Store& store, Event event, const std::optional<Name>& name, Count n = std::nullopt) &&;
  // Closes under the run's own event and name with a model call's token counts
  // (absent when the adapter reported none: unknown is not zero).
  void finish_with_tokens(store::Store& store, Count n, Count tokens_in, Count tokens_out) &&;

  const std::string& trace_id() const { return trace_id_; }
  const std::string& span_id() const { return span_id_; }
  const std::optional<std::string>& parent_id() const { return parent_id_; }
  Event event() const { return event_; }
  const std::optional<Name>& name() const { return name_; }

 private:
  Run(std::string trace_id, std::optional<std::string> parent_id, Event event, std::optional<Name> name);

  std::string trace_id_;
  std::string span_id_;
  std::optional<std::string> parent_id_;
  std::optional<Name> name_;
  rt::Monotonic start_;
  Event event_;
};

}  // namespace ovel::telemetry
