// The triage run (see run.h).
#include "triage/run.h"

#include <algorithm>
#include <chrono>
#include <map>

#include <fmt/format.h>

#include "activity/activity.h"
#include "obligations/merge.h"
#include "rt/clock.h"
#include "store/ledger/extractions.h"
#include "store/ledger/reattribute.h"
#include "store/ledger/write.h"
#include "store/mail/classify.h"
#include "store/mail/work_queues.h"
#include "store/sentences.h"
#include "summarise/prose.h"
#include "telemetry/classify.h"
#include "telemetry/run.h"
#include "text/time.h"
#include "triage/parse.h"
#include "triage/prompt.h"
#include "triage/screen.h"
#include "triage/sentences.h"
#include "triage/text_forms.h"

namespace ovel::triage {
namespace {

using obligations::Claim;
using store::TriageMessage;
using telemetry::Event;
using telemetry::Name;

constexpr std::uint64_t kMessagesPerChain = 25;
constexpr std::size_t kLeastProse = 200;       // bytes; fewer and the chain is passed over
// Has to equal the size of kSystemPrompt in prompt.cpp. It leaves out the lessons block, so the
// estimate that uses it is slightly low when there are lessons.
constexpr std::size_t kSystemPromptBytes = 1479;
constexpr auto kLessonsWindow = std::chrono::seconds(5'184'000);  // 60 days
constexpr std::string_view kRequestDefaultModel = "llama3.1:8b";
constexpr std::uint32_t kOutputTokens = 2048;
constexpr std::uint32_t kContextTokens = 16384;
constexpr float kTemperature = 0.1F;

std::uint64_t n(std::size_t count) { return static_cast<std::uint64_t>(count); }
std::int64_t count(std::uint64_t value) { return static_cast<std::int64_t>(value); }

// A message without a class rank counts as unreadable, so its text does not help a chain over the
// prose minimum.
bool readable_class(const TriageMessage& m) {
  const auto rank = m.class_rank();
  return rank && *rank <= 1;  // human or transactional
}

// The prose that could carry work, in bytes.
std::size_t prose_bytes(std::span<const TriageMessage> messages) {
  // Measures the same prose that build_prompt shows, but before the per-message length cut, and
  // only for readable classes.
  std::size_t total = 0;
  for (const TriageMessage& m : messages) {
    if (!readable_class(m)) continue;
    const std::string_view raw = m.body ? std::string_view(*m.body) : m.snippet ? std::string_view(*m.snippet) : "";
    total += summarise::prose(raw, true).size();
  }
  return total;
}

// Lets a chain with little prose through to the model, since a transactional message may carry its
// point in the subject line.
bool transactional_with_subject(std::span<const TriageMessage> messages) {
  return std::ranges::any_of(messages, [](const TriageMessage& m) { return m.class_rank() == 1 && m.subject; });
}

// One run's state: the report so far, the guard tally, the lessons cache.
class Run {
 public:
  Run(store::Store& store, const noise::Owner& owner, const ModelContext& context, rt::Channel<TriageEvent>* events,
      const std::optional<std::string>& model, model::Route route, std::stop_token stop)
      : store_(store), owner_(owner), context_(context), events_(events), model_(model), route_(route),
        stop_(std::move(stop)) {}

  // Processes the chains one after another. Each one_chain call answers next, ended or an error,
  // and only a loop that runs to its end reaches the closing steps below it. The report's model
  // must be filled in before the trace opens, because trace_name() reads it.
  Result<TriageReport> go(std::uint64_t limit) {
    auto chains = store::chains_needing_triage(store_, limit);
    if (!chains) return fail(chains.error());
    report_.considered = n(chains->size());
    report_.route = std::string(model::route_name(route_));
    report_.model = model_ ? *model_ : std::string(sentences::kRouteDefault);
    send(event::Started{report_.considered});

    // Taken after the chains were selected, so the reported milliseconds do not include that
    // query. The monotonic clock keeps the duration right when the wall clock is changed.
    started_ = rt::clock().monotonic();
    // Has to exist before the loop: one_chain dereferences trace_ to open a child for each model
    // call.
    trace_.emplace(telemetry::Run::root(Event::triaged, trace_name()));
    const std::string request_model = model_ ? *model_ : std::string(kRequestDefaultModel);
    // A named object, so that it lives until go() returns, whichever path is taken.
    activity::Guard doing = activity::begin("triage", sentences::kReading, std::nullopt, request_model);

    for (std::size_t i = 0; i < chains->size(); ++i) {
      // A stop seen here ends the run with the stopped sentence as its error. Chains already
      // finished keep their writes and watermarks, and no Done event is sent.
      if (stop_.stop_requested()) return fail(std::string(store::sentence::kStopped));
      const store::StoredChain& chain = (*chains)[i];
      doing.on(chain.title, i + 1, chains->size());
      auto step = one_chain(chain, i + 1, n(chains->size()));
      if (!step) return fail(step.error());
      // one_chain has already closed the report and sent Done by now, and it sets ended_ just
      // before answering ended, so the dereference holds a value.
      if (*step == Step::ended) return fail(std::move(*ended_));
    }
    // Must come before Done is sent and the report returned, since it fills in the dropped list
    // and the duration that both carry.
    close_report();
    close_trace(true);
    send(event::Done{report_});
    return report_;
  }

