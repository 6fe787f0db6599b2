// The JSON forms of the pass report and its events, and their sending.
#include "ingest/events.h"

#include <exception>
#include <utility>

namespace ovel::ingest {

void to_json(text::Json& j, const SyncReport& r) {
  j = text::Json::object();
  j["account"] = r.account;
  j["pages"] = r.pages;
  j["seen"] = r.seen;
  j["inserted"] = r.inserted;
  j["updated"] = r.updated;
  j["bodiesFetched"] = r.bodies_fetched;
  j["bodiesRescued"] = r.bodies_rescued;
  j["bodiesGone"] = r.bodies_gone;
  j["classified"] = r.classified;
  j["chains"] = r.chains;
  j["largestChain"] = r.largest_chain;
  j["singletons"] = r.singletons;
  j["threadFallbacks"] = r.thread_fallbacks;
  j["truncated"] = r.truncated;
  j["recovered"] = r.recovered;
  j["flagsChanged"] = r.flags_changed;
  j["skipped"] = r.skipped;
}

namespace {

struct KindOf {
  std::string_view operator()(const SyncEvent::Page&) const { return "page"; }
  std::string_view operator()(const SyncEvent::Body&) const { return "body"; }
  std::string_view operator()(const SyncEvent::Chains&) const { return "chains"; }
  std::string_view operator()(const SyncEvent::Done&) const { return "done"; }
  std::string_view operator()(const SyncEvent::Trouble&) const { return "trouble"; }
  std::string_view operator()(const SyncEvent::Recovered&) const { return "recovered"; }
};

// The fields after "kind", in declaration order.
struct FieldsOf {
  text::Json& j;
  void operator()(const SyncEvent::Page& e) const {
    j["page"] = e.page;
    j["seen"] = e.seen;
    j["inserted"] = e.inserted;
    j["updated"] = e.updated;
  }
  void operator()(const SyncEvent::Body& e) const {
    j["fetched"] = e.fetched;
    j["of"] = e.of;
  }
  void operator()(const SyncEvent::Chains& e) const {
    j["chains"] = e.chains;
    j["largest"] = e.largest;
    j["singletons"] = e.singletons;
    j["thread_fallbacks"] = e.thread_fallbacks;
    j["summaries_invalidated"] = e.summaries_invalidated;
  }
  void operator()(const SyncEvent::Done& e) const { j["report"] = e.report; }
  void operator()(const SyncEvent::Trouble& e) const {
    j["step"] = e.step;
    j["message"] = e.message;
  }
  void operator()(const SyncEvent::Recovered& e) const { j["what"] = e.what; }
};

}  // namespace

std::string_view SyncEvent::kind() const { return std::visit(KindOf{}, value); }

void to_json(text::Json& j, const SyncEvent& e) {
  j = text::Json::object();
  j["kind"] = e.kind();
  std::visit(FieldsOf{j}, e.value);
}

void emit(const EventSink& sink, SyncEvent event) {
  if (!sink) return;
  try {
    sink(event);
  } catch (const std::exception&) {
    // A progress event that cannot be encoded or sent is lost; the pass goes on.
  }
}

std::unexpected<std::string> trouble(const EventSink& sink, std::string_view step, std::string message) {
  emit(sink, SyncEvent::Trouble{std::string(step), message});
  return std::unexpected(std::move(message));
}

}  // namespace ovel::ingest
