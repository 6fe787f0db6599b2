// The mail pass's body (see mail.h).
#include "scheduler/mail.h"

#include <numeric>

#include <fmt/format.h>

#include "app/auth_state.h"
#include "app/command_table.h"
#include "hosts/hosts.h"
#include "otel/export.h"
#include "scheduler/dispatch.h"
#include "scheduler/mailboxes.h"
#include "scheduler/says.h"
#include "scheduler/sentences.h"
#include "store/sentences.h"
#include "telemetry/classify.h"
#include "telemetry/run.h"

namespace ovel::scheduler {
namespace {

using telemetry::Event;
using telemetry::Name;

std::optional<std::string> joined(const std::vector<std::string>& parts) {
  if (parts.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(parts, sentence::kDot));
}

// The part of the pass's time-out the reads may take: the rest is for what
// follows them (the settings, the chief of staff, the trace export, the
// outcome), so that the frame never has to stop the pass in the middle.
constexpr int kReadsTenths = 9;

// The hosted mailbox read under its span; the trace export follows it
// whatever it answered.
HostedLeg read_hosted(app::Application& app, store::Store& store, const Seams& s, ingest::Until until,
                      std::stop_token stop) {
  (void)app.state().required<app::AuthState>(app::Injected::AuthState);
  auto span = telemetry::Run::root(Event::synced, Name::of("incremental"));
  auto report = s.hosted_read(app, store, span, until, stop);
  HostedLeg leg;
  if (report) {
    const std::uint64_t k = report->inserted + report->updated;
    std::move(span).finish(store, static_cast<std::int64_t>(k));
    leg = HostedRead{k, report->skipped};
  } else {
    std::move(span).finish_as(store, Event::command_failed, Name::of(telemetry::classify(report.error())));
    leg = HostedFailed{fmt::format(fmt::runtime(sentence::kCouldNotSync), report.error())};
  }
  (void)otel::export_facts(store, s.collector, s.token, std::move(stop));
  return leg;
}

}  // namespace

PassOutcome mail(app::Application& app, const RunContext&, std::stop_token stop) {
  auto opened = index_step(app);
  if (!opened) return declined(std::move(opened.error()));
  store::Store& store = **opened;
  const std::shared_ptr<const Seams> s = seams();

  // The mailboxes and the hosted mailbox share the time the reads may take,
  // each read keeping to its part of its own accord: one slow mailbox
  // cannot starve the others, and the pass ends before its time-out.
  const auto limit = s->limits.timeout(Pass::mail);
  const ingest::Until until =
      ingest::SteadyClock::now() + std::chrono::duration_cast<ingest::SteadyClock::duration>(limit * kReadsTenths / 10);
  const bool hosted_leg = !hosts::local_only();
  const SessionRead session = hosted_leg ? s->session() : SessionRead::none;

  auto sweep = sync_every_mailbox(store, {}, stop, until, hosted_leg && session == SessionRead::stored ? 1 : 0);
  if (stop.stop_requested()) return declined(std::string(store::sentence::kStopped));
  std::uint64_t count = 0;
  std::uint64_t skipped = 0;
  std::optional<std::string> trouble;
  std::optional<std::string> further;
  if (!sweep) {
    trouble = std::move(sweep.error());
  } else {
    for (const ingest::SyncReport& r : sweep->reports) {
      count += r.inserted + r.updated;
      skipped += r.skipped;
    }
    // What a read that went through left waiting is said, not failed: the
    // mail was read.
    trouble = joined(sweep->failures);
    std::vector<std::string> said = std::move(sweep->recoveries);
    said.insert(said.end(), sweep->partial.begin(), sweep->partial.end());
    further = joined(said);
  }
  telemetry::record(store, Event::synced, Name::of("local"), static_cast<std::int64_t>(count));

  HostedLeg hosted = HostedNotRun{};
  if (hosted_leg) {
    switch (session) {
      case SessionRead::failed: hosted = HostedFailed{std::string(sentence::kKeychainLocked)}; break;
      case SessionRead::none: hosted = HostedFailed{std::string(sentence::kNoCredential)}; break;
      case SessionRead::stored: hosted = read_hosted(app, store, *s, until, stop); break;
    }
  }
  if (const auto* read = std::get_if<HostedRead>(&hosted)) skipped += read->skipped;
  if (auto left_out = left_out_says(skipped)) {
    std::vector<std::string> parts;
    if (further) parts.push_back(std::move(*further));
    parts.push_back(std::move(*left_out));
    further = joined(parts);
  }
  return mail_says(count, trouble, further, hosted);
}

}  // namespace ovel::scheduler
