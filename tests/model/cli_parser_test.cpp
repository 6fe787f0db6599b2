// Reading the two tools' output lines: the events each line gives and what
// the parser gathers for after the run, including the lines it must skip.
// The lines are written from the tools' documented output shapes.
#include "model/cli/claude_parser.h"
#include "model/cli/codex_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovel {
namespace {

using harness::Done;
using harness::Error;
using harness::StreamEvent;
using harness::Token;
using harness::ToolDone;
using harness::ToolStart;
using Events = std::vector<StreamEvent>;

// One output line and the exact events it must give, in order. An empty list means the line is
// read or skipped without any event.
struct Step {
  std::string line;
  Events want;
};

// A template because the two parsers are separate types that share only the shape of line(). The
// same parser takes all steps in turn, so what one step leaves behind decides what the next one
// gives.
template <class P>
void feed(P& parser, const std::vector<Step>& steps) {
  for (const auto& s : steps) EXPECT_EQ(parser.line(s.line), s.want) << s.line;
}

// kind is the type of the outer event, not of the item. The text is put in unescaped, so it must
// already be valid inside a JSON string.
std::string agent(const char* kind, const char* id, const std::string& text) {
  return std::string(R"({"type":")") + kind + R"(","item":{"id":")" + id + R"(","type":"agent_message","text":")" +
         text + R"("}})";
}

TEST(CodexParser, AgentMessagesStreamOnlyWhatIsNew) {
  codex::Parser p;
  // Each line carries the item's whole text so far, and the parser gives the part past what it has
  // sent for that id. After "Hel" 3 bytes are sent, so "Hello" gives "lo". The shorter "Hel"
  // leaves the stored 5 alone, which is why the completed "Hello" adds nothing. The first text of
  // a later item is led by a blank line.
  feed(p, {
              {agent("item.updated", "m1", "Hel"), {Token{"Hel"}}},
              {agent("item.updated", "m1", "Hello"), {Token{"lo"}}},
              {agent("item.updated", "m1", "Hel"), {}},  // shorter: nothing, nothing recorded
              {agent("item.completed", "m1", "Hello"), {}},
              {agent("item.updated", "m2", "World"), {Token{"\n\nWorld"}}},
              {agent("item.completed", "m2", "World!"), {Token{"!"}}},
              {agent("item.completed", "m3", "Whole"), {Token{"\n\nWhole"}}},
          });
  // The gathered text is the tokens put end to end, separators included, so what was streamed and
  // what is kept agree.
  EXPECT_EQ(p.text, "Hello\n\nWorld!\n\nWhole");
  EXPECT_TRUE(p.streamed);
  // Completed items do not finish the run; that takes a turn event.
  EXPECT_FALSE(p.finished);
}

TEST(CodexParser, DeltasNeverSplitACharacter) {
  codex::Parser p;
  // Lengths are counted in bytes. The first text is 5 bytes, as é takes two, so the second gives
  // what follows byte 5: a space and the three-byte dash.
  feed(p, {
              {agent("item.updated", "m", "caf\xC3\xA9"), {Token{"caf\xC3\xA9"}}},
              {agent("item.updated", "m", "caf\xC3\xA9 \xE2\x80\x94"), {Token{" \xE2\x80\x94"}}},
          });
  // A text whose sent length falls inside its last character: nothing.
  codex::Parser q;
  EXPECT_EQ(q.text_delta(codex::Item{.id = "x", .text = "ab"}), Token{"ab"});
  // 2 bytes are already sent, and in this 3-byte text position 2 is the second half of é. Cutting
  // there would give broken UTF-8, so nothing is given.
  EXPECT_EQ(q.text_delta(codex::Item{.id = "x", .text = "a\xC3\xA9"}), std::nullopt);
  // Had the call before stored length 3, this one would give "z". It gives nothing, as position 2
  // is still inside é.
  EXPECT_EQ(q.text_delta(codex::Item{.id = "x", .text = "a\xC3\xA9z"}), std::nullopt)
      << "the stored length was left at 2";
  EXPECT_EQ(q.text_delta(codex::Item{.id = "x", .text = "abc"}), Token{"c"});

  // An item that first announces itself empty is still set apart when it grows.
  codex::Parser r;
  // Item b is first seen with no text. The separator has to wait for its first real text; if it
  // were decided when the id first appears, "Two" would be joined straight onto "One".
  feed(r, {
              {agent("item.completed", "a", "One"), {Token{"One"}}},
              {agent("item.started", "b", ""), {}},
              {agent("item.updated", "b", "Two"), {Token{"\n\nTwo"}}},
          });
}