 private:
  enum class Step { next, ended };

  // The opening parenthesis marks the "(route default)" label, which gets a fixed name; a model
  // the caller chose is named as given.
  std::optional<Name> trace_name() const {
    return report_.model.starts_with("(") ? Name::of("route_default") : Name::measured(report_.model);
  }

  // The channel is optional, and the result of sending is ignored, so progress that cannot be
  // delivered does not stop the run.
  void send(TriageEvent e) {
    if (events_) (void)events_->send(std::move(e));
  }

  // Rebuilds the list from the tally after clearing it, so a second call would not double the
  // entries.
  void close_report() {
    report_.dropped.clear();
    for (const auto& [guard, k] : tally_) report_.dropped.emplace_back(guard, k);
    report_.ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(rt::clock().monotonic() - started_).count());
  }

  // Notes are left out when the model was unavailable; the trace then closes with just the kept
  // count. Finishing consumes the trace, so trace_ is emptied and must not be used afterwards.
  void close_trace(bool with_notes) {
    if (with_notes) {
      for (const auto& [guard, k] : tally_) trace_->note(store_, Event::triaged, Name::measured(guard), count(k));
      if (report_.unreadable > 0)
        trace_->note(store_, Event::model_failed, Name::of("unreadable"), count(report_.unreadable));
      if (report_.truncated > 0)
        trace_->note(store_, Event::model_failed, Name::of("truncated"), count(report_.truncated));
    }
    std::move(*trace_).finish(store_, count(report_.kept));
    trace_.reset();
  }

  // The block is built once per account and run. A failed lookup is cached as an empty block, so
  // the account's chains are read without lessons and the query is not repeated. The returned
  // reference stays valid as accounts are added, because std::map does not move its elements.
  const std::string& lessons_of(const std::string& account) {
    auto it = lessons_.find(account);
    if (it != lessons_.end()) return it->second;
    const std::string since = text::iso_millis(rt::clock().now() - kLessonsWindow);
    auto lessons = store::lessons(store_, text::AccountId(account), since);
    return lessons_.emplace(account, lessons ? lessons_block(*lessons) : std::string()).first->second;
  }

  // Writes one candidate to the extraction record. Accepted claims carry no guard; rejected ones
  // carry the word of the guard that stopped them.
  Status record(const store::StoredChain& chain, std::optional<std::string> action,
                std::optional<std::string> quote, bool accepted, std::optional<std::string> guard,
                const std::string& model) {
    return store::record_extraction(store_, store::ExtractionRow{.account = text::AccountId(chain.account),
                                                                 .chain_id = text::ChainId(chain.id),
                                                                 .action_text = std::move(action),
                                                                 .evidence_quote = std::move(quote),
                                                                 .accepted = accepted,
                                                                 .guard = std::move(guard),
                                                                 .model = model});
  }

  // A linear search over a vector keeps the guards in order of first use, which is the order the
  // report promises for `dropped`.
  void count_guard(std::string_view word) {
    auto it = std::ranges::find_if(tally_, [&](const auto& e) { return e.first == word; });
    if (it == tally_.end()) {
      tally_.emplace_back(std::string(word), 1);
    } else {
      ++it->second;
    }
  }

