/*
 * Runs one delegated task from the founder's question to the helper's final text. The task is read
 * from the arguments, a question is parked on the run and announced as an event, and the calling
 * thread blocks until the reply or the time limit. On approval a second turn context is built from
 * the caller's, driven over a fresh two-message conversation, and its trimmed text becomes the
 * outcome. Caller and helper share one run handle, so a cancel reaches both. The time limit is
 * process-wide state, read anew for each question.
 */
#include "harness/delegate.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

#include "harness/prompt.h"
#include "harness/sentences.h"
#include "text/codec.h"
#include "text/unicode.h"

namespace ovel::harness::delegate {
namespace {

using text::Json;

std::atomic<std::chrono::milliseconds::rep> g_wait{std::chrono::milliseconds(kApprovalWait).count()};

std::string task_of(const Json& arguments) {
  if (!arguments.is_object()) return {};
  auto it = arguments.find("task");
  if (it == arguments.end() || !it->is_string()) return {};
  return std::string(text::trim(it->get_ref<const std::string&>()));
}

// The lesser of the two tiers, so the model can narrow the helper's tools but not widen them. A
// missing, non-string or unknown tier falls back to the caller's own.
agents::Tier helper_tier(agents::Tier own, const Json& arguments) {
  if (!arguments.is_object()) return own;
  auto it = arguments.find("tier");
  if (it == arguments.end() || !it->is_string()) return own;
  auto asked = agents::tier_from_str(it->get_ref<const std::string&>());
  return asked ? std::min(own, *asked) : own;
}

}  // namespace

std::chrono::milliseconds approval_wait() { return std::chrono::milliseconds(g_wait.load()); }

ScopedApprovalWait::ScopedApprovalWait(std::chrono::milliseconds limit) : previous_(approval_wait()) {
  g_wait.store(limit.count());
}
ScopedApprovalWait::~ScopedApprovalWait() { g_wait.store(previous_.count()); }

Json schema() {
  // Keys in ascending order, as the other schemas come out.
  return Json{
      {"function",
       {{"description", sentence::kDelegateDescription},
        {"name", "delegate"},
        {"parameters",
         {{"properties",
           {{"task", {{"description", sentence::kDelegateTask}, {"type", "string"}}},
            {"tier",
             {{"description", sentence::kDelegateTier},
              {"enum", {"corpus", "reach", "pipeline"}},
              {"type", "string"}}}}},
          {"required", {"task"}},
          {"type", "object"}}}}},
      {"type", "function"}};
}

std::string first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line = text::trim(line);
  // Counted in code points, not bytes: 120 stay whole, 121 become 117 plus the ellipsis, 118 in
  // all.
  if (text::code_points(line) <= 120) return std::string(line);
  return fmt::format("{}…", text::take_code_points(line, 117));
}

tools::Outcome refused(std::string_view reason) { return tools::Outcome::err(reason); }

tools::Outcome run_delegated(const turn::TurnContext& cx, const tools::ToolContext& tc, const Events& events,
                             const Json& arguments) {
  const std::string task = task_of(arguments);
  if (task.empty()) return refused(sentence::kNeedsTask);
  if (!cx.run) return refused(sentence::kNotApproved);

  // The wait's own id, not the model's call id.
  std::string call_id = text::new_id();
  // Parked before the event goes out: an answer to an id not yet parked is dropped, and the wait
  // would then run to its limit.
  control::Approval approval = cx.run->park_approval(call_id);
  turn::send(events,
             ApprovalRequired{std::move(call_id), "delegate", fmt::format(fmt::runtime(sentence::kApprovalQuestion), task)});
  const control::Reply reply = approval.wait(approval_wait(), cx.stop);
  // A decline, a timeout, a stop and a closed question all end in the same refusal. The flag is
  // read again because a cancel can land just after an approved reply.
  if (reply != control::Reply::approved || cx.run->cancelled()) return refused(sentence::kNotApproved);

  tools::ToolContext helper_tc = tc;
  helper_tc.agent = nullptr;
  helper_tc.founder_words.clear();

  turn::TurnContext helper;
  helper.ollama_url = cx.ollama_url;
  helper.model = cx.model;
  helper.user_text = task;
  helper.run = cx.run;
  helper.client = cx.client;
  helper.transport = cx.transport;
  helper.toolset = tools::Toolset::assemble(helper_tier(cx.toolset.tier, arguments), helper_tc);
  helper.unattended = cx.unattended;
  helper.delegation = false;
  // The helper holds the caller's run, and draining its steers empties the queue, so lines meant
  // for the outer turn would be lost to it.
  helper.steering = false;
  helper.stop = cx.stop;
  const std::vector<Json> round_tools(helper.toolset.schemas.begin(), helper.toolset.schemas.end());

  std::vector<Json> conversation{Json{{"role", "system"}, {"content", sentence::kHelperPrompt}},
                                 Json{{"role", "user"}, {"content", task}}};
  turn::install_shell(conversation, helper.toolset, helper_tc.store, helper_tc.account);

  const Events discard = [](const StreamEvent&) {};
  const turn::DriveResult result = turn::drive(helper, helper_tc, conversation, discard, round_tools);

  const std::string answer(text::trim(result.text));
  // Only blank text is a failure; a helper that gave up but left some text still has it returned
  // as done.
  if (answer.empty()) return refused(result.gave_up ? sentence::kHelperGaveUp : sentence::kHelperNothing);
  return tools::Outcome::done(answer, fmt::format(fmt::runtime(sentence::kDelegated), first_line(answer)));
}

}  // namespace ovel::harness::delegate