TEST(CodexParser, ToolItems) {
  // The summary quotes at most 80 characters of a command, so the word "tail" added after these 80
  // must not appear in it.
  const std::string cmd80(80, 'c');
  codex::Parser p;
  // Started gives ToolStart, completed gives ToolDone, and updated gives nothing. A command
  // succeeded unless its exit code is non-zero or its status is declined or failed: exit code 0
  // with "declined" is still a failure, and a null exit code is no failure. A missing command is
  // summed up as "Shell" and a missing tool name as "tool". The id c is completed several times
  // and gives an event each time.
  feed(p, {
              {R"({"type":"item.started","item":{"id":"c","type":"command_execution","command":"ls"}})",
               {ToolStart{"Shell"}}},
              {R"({"type":"item.updated","item":{"id":"c","type":"command_execution","command":"ls"}})", {}},
              {R"({"type":"item.completed","item":{"id":"c","type":"command_execution","command":")" + cmd80 +
                   R"(tail","exit_code":2}})",
               {ToolDone{"Shell", "Codex ran " + cmd80, false, {}}}},
              {R"({"type":"item.completed","item":{"id":"c","type":"command_execution","command":"ls","exit_code":0,"status":"declined"}})",
               {ToolDone{"Shell", "Codex ran ls", false, {}}}},
              {R"({"type":"item.completed","item":{"id":"c","type":"command_execution","status":"failed"}})",
               {ToolDone{"Shell", "Codex ran Shell", false, {}}}},
              {R"({"type":"item.completed","item":{"id":"c","type":"command_execution","command":"ls","exit_code":null}})",
               {ToolDone{"Shell", "Codex ran ls", true, {}}}},
              {R"({"type":"item.started","item":{"id":"t","type":"mcp_tool_call"}})", {ToolStart{"tool"}}},
              {R"({"type":"item.completed","item":{"id":"t","type":"mcp_tool_call","tool":"search_mail","status":"completed"}})",
               {ToolDone{"search_mail", "Codex ran search_mail", true, {}}}},
              {R"({"type":"item.completed","item":{"id":"w","type":"web_search"}})",
               {ToolDone{"Web search", "Codex ran Web search", true, {}}}},
              {R"({"type":"item.started","item":{"id":"f","type":"file_change"}})", {ToolStart{"Edit"}}},
              {R"({"type":"item.completed","item":{"id":"r","type":"reasoning","text":"hmm"}})", {}},
          });
  // Tool and reasoning items leave the answer text alone, even the reasoning item that carries a
  // text.
  EXPECT_EQ(p.text, "");
}

TEST(CodexParser, TurnEndsAndErrors) {
  codex::Parser p;
  // Error lines give no event. The parser keeps the latest message for use after the run.
  feed(p, {
              {R"({"type":"error","message":"first"})", {}},
              {R"({"type":"error","message":"second"})", {}},
          });
  EXPECT_EQ(p.last_error, "second");
  feed(p, {{R"({"type":"error"})", {}}});
  EXPECT_EQ(p.last_error, std::nullopt) << "an error line without a message clears the last one";

  feed(p, {{R"({"type":"turn.completed"})", {Done{}}}});
  EXPECT_TRUE(p.finished);
  // Done carries the output count alone; the input count is read from the parser afterwards.
  feed(p, {{R"({"type":"turn.completed","usage":{"input_tokens":120,"output_tokens":30}})", {Done{30, std::nullopt}}}});
  EXPECT_EQ(p.input_tokens, 120u);
  EXPECT_EQ(p.output_tokens, 30u);
  // A turn end without usage does not clear the counts, and its Done repeats the stored 30.
  feed(p, {{R"({"type":"turn.completed"})", {Done{30, std::nullopt}}}});

  codex::Parser f;
  // A missing message, like the empty one further down, is replaced by a fixed sentence, so the
  // founder is not shown a bare "Codex failed: ".
  feed(f, {{R"({"type":"turn.failed"})", {Error{"Codex failed: Codex could not finish the turn"}}}});
  EXPECT_EQ(f.failed, "Codex could not finish the turn");
  EXPECT_TRUE(f.finished);
  feed(f, {{R"({"type":"turn.failed","error":{"message":""}})", {Error{"Codex failed: Codex could not finish the turn"}}},
           {R"({"type":"turn.failed","error":{"message":"stream error: 401 Unauthorized"}})",
            {Error{"Codex is not signed in. Run `codex login` in a terminal to use your ChatGPT subscription, or add "
                   "an OpenAI key in Integrations \u203a AI."}}}});
  // The event shows the sign-in advice, while failed keeps the tool's own words for the caller.
  EXPECT_EQ(f.failed, "stream error: 401 Unauthorized");
}