  Result<Step> one_chain(const store::StoredChain& chain, std::uint64_t position, std::uint64_t of) {
    (void)store::reclassify_chain(store_, chain.id, chain.extracted_through_at);
    // Loaded after the reclassification above, so that the class ranks tested below are read once
    // it has run. Only mail past the chain's watermark is asked for.
    auto messages = store::chain_messages_for_triage(store_, chain.id, chain.extracted_through_at, kMessagesPerChain);
    if (!messages) return fail(messages.error());
    if (messages->empty()) return Step::next;
    // Fixed before the model call and used as the new watermark, so it covers just the messages
    // loaded here, not mail that arrives while the model is answering.
    const std::string fresh_through = messages->back().received_at;

    const std::size_t prose = prose_bytes(*messages);
    // With no transactional subject, 199 bytes of prose pass the chain over and 200 let it
    // through. The watermark still moves, or the same short mail would be selected again on every
    // run.
    if (prose < kLeastProse && !transactional_with_subject(*messages)) {
      ++report_.starved;
      send(event::Skipped{chain.id, fmt::format(fmt::runtime(sentences::kTooLittleProse), prose)});
      if (auto s = store::set_triage_watermark(store_, chain.id, fresh_through, sentences::kStarved); !s)
        return fail(s.error());
      return Step::next;
    }

    model::Request request{
        .prompt = build_prompt(chain, *messages, owner_, rt::clock().now()),
        .system = system_prompt(lessons_of(chain.account)),
        .model = model_ ? *model_ : std::string(kRequestDefaultModel),
        .max_tokens = kOutputTokens,
        .num_ctx = kContextTokens,
        .temperature = kTemperature,
    };
    // Opened right before the call and finished on both the failing and the answering path, so
    // each request has its own trace entry.
    auto call = telemetry::Run::child(*trace_, Event::model_called, Name::measured(*request.model));
    auto answer = model::execute(request, route_, context_.base, context_.session, stop_);
    if (!answer) {
      const std::string& why = answer.error().message;
      std::move(call).finish_as(store_, Event::model_failed, Name::of(telemetry::classify(why)));
      send(event::Trouble{chain.id, why});
      // No later chain could be served either, so the report and trace are closed here and Done
      // goes out before go() returns the sentence as an error. This case does not add to `failed`.
      // Neither failure path touches the watermark, which is why a later run reads the chain
      // again.
      if (answer.error().kind == model::ModelError::Kind::Unavailable) {
        close_report();
        close_trace(false);
        send(event::Done{report_});
        ended_ = why;
        return Step::ended;
      }
      ++report_.failed;
      return Step::next;
    }
    const model::Completion& said = *answer;
    auto tokens = [](const std::optional<std::uint64_t>& t) -> telemetry::Count {
      return t ? telemetry::Count(count(*t)) : std::nullopt;
    };
    std::move(call).finish_with_tokens(store_, std::nullopt, tokens(said.input_tokens), tokens(said.output_tokens));
    ++report_.read;
    // Estimates four bytes to a token and counts the call when the model reports less than half of
    // that. A prompt of 14,521 bytes plus 1,479 makes 4,000 tokens: a reported 1,900 is counted,
    // 2,000 is not. Without a reported count the test is skipped, and either way the answer is
    // still used.
    if (said.input_tokens && 2 * *said.input_tokens < (request.prompt.size() + kSystemPromptBytes) / 4)
      ++report_.truncated;

    ClaimReading reading = parse_claims_detail(said.text);
    report_.claimed += n(reading.claims.size());
    // An answer that plainly says nothing is owed is a good result; other answers without a claim
    // are recorded under the Shape guard, with the reason in the action's place. They add to
    // `unreadable`, not to the guard tally. The chain then carries on with no claims and its
    // watermark moves.
    if (reading.claims.empty() && !answered_nothing(said.text)) {
      ++report_.unreadable;
      // Being cut off is named ahead of the parser's own complaint, since it explains why the JSON
      // did not parse.
      const std::string why = said.truncated ? std::string(sentences::kCutOff)
                                             : reading.problem.value_or(std::string(sentences::kUnparseable));
      if (auto s = record(chain, why, std::nullopt, false, std::string(as_str(Guard::Shape)), said.model); !s)
        return fail(s.error());
    }

    // The claims are moved away here, so `reading` must not be consulted for them afterwards;
    // their number was added to the report earlier.
    Screened screened = screen(std::move(reading.claims), *messages, source_text(*messages), owner_);
    report_.repointed += n(screened.repointed);
    for (const Withheld& w : screened.withheld) {
      // For the Secret guard neither action nor quote is stored, which keeps the text out of the
      // extraction record; the guard word alone shows that a claim was withheld.
      const bool secret = w.guard == Guard::Secret;
      if (auto s = record(chain, secret ? std::nullopt : std::optional(w.claim.action),
                          secret ? std::nullopt : std::optional(w.claim.quote), false, std::string(as_str(w.guard)),
                          said.model);
          !s) {
        return fail(s.error());
      }
      count_guard(as_str(w.guard));
    }

    // Taken now because the next line moves the list away.
    const std::uint64_t kept_by_screening = n(screened.kept.size());
    auto one = obligations::one_claim_per_sentence(std::move(screened.kept));
    report_.collapsed += n(one.set_aside.size());
    // From here on the claims travel as two lists, `kept` as the open ones and `set_aside` as the
    // closed ones, and both go to the ledger.
    auto parts = obligations::partition_opens_win(chain.id, std::move(one.kept));

    auto existing = store::open_actions_on_chain(store_, text::ChainId(chain.id));
    if (!existing) return fail(existing.error());
    // Both lists are compared with the same actions already open on the chain, read before this
    // run writes anything for it.
    auto open = obligations::collapse_duplicates(std::move(parts.kept), *existing);
    auto closed = obligations::collapse_duplicates(std::move(parts.set_aside), *existing);
    const std::uint64_t found = n(open.kept.size() + closed.kept.size());
    // The difference across all the merging steps: 5 claims after screening and 3 found add 2. It
    // can include claims that `collapsed` counts as well, so the two should not be summed. The
    // comparison keeps the unsigned subtraction from wrapping.
    report_.superseded += kept_by_screening > found ? kept_by_screening - found : 0;
    report_.collapsed += n(open.set_aside.size() + closed.set_aside.size());

    // Goes through pointers and copies the texts, because the ledger write below still needs both
    // lists intact.
    for (const auto* list : {&open.kept, &closed.kept}) {
      for (const Claim& c : *list) {
        if (auto s = record(chain, c.action, c.quote, true, std::nullopt, said.model); !s) return fail(s.error());
      }
    }

    auto written = store::write_obligations(store_, chain, open.kept, closed.kept, *messages, owner_, stop_);
    if (!written) return fail(written.error());
    // These counts come from what the ledger reports, not from the list sizes, so `kept` may
    // differ from the `found` sent in the event.
    report_.kept += written->decided;
    report_.unchanged += written->unchanged;
    report_.withheld += written->person_ruled;
    report_.collapsed += written->closed_duplicates;

    // Moved last on purpose: if an earlier step fails, the chain is still unread for the next run.
    // Setting it before the ledger write would lose the claims of a write that failed.
    if (auto s = store::set_triage_watermark(store_, chain.id, fresh_through, said.model); !s)
      return fail(s.error());
    send(event::Chain{chain.id, chain.title, found, position, of});
    return Step::next;
  }

