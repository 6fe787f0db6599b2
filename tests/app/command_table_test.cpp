// The command table against the contract: names, lengths, modes, injections
// and argument shapes.
#include "app/command_table.h"

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace ovel::app {
namespace {

// Pins the command table by totals and by samples, so that a change to it has to be made on
// purpose. The totals walk command_table() and count names, modes, owners and injections; the
// samples fetch one command with find_command and check its arguments by position. Adding,
// renaming or moving a command usually means changing several of the expected numbers together.
TEST(CommandTable, NamesPerLengthAndOrder) {
  auto table = command_table();
  ASSERT_EQ(table.size(), 163u);
  std::map<std::size_t, int> per_length;
  for (const auto& c : table) per_length[c.name.size()]++;
  // These counts add up to the 163 above. Lengths without a command, such as 21 and 22, must be
  // absent, because the map gets an entry only when a name has that length.
  const std::map<std::size_t, int> want{{4, 2},   {5, 4},   {6, 1},   {7, 4},   {8, 5},   {9, 10},
                                        {10, 16}, {11, 26}, {12, 21}, {13, 24}, {14, 10}, {15, 10},
                                        {16, 10}, {17, 6},  {18, 6},  {19, 5},  {20, 2},  {23, 1}};
  EXPECT_EQ(per_length, want);
  // Strictly ascending order also rules out two commands with the same name.
  for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].name, table[i].name);
}

TEST(CommandTable, TheTwelveSyncCommands) {
  std::set<std::string> sync;
  for (const auto& c : command_table())
    if (c.mode == Mode::Sync) sync.insert(std::string(c.name));
  // The mode decides how a call is run: sync commands go through one lane in the order they
  // arrive, so moving a command in or out of this list changes its timing.
  const std::set<std::string> want{"assess_run",   "cancel_run",      "chat_local_answer", "debug_calls",
                                   "model_catalogue", "relative_time", "resolve_approval",  "sign_out",
                                   "steer_run",    "sync_status",     "update_relaunch",   "wake_gate"};
  EXPECT_EQ(sync, want);
}

// Each command names the module that binds it: the shell's own five, and one
// binding file per area of commands under src/commands/.
TEST(CommandTable, OwningModules) {
  std::map<std::string, int> per_owner;
  for (const auto& c : command_table()) per_owner[std::string(c.owner)]++;
  // The counts add up to 163 again. Moving a command to another module changes two of them and
  // leaves the sum alone.
  const std::map<std::string, int> want{
      {"shell", 5},
      {"commands/agents", 6},        {"commands/assessment", 3}, {"commands/chat", 1},
      {"commands/cloud", 13},        {"commands/devices", 3},    {"commands/diagnostics", 6},
      {"commands/eras", 5},          {"commands/gaps", 5},       {"commands/index", 10},
      {"commands/integrations", 4},  {"commands/ledger", 13},    {"commands/mailboxes", 7},
      {"commands/memory", 3},        {"commands/models", 3},     {"commands/notifications", 4},
      {"commands/owner", 4},         {"commands/personal", 2},
      {"commands/passes", 5},        {"commands/prepared", 6},   {"commands/quests", 9},
      {"commands/reports", 2},       {"commands/routing", 14},   {"commands/session", 4},
      {"commands/task_runs", 5},     {"commands/chains", 6},     {"commands/chat_threads", 4},
      {"commands/updates", 3},       {"commands/weather", 1},    {"commands/workspace", 7},
  };
  EXPECT_EQ(per_owner, want);
  // With the count of 5 above, finding these five under "shell" proves that they are all of its
  // commands.
  for (std::string_view name : {"sign_out", "cancel_run", "steer_run", "resolve_approval", "model_catalogue"})
    EXPECT_EQ(find_command(name)->owner, "shell") << name;
}

TEST(CommandTable, InjectionCounts) {
  int index = 0, auth = 0, app = 0, none = 0;
  for (const auto& c : command_table()) {
    // This counts commands, while the three below count injections, so the four do not add up to
    // the size of the table.
    if (c.injected.empty()) none++;
    for (auto i : c.injected) {
      if (i == Injected::Index) index++;
      if (i == Injected::AuthState) auth++;
      if (i == Injected::App) app++;
    }
  }
  // 119 + 28 + 13 makes 160 injections. With 20 of the 163 commands taking none, they fall on 143
  // commands, so some take more than one.
  EXPECT_EQ(index, 119);
  EXPECT_EQ(auth, 28);
  EXPECT_EQ(app, 13);
  EXPECT_EQ(none, 20);
  // The three-way injection keeps the table's order.
  const CommandSpec* report = find_command("report_send");
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->injected, (std::vector<Injected>{Injected::App, Injected::AuthState, Injected::Index}));
}