TEST(CodexParser, UnreadableLinesChangeNothing) {
  // A line with one field of the wrong type is dropped whole: the input count of -1 also discards
  // the good output count of 3 beside it, and no Done is given. The same holds for a key that
  // appears twice, as item does in the last line.
  for (const char* line : {
           "", "not json", "[1,2]", R"("item.completed")",
           R"({"type":null})",
           R"({"type":"error","message":5})",
           R"({"type":"turn.completed","usage":{"input_tokens":-1,"output_tokens":3}})",
           R"({"type":"turn.completed","usage":{"input_tokens":null}})",
           R"({"type":"turn.completed","usage":{"input_tokens":1.5}})",
           R"({"type":"turn.failed","error":{"message":null}})",
           R"({"type":"item.completed","item":{"id":null,"type":"agent_message","text":"x"}})",
           R"({"type":"item.completed","item":{"id":"a","type":"agent_message","text":7}})",
           R"({"type":"item.completed","item":{"id":"a","type":"command_execution","exit_code":"2"}})",
           R"({"type":"item.completed","item":"agent_message"})",
           R"({"type":"item.completed","item":{"id":"a","type":"agent_message","text":"x"},"item":{}})",
       }) {
    codex::Parser p;
    // Set beforehand because a readable error line without a message would clear it. That way a
    // wrongly accepted line shows even where it gives no event.
    p.last_error = "kept";
    EXPECT_EQ(p.line(line), Events{}) << line;
    EXPECT_EQ(p.text, "") << line;
    EXPECT_EQ(p.last_error, "kept") << line;
    EXPECT_FALSE(p.finished) << line;
    EXPECT_EQ(p.input_tokens, std::nullopt) << line;
  }
  // Nulls where a field may be absent are read as absent.
  codex::Parser p;
  feed(p, {{R"({"type":"item.completed","item":null,"usage":null,"error":null,"message":null})", {}},
           {R"({"type":"item.completed","item":{"id":"a","type":"agent_message","text":null,"tool":null}})", {}}});
}

TEST(ClaudeParser, Lines) {
  claude::Parser p;
  // Tokens come from text deltas alone; the text block inside an assistant message gives none. A
  // tool result carries only an id, so the parser remembers the name from the matching tool_use:
  // t1 stays search_mail over two results, then becomes read_file when a new tool_use takes the
  // same id. The unknown id zz is called "tool". A result is a success unless is_error is true.
  feed(p, {
              {R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"Hi"}}})",
               {Token{"Hi"}}},
              {R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":""}}})", {}},
              {R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{"}}})", {}},
              {R"({"type":"stream_event","event":{"type":"content_block_start","delta":{"type":"text_delta","text":"x"}}})", {}},
              {R"({"type":"stream_event","event":{"type":"content_block_delta"}})", {}},
              {R"({"type":"assistant","message":{"content":[{"type":"text","text":"Let me look."},{"type":"tool_use","id":"t1","name":"search_mail","input":{}}]}})",
               {ToolStart{"search_mail"}}},
              {R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","is_error":true,"content":"boom"}]}})",
               {ToolDone{"search_mail", "Claude ran search_mail", false, {}}}},
              {R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1"},{"type":"tool_result","tool_use_id":"zz"}]}})",
               {ToolDone{"search_mail", "Claude ran search_mail", true, {}}, ToolDone{"tool", "Claude ran tool", true, {}}}},
              {R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"read_file"}]}})",
               {ToolStart{"read_file"}}},
              {R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1"}]}})",
               {ToolDone{"read_file", "Claude ran read_file", true, {}}}},
              {R"({"type":"user","message":{"content":"plain text"}})", {}},
              {R"({"type":"assistant"})", {}},
              {R"({"type":"system","subtype":"init"})", {}},
          });
  EXPECT_EQ(p.input_tokens, std::nullopt);

  // The input count is 10 + 5 = 15. The second result has no usage: its Done carries no count, but
  // the stored 15 and 7 remain.
  feed(p, {
              {R"({"type":"result","is_error":false,"result":"done","usage":{"input_tokens":10,"cache_read_input_tokens":5,"output_tokens":7}})",
               {Done{7, std::nullopt}}},
              {R"({"type":"result","result":"again"})", {Done{}}},
          });
  EXPECT_EQ(p.input_tokens, 15u);
  EXPECT_EQ(p.output_tokens, 7u);
  // A usage object replaces both counts, so the one without output_tokens clears the earlier 7.
  feed(p, {{R"({"type":"result","usage":{"cache_creation_input_tokens":2}})", {Done{}}}});
  EXPECT_EQ(p.input_tokens, 2u);
  EXPECT_EQ(p.output_tokens, std::nullopt);
  feed(p, {{R"({"type":"result","usage":{}})", {Done{}}}});
  // An empty usage object leaves the input count unset here, whereas the one-shot Claude answer
  // counts it as 0.
  EXPECT_EQ(p.input_tokens, std::nullopt);

  claude::Parser e;
  // The tool's own result becomes the message even when it is empty; "Claude failed" is used only
  // when there is no result at all.
  feed(e, {
              {R"({"type":"result","is_error":true})", {Error{"Claude failed"}}},
              {R"({"type":"result","is_error":true,"result":""})", {Error{""}}},
              {R"({"type":"result","is_error":true,"result":"Credit balance is too low","usage":{"output_tokens":3}})",
               {Error{"Credit balance is too low"}}},
          });
  EXPECT_EQ(e.output_tokens, std::nullopt) << "a failed result leaves the counts";
}

