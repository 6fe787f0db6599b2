// The exact argument lists of the Codex runs, the quoting of configuration
// overrides, and the founder's sentences for the tool's failure texts.
#include "model/cli/codex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

namespace ovel::codex {
namespace {

using Args = std::vector<std::string>;

// Joins the parts in the order given, which matters because the lists are compared element by
// element.
Args concat(std::initializer_list<Args> parts) {
  Args out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Each expected list is built from the shared head, the sandbox arguments and the model and folder
// pair, so a row spells out just what its own inputs add. Blank instructions add no override,
// while others keep their outer spaces and are quoted. The byte 0xFF in a folder name comes out as
// the replacement character U+FFFD.
TEST(CodexArgs, CommonAndTurnLists) {
  const Args head = {"exec", "--json", "--skip-git-repo-check"};
  // The sandbox lists come from the code under test, so the table proves their place but not their
  // content. The three checks below cover that: the kinds must differ, and each must carry its own
  // access word.
  const Args ro = sandbox_args(RunKind::one_shot);
  const Args rw = sandbox_args(RunKind::agent_turn);
  ASSERT_NE(ro, rw);
  EXPECT_NE(std::find(ro.begin(), ro.end(), "read-only"), ro.end());
  EXPECT_NE(std::find(rw.begin(), rw.end(), "workspace-write"), rw.end());

  struct Case {
    const char* name;
    Args got;
    Args want;
  };
  const std::vector<Case> cases = {
      {"one-shot without instructions", common_args("gpt-5", "", "/home/f", RunKind::one_shot),
       concat({head, ro, {"-m", "gpt-5", "-C", "/home/f"}})},
      {"blank instructions add nothing", common_args("gpt-5", " \n\t ", "/home/f", RunKind::one_shot),
       concat({head, ro, {"-m", "gpt-5", "-C", "/home/f"}})},
      {"instructions untrimmed, quoted", common_args("gpt-5", " Be \"brief\"\nok", "/w", RunKind::agent_turn),
       concat({head, rw, {"-m", "gpt-5", "-C", "/w", "-c", R"(developer_instructions=" Be \"brief\"\nok")"}})},
      {"a folder that is not text", common_args("m", "", "/w/\xff", RunKind::one_shot),
       concat({head, ro, {"-m", "m", "-C", "/w/\xEF\xBF\xBD"}})},
      {"turn, isolated, with MCP", turn_args("gpt-5", "", "/w", true, "http://127.0.0.1:5/mcp"),
       concat({head, rw,
               {"-m", "gpt-5", "-C", "/w", "--ignore-user-config", "--ignore-rules", "--ephemeral", "-c",
                R"(mcp_servers.ovel.url="http://127.0.0.1:5/mcp")", "-c",
                R"(mcp_servers.ovel.bearer_token_env_var="OVEL_MCP_TOKEN")", "-"}})},
      {"turn, shared config, no MCP", turn_args("gpt-5", "x", "/w", false, std::nullopt),
       concat({head, rw, {"-m", "gpt-5", "-C", "/w", "-c", R"(developer_instructions="x")", "--disable",
                          "multi_agent", "-"}})},
  };
  // The trace adds the row's name to a failure, since two long argument lists say little by
  // themselves.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
  // This tail is separate from common_args, whose lists above stop before any "-". A turn list
  // already ends with its own "-".
  EXPECT_EQ(one_shot_args(), (Args{"--ephemeral", "-c", R"(model_reasoning_effort="low")", "-"}));
}

TEST(CodexArgs, TomlString) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x01", 1), R"("\u0001")"},
      {std::string("a\0b", 3), R"("a\u0000b")"},
      {"\x1f", R"("\u001f")"},
      {"\x7f", R"("\u007f")"},
      {"é—", "\"é—\""},
      {"bad\xff", "\"bad\xEF\xBF\xBD\""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(toml_string(in), want) << in;
}

// Matching ignores case and the order of the checks decides: "401: rate limit" fits both sign-in
// and capacity, and sign-in wins. "does not exist" counts as a model problem only when the text
// also speaks of a model, so a missing file stays a plain failure. Text that matches nothing, even
// empty text, is Failed with the quote appended.
TEST(CodexExplain, Sentences) {
  using K = model::ModelError::Kind;
  const std::string not_signed_in =
      "Codex is not signed in. Run `codex login` in a terminal to use your ChatGPT subscription, or add an OpenAI "
      "key in Integrations \u203a AI.";
  struct Case {
    std::string in;
    K kind;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"HTTP 401 from the server", K::Unavailable, not_signed_in},
      {"UnAuthorized request", K::Unavailable, not_signed_in},
      {"You are Not Logged In", K::Unavailable, not_signed_in},
      {"You hit your Usage Limit today", K::Unavailable,
       "Codex is out of capacity right now: You hit your Usage Limit today"},
      {"QUOTA exceeded", K::Unavailable, "Codex is out of capacity right now: QUOTA exceeded"},
      {"The model `gpt-9` does not exist", K::Unavailable,
       "Codex cannot run that model on your plan. Choose another in Integrations \u203a AI. (The model `gpt-9` "
       "does not exist)"},
      {"Model not supported with a ChatGPT account", K::Unavailable,
       "Codex cannot run that model on your plan. Choose another in Integrations \u203a AI. (Model not supported "
       "with a ChatGPT account)"},
      {"that file does not exist", K::Failed, "Codex failed: that file does not exist"},
      {"", K::Failed, "Codex failed: "},
      // Sign-in comes before capacity.
      {"401: rate limit", K::Unavailable, not_signed_in},
  };
  for (const auto& c : cases) {
    auto e = explain(c.in);
    EXPECT_EQ(e.kind, c.kind) << c.in;
    EXPECT_EQ(e.message, c.message) << c.in;
  }
}

// The limit counts characters, not bytes. The input has 500 pairs, 1,000 characters in 2,500
// bytes, and 150 pairs survive, which is 300 characters in 750 bytes. A limit of 300 bytes would
// keep just 60 pairs.
TEST(CodexExplain, CutsAtThreeHundredCharactersNeverInsideOne) {
  std::string long_text;
  for (int i = 0; i < 500; ++i) long_text += "é—";  // 1,000 characters, 2 and 3 bytes each
  auto e = explain(long_text);
  std::string want = "Codex failed: ";
  for (int i = 0; i < 150; ++i) want += "é—";
  EXPECT_EQ(e.message, want);

  // A capacity word past the cut is still seen; the quote is cut.
  std::string late_text(400, 'x');
  // The words start after 400 other characters, so the kind must be chosen from the full text
  // before it is cut to 300. Cutting first would turn this into a plain Failed.
  late_text.append(" rate limit");
  auto late = explain(late_text);
  EXPECT_EQ(late.kind, model::ModelError::Kind::Unavailable);
  EXPECT_EQ(late.message, fmt::format("Codex is out of capacity right now: {}", std::string(300, 'x')));
}

}  // namespace
}  // namespace ovel::codex
