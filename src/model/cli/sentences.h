// The sentences of the Claude and Codex command-line tools' paths, in one place.
#pragma once

#include <string_view>

namespace ovel::cli::sentence {

// Locators.
inline constexpr std::string_view kClaudeChosenUnusable =
    "Your chosen Claude binary is not there or not executable: {}";
// The {} takes the detail at run time. Sentences used through fmt::runtime are not checked by the
// compiler, so a placeholder added without a matching argument throws fmt::format_error when the
// sentence is needed.
inline constexpr std::string_view kCodexChosenUnusable = "Your chosen Codex binary is not there or not executable: {}";

// Claude one-shot.
inline constexpr std::string_view kClaudeNotFound =
    "The Claude CLI was not found on this machine. Install it, or choose a local model.";
// Shared by the one-shot call and the streamed turn, so a change of wording shows in both.
inline constexpr std::string_view kClaudeCannotStart = "could not start Claude CLI: {}";
// Filled with kOneShotSeconds, which gives "Claude did not answer within 180s".
inline constexpr std::string_view kClaudeTimedOut = "Claude did not answer within {}s";
inline constexpr std::string_view kClaudeOutOfCapacity = "Claude is out of capacity right now: {}";
// Exit code first, then the detail. The code is -1 when the run was ended by a signal, a stop or
// too much output.
inline constexpr std::string_view kClaudeExited = "Claude exited {}: {}";
inline constexpr std::string_view kClaudeCouldNotFinish = "Claude could not finish: {}";
// A fragment, not a full sentence: it fills kClaudeCouldNotFinish when the tool gives no reason,
// as in "Claude could not finish: the CLI reported an error".
inline constexpr std::string_view kClaudeReportedError = "the CLI reported an error";
inline constexpr std::string_view kClaudeNothing = "Claude returned nothing";
// Not an error but a label: it fills the Completion's model when the request names none.
inline constexpr std::string_view kClaudeDefaultModel = "claude (default)";

// Claude streamed turns.
inline constexpr std::string_view kClaudeFailed = "Claude failed";
inline constexpr std::string_view kClaudeRan = "Claude ran {}";
inline constexpr std::string_view kUnnamedTool = "tool";
inline constexpr std::string_view kClaudeDidNotExit = "Claude CLI did not exit: {}";
// Takes the exit code, then an excerpt of standard error. The order of the arguments in
// claude_unfinished must match.
inline constexpr std::string_view kClaudeUnfinished = "Claude exited {} without finishing: {}";
// A turn ended past a bound: what it did ("wrote a line longer than 64 MiB
// without ending it", "did not finish the turn within 30 minutes").
inline constexpr std::string_view kClaudeStoppedTurn = "Ovel stopped Claude because it {}.";

// Codex.
inline constexpr std::string_view kCodexNotFound =
    "The Codex CLI was not found on this machine. Install it (npm i -g @openai/codex), or add an OpenAI key in "
    "Integrations \u203a AI.";
// Also used when the private working folder cannot be made, because then no child is started.
inline constexpr std::string_view kCodexCannotStart = "could not start Codex: {}";
inline constexpr std::string_view kCodexTimedOut = "Codex did not answer within {}s";
// Covers two cases of the one-shot call: a run that started and then went wrong, and one whose
// output passed a cap.
inline constexpr std::string_view kCodexDidNotRun = "Codex did not run: {}";
inline constexpr std::string_view kCodexNothing = "Codex returned nothing";
inline constexpr std::string_view kCodexNotSignedIn =
    "Codex is not signed in. Run `codex login` in a terminal to use your ChatGPT subscription, or add an OpenAI key "
    "in Integrations \u203a AI.";
inline constexpr std::string_view kCodexOutOfCapacity = "Codex is out of capacity right now: {}";
inline constexpr std::string_view kCodexModelNotOnPlan =
    "Codex cannot run that model on your plan. Choose another in Integrations \u203a AI. ({})";
inline constexpr std::string_view kCodexFailed = "Codex failed: {}";
inline constexpr std::string_view kCodexTurnUnfinished = "Codex could not finish the turn";
inline constexpr std::string_view kCodexRan = "Codex ran {}";
inline constexpr std::string_view kCodexDidNotExit = "Codex did not exit: {}";
inline constexpr std::string_view kCodexUnfinished = "Codex exited {} without finishing: {}";
// The {} takes a phrase starting with a past-tense verb, built by bound_passed, so the words
// before it must go on leading into such a phrase.
inline constexpr std::string_view kCodexStoppedTurn = "Ovel stopped Codex because it {}.";

}  // namespace ovel::cli::sentence
