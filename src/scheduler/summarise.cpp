// The summarise pass's body (see summarise.h).
#include "scheduler/summarise.h"

#include <fmt/format.h>

#include "localmodel/mail_model.h"
#include "ollama/base.h"
#include "scheduler/dispatch.h"
#include "summarise_run/run.h"

namespace ovel::scheduler {
namespace {

// Resolves a store and a local model, hands both to summarise::run with a cap on conversations,
// and puts the resulting counts into one sentence. A step that fails returns a declined outcome at
// once, so the later ones don't run.
constexpr std::string_view kSummarised = "{} summarised, {} too thin";
constexpr std::string_view kCouldNotSummarise = "could not summarise: {}";

}  // namespace

PassOutcome summarise(app::Application& app, const RunContext& context, std::stop_token stop) {
  auto opened = index_step(app);
  if (!opened) return declined(std::move(opened.error()));
  store::Store& store = **opened;

  const std::string base = ollama_base();
  auto model = localmodel::resolve(base, std::nullopt, stop);
  if (!model) return declined(std::move(model.error()));

  // An absent bite gives 20, a bite of 5 gives 5 and a bite of 50 gives 20: the budget can lower
  // the cap but not raise it.
  const std::uint32_t limit = context.bite && *context.bite < kSummariseChains ? *context.bite : kSummariseChains;
  auto report = summarise::run(store, base, *model, limit, nullptr, stop);
  if (!report) return declined(fmt::format(fmt::runtime(kCouldNotSummarise), report.error()));
  PassOutcome out = did(fmt::format(fmt::runtime(kSummarised), report->summarised, report->starved));
  out.more = report->considered >= kSummariseChains;
  return out;
}

}  // namespace ovel::scheduler