TEST(ClaudeParser, UnreadableLinesChangeNothing) {
  // One bad field drops the whole line here too. In the line with "name":null inside a text block,
  // the valid tool_use next to it gives no ToolStart either.
  for (const char* line : {
           "", "{", "42",
           R"({"type":null})",
           R"({"type":"assistant","message":{"content":null}})",
           R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":1,"name":"x"}]}})",
           R"({"type":"assistant","message":{"content":[{"type":"text","text":"a","name":null},{"type":"tool_use","id":"t","name":"x"}]}})",
           R"({"type":"assistant","message":{"content":["tool_use"]}})",
           R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t","is_error":"yes"}]}})",
           R"({"type":"result","is_error":null,"usage":{"output_tokens":1}})",
           R"({"type":"result","usage":{"output_tokens":-1}})",
           R"({"type":"result","usage":{"output_tokens":"1"}})",
           R"({"type":"result","result":5})",
           R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":null}}})",
           R"({"type":"stream_event","event":"content_block_delta"})",
       }) {
    // A new parser for each line, so no tool name or count from one line can affect the next.
    claude::Parser p;
    EXPECT_EQ(p.line(line), Events{}) << line;
    EXPECT_EQ(p.output_tokens, std::nullopt) << line;
  }
  claude::Parser p;
  // A null count is read as absent, and the output count beside it is still used. The Codex parser
  // differs: a null input count makes it drop the line.
  feed(p, {{R"({"type":"result","result":null,"message":null,"event":null,"usage":{"input_tokens":null,"output_tokens":4}})",
            {Done{4, std::nullopt}}}});
  EXPECT_EQ(p.input_tokens, std::nullopt);
}

TEST(ClaudeTranscript, SystemApartFromTheTurns) {
  // The roles cover each branch: two system messages that are not neighbours, a tool message, and
  // "Assistant" with a capital, which does not match the assistant role.
  const std::vector<harness::ChatMessage> conversation = {
      {"system", "A"}, {"user", "Hi"}, {"assistant", "Hello"}, {"system", "B"}, {"tool", "x"},
      {"Assistant", " spaced \n"},
  };
  auto t = claude::render_transcript(conversation);
  EXPECT_EQ(t.system, "A\n\nB");
  // Only the exact role "assistant" speaks as Ovel; the other turns, tool and "Assistant" among
  // them, become the Founder's. Turns are joined by a blank line and their text is not trimmed.
  EXPECT_EQ(t.transcript, "Founder: Hi\n\nOvel: Hello\n\nFounder: x\n\nFounder:  spaced \n");
  auto empty = claude::render_transcript({});
  EXPECT_EQ(empty.system, "");
  EXPECT_EQ(empty.transcript, "");
}

}  // namespace
}  // namespace ovel