  // The store, owner, context and model are held by reference, so the caller's objects must
  // outlive the Run.
  store::Store& store_;
  const noise::Owner& owner_;
  const ModelContext& context_;
  rt::Channel<TriageEvent>* events_;
  const std::optional<std::string>& model_;
  model::Route route_;
  std::stop_token stop_;

  TriageReport report_;
  std::vector<std::pair<std::string, std::uint64_t>> tally_;
  std::map<std::string, std::string> lessons_;
  rt::Monotonic started_{};
  std::optional<telemetry::Run> trace_;
  // The sentence of an unavailable model, handed from one_chain to go().
  std::optional<std::string> ended_;
};

}  // namespace

// Keys are assigned in the order of the struct's fields, so a new field belongs at the matching
// place here.
text::Json TriageReport::body() const {
  text::Json j = text::Json::object();
  j["considered"] = considered;
  j["read"] = read;
  j["starved"] = starved;
  j["failed"] = failed;
  j["claimed"] = claimed;
  j["kept"] = kept;
  j["unchanged"] = unchanged;
  j["withheld"] = withheld;
  j["superseded"] = superseded;
  j["collapsed"] = collapsed;
  j["unreadable"] = unreadable;
  j["truncated"] = truncated;
  j["repointed"] = repointed;
  text::Json d = text::Json::array();
  // Pairs in an array, unlike an object keyed by guard, keep the order of first use.
  for (const auto& [word, k] : dropped) d.push_back(text::Json::array({word, k}));
  j["dropped"] = std::move(d);
  j["route"] = route;
  j["model"] = model;
  j["ms"] = ms;
  return j;
}

void to_json(text::Json& j, const TriageReport& r) { j = r.body(); }

void event::to_json(text::Json& j, const TriageEvent& e) {
  // Only the chain event's keys are supplied here; the shared writer deals with the other kinds.
  activity::progress::write(j, e, [](text::Json& out, const event::Chain& c) {
    out["id"] = c.id;
    out["title"] = text::nullable(c.title);
    out["found"] = c.found;
    out["done"] = c.done;
    out["of"] = c.of;
  });
}

Result<TriageReport> run(store::Store& store, const noise::Owner& owner, const ModelContext& context,
                         std::uint64_t limit, rt::Channel<TriageEvent>* events,
                         const std::optional<std::string>& model, model::Route route, std::stop_token stop) {
  // A fresh Run for each call, so no counts or cached lessons carry over. The temporary lasts
  // until go() has returned, and the arguments it refers to last at least as long.
  return Run(store, owner, context, events, model, route, std::move(stop)).go(limit);
}

}  // namespace ovel::triage
