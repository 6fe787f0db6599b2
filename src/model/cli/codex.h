// The Codex command-line tool: finding it, the folder a run works in, the
// process it runs in, the argument lists of every run, and the founder's
// sentences for its failure texts.
//
// The locator behaves as the Claude one (model/cli/locate.h): a chosen path
// wins or means not found; otherwise `codex --version` by bare name, then
// the candidate folders, cached once. The argument builders and explain()
// are pure.
//
// Runs never stop to ask for an approval. A one-shot answer runs in the
// tool's read-only sandbox (no file changes, no network), without the
// founder's configuration and rules, in an empty private folder of its own
// (the tool has no setting that turns its commands off: a command it runs
// can still read what the founder can read); an agent turn may run commands
// and change files only inside its `-C` folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/cli/locate.h"
#include "vocabulary/model.h"
#include "rt/process.h"

namespace ovel::codex {

// The search cache and the candidate folders, in order.
tools::ToolCache& discovered();
std::vector<std::filesystem::path> folders();

// The chosen path when usable; none when a chosen one is not; else the
// cached probe().
std::optional<std::filesystem::path> bin();
// The search itself: bare `codex` when it answers `--version`, else the
// first usable `codex` in folders().
std::optional<std::filesystem::path> probe();
// None when no path is chosen or it is usable; else the sentence naming it.
std::optional<std::string> problem();
// Replaces the chosen path (none clears it), then forgets the search.
void set_override(std::optional<std::string> path);

// HOME; else USERPROFILE; else "/". A value that is not valid text counts
// as unset.
std::filesystem::path home();

// The tool at `path` with `args` in order, its three streams piped; the
// child's group is ended when the rt::Child goes before it exits. Working
// folder and environment are the caller's (this process's by default).
rt::Command command(const std::filesystem::path& path, const std::vector<std::string>& args);

enum class RunKind { one_shot, agent_turn };

// The words that say how the tool may act in a run of this kind, as its
// own options spell them.
const std::vector<std::string>& sandbox_args(RunKind kind);

// exec, --json, --skip-git-repo-check, the sandbox words, -m MODEL,
// -C FOLDER (invalid text replaced by U+FFFD), and, when the instructions
// are not blank, -c developer_instructions="..." (the untrimmed text).
std::vector<std::string> common_args(std::string_view model, std::string_view instructions,
                                     const std::filesystem::path& folder, RunKind kind);

// `text` as a double-quoted literal that is both a JSON string and a TOML
// basic string: " and \ escaped, \n \r \t \b \f, other controls below 0x20
// and DEL as \u00XX (lower-case hex), everything else unchanged. Invalid
// UTF-8 is replaced by U+FFFD first.
std::string toml_string(std::string_view text);

// The common list for an agent turn; then --ignore-user-config,
// --ignore-rules, --ephemeral when isolated, else --disable multi_agent;
// with an MCP address the two -c pairs for the ovel server (the bearer token
// is read from OVEL_MCP_TOKEN in the tool's environment, never an argument);
// last "-" (the prompt on standard input).
std::vector<std::string> turn_args(std::string_view model, std::string_view instructions,
                                   const std::filesystem::path& folder, bool isolated,
                                   const std::optional<std::string>& mcp_address);

// --ephemeral, -c model_reasoning_effort="low", -.
const std::vector<std::string>& one_shot_args();

// The founder's sentence for a failure text of the tool: not signed in, out
// of capacity, model not on the plan (each Unavailable), or a plain failure.
// The text is quoted cut to its first 300 characters. Never fails.
model::ModelError explain(std::string_view failure);

}  // namespace ovel::codex