TEST(CommandTable, ArgumentShapes) {
  const CommandSpec* chat = find_command("chat");
  ASSERT_NE(chat, nullptr);
  // Checked with ASSERT because the lines below index up to 9.
  ASSERT_EQ(chat->args.size(), 10u);
  EXPECT_EQ(chat->args[0].key, "model");
  EXPECT_EQ(chat->args[1].kind, ArgKind::List);
  // For a list this names the type of its elements; for a channel, as in the last argument, the
  // type of its messages.
  EXPECT_EQ(chat->args[1].of, "ChatMessage");
  EXPECT_EQ(chat->args[5].kind, ArgKind::Enum);
  // A nullable argument may be left out or sent as null, and both mean the same call.
  EXPECT_TRUE(chat->args[5].nullable);
  EXPECT_EQ(chat->args[9].key, "onEvent");
  EXPECT_EQ(chat->args[9].kind, ArgKind::Channel);
  EXPECT_EQ(chat->args[9].of, "StreamEvent");
  // The channel is required: a chat call without onEvent is refused before its handler runs.
  EXPECT_FALSE(chat->args[9].nullable);

  const CommandSpec* mailbox = find_command("index_mailbox");
  ASSERT_NE(mailbox, nullptr);
  std::vector<std::string> keys;
  for (const auto& a : mailbox->args) keys.emplace_back(a.key);
  // These are the camel case names used on the wire. Their order matters, since arguments are read
  // in table order and the first bad one gives the error.
  EXPECT_EQ(keys, (std::vector<std::string>{"limit", "beforeAt", "beforeId", "filter"}));
  // A count refuses a negative number, so a limit of -1 never reaches the handler.
  EXPECT_EQ(mailbox->args[0].kind, ArgKind::Count);
  EXPECT_EQ(mailbox->args[3].kind, ArgKind::Object);
  EXPECT_EQ(mailbox->args[3].type, "MailboxFilter");

  const CommandSpec* ledger = find_command("ledger_page");
  ASSERT_NE(ledger, nullptr);
  EXPECT_EQ(ledger->args[1].kind, ArgKind::Enum);
  // The order shows outside the table as well: the error for a bad value lists the choices in this
  // order.
  EXPECT_EQ(std::vector<std::string_view>(ledger->args[1].values.begin(), ledger->args[1].values.end()),
            (std::vector<std::string_view>{"mine", "theirs", "all", "decided"}));

  // Day counts that may be negative (a cutoff or silence measured into the
  // future) are signed integers, not counts: {"days":-5} must reach the
  // handler, which answers it, instead of being refused as a bad count.
  for (auto [command, key] : {std::pair{"fact_summary", "days"}, {"ledger_guard_window", "days"},
                              {"ledger_age", "silentDays"}}) {
    const CommandSpec* c = find_command(command);
    ASSERT_NE(c, nullptr);
    // The day count is the last argument of all three commands, whatever comes before it.
    const ArgSpec& days = c->args.back();
    EXPECT_EQ(days.key, key);
    EXPECT_EQ(days.kind, ArgKind::Integer) << command;
    EXPECT_TRUE(days.nullable) << command;
  }

  // Channels under another key than onEvent.
  EXPECT_EQ(find_command("update_install")->args[0].key, "progress");
}

TEST(CommandTable, LookupIsExact) {
  // At 23 characters this is the only name of its length, the longest in the table.
  EXPECT_NE(find_command("set_global_claude_model"), nullptr);
  // The near misses differ by case, a space or one letter. The alphabet strings are 21 and 22
  // long, lengths no command has, and "pin" and the empty name are shorter than the shortest,
  // which is 4.
  for (std::string_view name : {"Index_stats", "index_stats ", " index_stats", "index_stat", "index_statsx",
                                "abcdefghijklmnopqrstu", "abcdefghijklmnopqrstuv", "", "pin"})
    EXPECT_EQ(find_command(name), nullptr) << name;
}

}  // namespace
}  // namespace ovel::app
