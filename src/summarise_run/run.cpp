// The summarise run and its events (see run.h).
#include "summarise_run/run.h"

#include <chrono>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "activity/activity.h"
#include "model/execute.h"
#include "store/mail/work_queues.h"
#include "summarise/dates.h"
#include "summarise/prose.h"
#include "text/unicode.h"

namespace ovel::summarise {
namespace {

// Walks the chains that need a summary, taking one batch of messages from each. A batch with too
// little prose only moves the chain's watermark; otherwise the model is asked, sentences with
// unsupported dates are dropped from its answer, and the rest is stored together with the new
// watermark. A chain whose call fails, or whose answer ends up empty, keeps its old watermark.
// Store errors end the run at once.
constexpr std::uint64_t kMessagesPerChain = 40;
constexpr std::size_t kStarvedBelow = 120;
constexpr std::uint32_t kOutputTokens = 400;
constexpr std::uint32_t kContext = 8192;
constexpr float kTemperature = 0.2F;
constexpr std::string_view kAllDropped = "every sentence carried a date not in the messages";
constexpr std::string_view kThin = "only {} characters of human prose";

// Makes the same choice as the prompt's text_of, so the prose counted in run() comes from the text
// the model is shown.
std::string_view text_of(const store::StoredMessage& m) {
  if (m.body) return *m.body;
  if (m.snippet) return *m.snippet;
  return {};
}

// The next batch of a chain's messages after its watermark. The batch never
// splits a group of equal received times: the watermark is "strictly
// after", so a message sharing the last one's time and left out would never
// be read. A full batch whose next message shares its last time ends before
// that time; a batch of one time takes every message of it.
Result<std::vector<store::StoredMessage>> next_batch(store::Store& store, const store::StoredChain& chain) {
  // One message beyond the cap is asked for, to show whether the cap falls inside a group of equal
  // times.
  auto got = store::chain_messages(store, chain.id, chain.summary_through_at, kMessagesPerChain + 1);
  if (!got) return got;
  auto& m = *got;
  if (m.size() <= kMessagesPerChain) return got;
  // Copied, not referenced: the erase below moves the elements it is compared with.
  const std::string last = m[kMessagesPerChain - 1].received_at;
  if (m[kMessagesPerChain].received_at != last) {
    m.resize(kMessagesPerChain);
    return got;
  }
  // Example: if messages 39, 40 and 41 share a time and earlier ones do not, all three go and 38
  // remain. The watermark then stops before the group, and the next batch begins with it.
  if (m.front().received_at != last) {
    std::erase_if(m, [&](const store::StoredMessage& x) { return x.received_at == last; });
    return got;
  }
  // The whole batch shares one time: read every message of it.
  auto all = store::chain_messages(store, chain.id, chain.summary_through_at, UINT32_MAX);
  if (!all) return all;
  // The second read also brings later messages, which are dropped here. The result can exceed
  // kMessagesPerChain.
  std::erase_if(*all, [&](const store::StoredMessage& x) { return x.received_at != last; });
  return all;
}

// The optional fields are views into `messages`, which must outlive the result and stay unchanged
// while it is used.
std::vector<SourceMessage> sources_of(const std::vector<store::StoredMessage>& messages) {
  std::vector<SourceMessage> out;
  out.reserve(messages.size());
  for (const auto& m : messages) {
    out.push_back({.received_at = m.received_at,
                   .subject = m.subject ? std::optional<std::string_view>(*m.subject) : std::nullopt,
                   .body = m.body ? std::optional<std::string_view>(*m.body) : std::nullopt,
                   .snippet = m.snippet ? std::optional<std::string_view>(*m.snippet) : std::nullopt});
  }
  return out;
}

}  // namespace

void to_json(text::Json& j, const SummaryReport& r) {
  j = text::Json::object();
  j["considered"] = r.considered;
  j["summarised"] = r.summarised;
  j["starved"] = r.starved;
  j["failed"] = r.failed;
  j["sentencesDropped"] = r.sentences_dropped;
  j["route"] = r.route;
  j["model"] = r.model;
  j["ms"] = r.ms;
}

void to_json(text::Json& j, const SummaryEvent& e) {
  activity::progress::write(j, e, [](text::Json& out, const event::Chain& c) {
    out["id"] = c.id;
    out["title"] = text::nullable(c.title);
    out["done"] = c.done;
    out["of"] = c.of;
  });
}

text::Json event_json(const SummaryEvent& e) {
  text::Json j;
  to_json(j, e);
  return j;
}

void emit(rt::Channel<SummaryEvent>* channel, const SummaryEvent& e) {
  if (channel == nullptr) return;
  try {
    (void)channel->send(e);
  } catch (...) {
    // A closed or failing channel never ends the run.
  }
}

Result<SummaryReport> run(store::Store& store, std::string_view base, const std::optional<std::string>& model,
                          std::uint64_t limit, rt::Channel<SummaryEvent>* channel, std::stop_token stop) {
  SummaryReport report;
  if (model) report.model = *model;
  auto chains = store::chains_needing_summary(store, limit);
  if (!chains) return fail(chains.error());
  report.considered = chains->size();
  emit(channel, event::Started{report.considered});
  const auto started = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  };
  auto doing = activity::begin("summarise", "Summarising", std::nullopt,
                               model ? std::optional<std::string_view>(*model) : std::nullopt);
  const std::uint64_t total = chains->size();
  // `n` counts from 1 and also advances over skipped and failed chains, so it tells the position
  // in the pass, not the number summarised.
  for (std::uint64_t n = 1; n <= total; ++n) {
    const store::StoredChain& chain = (*chains)[n - 1];
    doing.on(chain.title ? std::optional<std::string_view>(*chain.title) : std::nullopt, n, total);
    auto messages = next_batch(store, chain);
    if (!messages) return fail(messages.error());
    // Such a chain counts only as considered, so the other counters may add up to less than that.
    if (messages->empty()) continue;
    // The last message of the batch has its latest time, which becomes the watermark. The
    // reference holds because `messages` is not changed again.
    const std::string& through = messages->back().received_at;

    std::size_t chars = 0;
    for (const auto& m : *messages) chars += text::code_points(prose(text_of(m), true));
    // The count is summed over the whole batch before the prompt's cut per message: 119 code
    // points are starved, 120 go to the model.
    if (chars < kStarvedBelow) {
      report.starved += 1;
      emit(channel, event::Skipped{chain.id, fmt::format(fmt::runtime(kThin), chars)});
      // Moving the watermark keeps these thin messages out of the chain's next batch.
      if (auto s = store::set_summary_watermark(store, chain.id, through); !s) return fail(s.error());
      continue;
    }

    model::Request request{.prompt = build_prompt(chain, *messages),
                           .system = std::string(kSystemPrompt),
                           .model = model,
                           .max_tokens = kOutputTokens,
                           .num_ctx = kContext,
                           .temperature = kTemperature};
    auto answer = model::execute(request, model::Route::local, base, nullptr, stop);
    if (!answer) {
      emit(channel, event::Trouble{chain.id, answer.error().message});
      // An unreachable server would fail every later chain too, so the pass ends here, after a
      // Done event with the counts so far. This chain is not added to `failed`. Other model errors
      // cost only their own chain.
      if (answer.error().kind == model::ModelError::Kind::Unavailable) {
        report.ms = elapsed();
        emit(channel, event::Done{report});
        return fail(answer.error().message);
      }
      report.failed += 1;
      continue;
    }
    // Built from the messages as stored, not from the stripped and shortened prose in the prompt.
    const auto sources = sources_of(*messages);
    const auto kept = drop_unsupported_dates(answer->text, source_text(sources));
    report.sentences_dropped += kept.dropped;
    const std::string summary(text::trim(kept.text));
    if (summary.empty()) {
      report.failed += 1;
      emit(channel, event::Trouble{chain.id, std::string(kAllDropped)});
      continue;
    }
    // Summary and watermark go in one call, only after the date check, so a rejected answer never
    // marks its messages as read.
    if (auto s = store::set_summary(store, chain.id, summary, through, answer->model); !s) return fail(s.error());
    report.summarised += 1;
    // The report names the model of the last stored answer, replacing the requested name set at
    // the start.
    report.model = answer->model;
    emit(channel, event::Chain{chain.id, chain.title, n, total});
  }
  report.ms = elapsed();
  emit(channel, event::Done{report});
  return report;
}

}  // namespace ovel::summarise
