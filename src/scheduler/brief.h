// The brief pass's body: prepares the morning brief's run (the route and
// model of the brief action, the sign-in when there is one, the local model
// server) and calls brief::run. Whether the brief is due was decided before
// the body runs; it writes the brief whenever it is run.
#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "app/application.h"
#include "vocabulary/model.h"
#include "providers/actions.h"
#include "scheduler/pass.h"
#include "scheduler/seams.h"

namespace ovel::scheduler {

// The model to ask: the chosen one, else the brief's default by route
// (providers::kDefaultClaudeModel for Claude's API, none for its
// command-line tool, providers::kBriefOpenAiModel for OpenAI, none for local
// and ovel).
std::optional<std::string> brief_model(model::Route route, providers::Flavour claude_flavour,
                                       std::optional<std::string> chosen);

// "could not write the brief: {}" on a failure, else brief_says of the report.
PassOutcome brief(app::Application& app, const RunContext& context, std::stop_token stop);

}  // namespace ovel::scheduler
