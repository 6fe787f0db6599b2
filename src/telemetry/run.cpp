// Standalone facts and runs (see run.h).
#include "telemetry/run.h"

#include <chrono>

#include "store/assistant/facts.h"
#include "telemetry/ids.h"

namespace ovel::telemetry {
namespace {

std::optional<std::string> text_of(const std::optional<Name>& name) {
  if (!name) return std::nullopt;
  return name->text();
}

// record, note and close all end here, so the store's result is discarded in this one place.
void write(store::Store& store, Event event, const std::optional<Name>& name, Count n, Count ms, Count tokens_in,
           Count tokens_out, store::FactIds ids) {
  (void)store::record_fact(store, {.event = std::string(event_name(event)),
                                   .name = text_of(name),
                                   .n = n,
                                   .ms = ms,
                                   .tokens_in = tokens_in,
                                   .tokens_out = tokens_out,
                                   .ids = std::move(ids)});
}

// Whole milliseconds since `start`, rounded down. Counted in 64-bit
// nanoseconds, the figure cannot pass the largest signed value.
std::int64_t elapsed_ms(rt::Monotonic start) {
  // Division drops the remainder: 1,999,999 ns gives 1 ms. A zero or negative difference gives 0.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(rt::clock().monotonic() - start).count();
  return ns <= 0 ? 0 : ns / 1'000'000;
}

}  // namespace

// No start time is held here, so ms is whatever the caller measured, or absent.
void record(store::Store& store, Event event, const std::optional<Name>& name, Count n, Count ms) {
  write(store, event, name, n, ms, std::nullopt, std::nullopt,
        {.trace_id = otel::new_trace_id(), .span_id = otel::new_span_id(), .parent_id = std::nullopt});
}

// Members initialise in declaration order, so the clock is read after the span id is made and that
// work stays out of the run's duration.
Run::Run(std::string trace_id, std::optional<std::string> parent_id, Event event, std::optional<Name> name)
    : trace_id_(std::move(trace_id)),
      span_id_(otel::new_span_id()),
      parent_id_(std::move(parent_id)),
      name_(std::move(name)),
      start_(rt::clock().monotonic()),
      event_(event) {}

Run Run::root(Event event, std::optional<Name> name) {
  return Run(otel::new_trace_id(), std::nullopt, event, std::move(name));
}

// Copies the parent's ids and keeps no reference to it. Call this before the parent is moved into
// another Run, while its ids are still in place.
Run Run::child(const Run& parent, Event event, std::optional<Name> name) {
  return Run(parent.trace_id_, parent.span_id_, event, std::move(name));
}

void Run::note(store::Store& store, Event event, const std::optional<Name>& name, Count n) const {
  write(store, event, name, n, std::nullopt, std::nullopt, std::nullopt,
        {.trace_id = trace_id_, .span_id = otel::new_span_id(), .parent_id = span_id_});
}

// Nothing marks the run as closed: a second call would write another fact with the same span id,
// so close each run once.
void Run::close(store::Store& store, Event event, const std::optional<Name>& name, Count n, Count tokens_in,
                Count tokens_out) const {
  write(store, event, name, n, elapsed_ms(start_), tokens_in, tokens_out,
        {.trace_id = trace_id_, .span_id = span_id_, .parent_id = parent_id_});
}

// The && makes callers write std::move(run), showing that the run ends here, though nothing is
// moved out of it.
void Run::finish(store::Store& store, Count n) && { close(store, event_, name_, n, std::nullopt, std::nullopt); }

// Only the event and name are replaced; ids, parent and start time remain those of the run.
void Run::finish_as(store::Store& store, Event event, const std::optional<Name>& name, Count n) && {
  close(store, event, name, n, std::nullopt, std::nullopt);
}

void Run::finish_with_tokens(store::Store& store, Count n, Count tokens_in, Count tokens_out) && {
  close(store, event_, name_, n, tokens_in, tokens_out);
}

}  // namespace ovel::telemetry
