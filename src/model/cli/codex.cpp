// The Codex locator, argument lists and failure sentences.
#include "model/cli/codex.h"

#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "model/cli/sentences.h"
#include "text/unicode.h"

namespace ovel::codex {

namespace fs = std::filesystem;
namespace sentence = cli::sentence;

namespace {

// The founder's chosen path and its lock. Readers share the lock, and set_override takes it alone.
struct Chosen {
  std::shared_mutex mutex;
  std::optional<std::string> path;
};
Chosen& chosen() {
  static Chosen c;
  return c;
}

// Returns a copy, so the lock is released before the caller goes on to look at the file.
std::optional<std::string> chosen_path() {
  std::shared_lock lock(chosen().mutex);
  return chosen().path;
}

// A value that is not valid UTF-8 counts as unset, so home() moves on to its next choice.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || !text::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

}  // namespace

// The one cache that bin() fills and set_override() empties, created on first use.
tools::ToolCache& discovered() {
  static tools::ToolCache cache;
  return cache;
}

std::vector<fs::path> folders() {
  const fs::path root = tools::tuning().system_root;
  const std::string home = tools::home_text();
  // Under a set root the parts are written without a leading slash, because joining an absolute
  // path with "/" would discard the root. The folders under home do not move with the root.
  return {
      root.empty() ? fs::path("/opt/homebrew/bin") : root / "opt/homebrew/bin",
      root.empty() ? fs::path("/usr/local/bin") : root / "usr/local/bin",
      fs::path(home + "/.local/bin"),
      fs::path(home + "/.npm-global/bin"),
      fs::path(home + "/.bun/bin"),
  };
}

std::optional<fs::path> probe() {
  // When the bare name answers, it is returned without a folder, and the known folders are not
  // searched.
  if (tools::answers_version("codex")) return fs::path("codex");
  return find_in(folders(), {"codex"});
}

// A chosen path settles the matter: if it is unusable the result is none, not another copy found
// elsewhere, and problem() then has the sentence to show.
std::optional<fs::path> bin() {
  if (auto path = chosen_path()) {
    if (tools::usable_file(*path)) return fs::path(*path);
    return std::nullopt;
  }
  return tools::cached_or(discovered(), probe);
}

// Speaks only of a chosen path. With none chosen it returns nothing, even if the search finds no
// tool.
std::optional<std::string> problem() {
  auto path = chosen_path();
  if (!path || tools::usable_file(*path)) return std::nullopt;
  return fmt::format(fmt::runtime(sentence::kCodexChosenUnusable), *path);
}

void set_override(std::optional<std::string> path) {
  {
    std::unique_lock lock(chosen().mutex);
    chosen().path = std::move(path);
  }
  // Clearing the choice sends bin() back to the cache, so what was found earlier is dropped and
  // the next call searches again. The lock above covers only the assignment and is not held here.
  tools::forget(discovered());
}

fs::path home() {
  if (auto h = env_text("HOME")) return *h;
  if (auto p = env_text("USERPROFILE")) return *p;
  return "/";
}

rt::Command command(const fs::path& path, const std::vector<std::string>& args) {
  rt::Command cmd;
  cmd.argv.reserve(args.size() + 1);
  cmd.argv.push_back(path.string());
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  // Input is piped because the argument lists end in "-", which has Codex read the prompt from
  // standard input.
  cmd.in = cmd.out = cmd.err = rt::Stdio::pipe;
  return cmd;
}

const std::vector<std::string>& sandbox_args(RunKind kind) {
  // `exec` never asks on its own; the policy is said anyway, so that a
  // founder's configuration file cannot make a run wait for an answer that
  // no one can give. The tool has no word that turns its commands off, so a
  // one-shot answer, whose prompt carries mail, runs in its read-only
  // sandbox (no writes, no network) and without the founder's configuration
  // and rules, which could add tools (MCP servers) or allow commands.
  static const std::vector<std::string> one_shot = {"--sandbox", "read-only", "-c", "approval_policy=\"never\"",
                                                    "--ignore-user-config", "--ignore-rules"};
  // An agent turn may write in its working folder, the one common_args gives with -C.
  static const std::vector<std::string> turn = {"--sandbox", "workspace-write", "-c", "approval_policy=\"never\""};
  return kind == RunKind::one_shot ? one_shot : turn;
}

std::vector<std::string> common_args(std::string_view model, std::string_view instructions, const fs::path& folder,
                                     RunKind kind) {
  std::vector<std::string> args = {"exec", "--json", "--skip-git-repo-check"};
  const auto& sandbox = sandbox_args(kind);
  args.insert(args.end(), sandbox.begin(), sandbox.end());
  args.insert(args.end(), {"-m", std::string(model), "-C", text::to_valid_utf8(folder.native())});
  // Blank instructions leave the key out altogether instead of setting it to an empty text.
  if (!text::trim(instructions).empty()) {
    args.push_back("-c");
    // Codex reads the value after -c as TOML, so the text must be quoted and escaped, or a quote
    // or line break in it would end the value early.
    args.push_back(fmt::format("developer_instructions={}", toml_string(instructions)));
  }
  return args;
}

// Writes a text as a TOML basic string, quotes included: a"b becomes "a\"b". Invalid UTF-8 is
// replaced first, since TOML allows none.
std::string toml_string(std::string_view raw) {
  const std::string s = text::to_valid_utf8(raw);
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (char ch : s) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the test for controls
    // below. As unsigned they are copied unchanged, so "é" (0xC3 0xA9) stays whole.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        // TOML forbids DEL raw in a basic string, as it does the controls.
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::vector<std::string> turn_args(std::string_view model, std::string_view instructions, const fs::path& folder,
                                   bool isolated, const std::optional<std::string>& mcp_address) {
  auto args = common_args(model, instructions, folder, RunKind::agent_turn);
  // An isolated turn leaves out the founder's configuration and rules and keeps no session files.
  // Any other turn keeps them but has multi_agent turned off.
  if (isolated) {
    args.insert(args.end(), {"--ignore-user-config", "--ignore-rules", "--ephemeral"});
  } else {
    args.insert(args.end(), {"--disable", "multi_agent"});
  }
  if (mcp_address) {
    args.push_back("-c");
    args.push_back(fmt::format("mcp_servers.ovel.url={}", toml_string(*mcp_address)));
    args.push_back("-c");
    // Only the variable's name goes into the arguments, which other processes may be able to list.
    // Whoever starts the run must put the token itself into the child's environment as
    // OVEL_MCP_TOKEN.
    args.push_back(fmt::format("mcp_servers.ovel.bearer_token_env_var={}", toml_string("OVEL_MCP_TOKEN")));
  }
  args.push_back("-");
  return args;
}

// Only the tail of a one-shot command: "exec", the model, the folder and the sandbox come from
// common_args. It brings its own "-", so nothing should add a second.
const std::vector<std::string>& one_shot_args() {
  static const std::vector<std::string> args = {"--ephemeral", "-c", "model_reasoning_effort=\"low\"", "-"};
  return args;
}

model::ModelError explain(std::string_view failure) {
  const std::string whole = text::to_valid_utf8(failure);
  const std::string lower = text::to_lower(whole);
  // Only the text shown is cut to 300 code points. The tests below search the whole failure, so a
  // telling word further on still counts.
  const std::string short_text(text::take_code_points(whole, 300));
  // The order of the tests decides when several match: a failure with both "unauthorized" and
  // "rate limit" is reported as not signed in.
  if (contains(lower, "401") || contains(lower, "unauthorized") || contains(lower, "not logged in")) {
    return model::ModelError::unavailable(std::string(sentence::kCodexNotSignedIn));
  }
  if (contains(lower, "usage limit") || contains(lower, "rate limit") || contains(lower, "quota")) {
    return model::ModelError::unavailable(fmt::format(fmt::runtime(sentence::kCodexOutOfCapacity), short_text));
  }
  // Both parts are needed, as "not supported" alone may concern something other than the model and
  // then falls through to the general failure.
  if (contains(lower, "model") && (contains(lower, "not supported") || contains(lower, "does not exist"))) {
    return model::ModelError::unavailable(fmt::format(fmt::runtime(sentence::kCodexModelNotOnPlan), short_text));
  }
  // Whatever matched nothing above is a failed run, not an unavailable model.
  return model::ModelError::failed(fmt::format(fmt::runtime(sentence::kCodexFailed), short_text));
}

}  // namespace ovel::codex
