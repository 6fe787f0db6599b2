// Handlers of quest_start, quest_list, quest_get, quest_runs, quest_pause,
// quest_resume, quest_stop, quest_extend and open_quest_folder.
//
// The store calls run inline on the call's task. A failed quest_start after
// its folder is made leaves the folder (and QUEST.md) in place: nothing
// there is worth more than the founder's chance to see what happened.
#include "commands/quests.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "agents/agent.h"
#include "commands/arguments.h"
#include "commands/index_guard.h"
#include "platform/opener.h"
#include "platform/reveal.h"
#include "quest_run/files.h"
#include "quest_run/runner.h"
#include "quests/create.h"
#include "quests/live.h"
#include "store/assistant/quests.h"
#include "store/index.h"
#include "store/sentences.h"
#include "text/json_record.h"
#include "text/unicode.h"
#include "workspace/confined.h"
#include "workspace/workspace.h"

namespace ovel::commands::quest_commands {
namespace {

namespace fs = std::filesystem;
using app::Answer;
using app::Call;
using app::Json;
using QuestStatus = ovel::quests::Status;

constexpr std::string_view kNeedsGoal = "a quest needs a goal";
// The sentences with braces are filled through fmt::runtime, so the compiler does not check them.
// Each must keep a single {} for the one error text its caller passes; a second would make fmt
// throw.
constexpr std::string_view kCouldNotMakeFolder = "could not make the quest's folder: {}";
constexpr std::string_view kCouldNotWriteQuestMd = "could not write QUEST.md: {}";
constexpr std::string_view kVanished = "the quest vanished";
constexpr std::string_view kCouldNotOpenFolder = "could not open the folder: {}";
constexpr std::string_view kStoppedByYou = "Stopped by you.";
constexpr std::string_view kPausedByYou = "Paused by you.";
// Used when maxRuns is missing or 0.
constexpr std::uint32_t kDefaultMaxRuns = 20;
constexpr std::uint64_t kLimitRuns = 50;
// Milliseconds in a minute: a budget of 30 minutes is kept as 1,800,000.
constexpr std::uint64_t kMinute = 60'000;

// kArgs ties the names the window sends to the members, so doneWhen fills done_when. The two
// counts arrive with 64 bits and pass through count32 in `start` before use.
struct QuestStart {
  static constexpr std::string_view kCommand = "quest_start";
  std::string account;
  std::string goal;
  std::optional<std::string> done_when;
  std::optional<std::uint64_t> budget_minutes;
  std::optional<std::uint64_t> max_runs;
  std::optional<std::string> workspace;
  static constexpr auto kArgs =
      app::args(app::arg<"account">(&QuestStart::account), app::arg<"goal">(&QuestStart::goal),
                app::arg<"doneWhen">(&QuestStart::done_when), app::arg<"budgetMinutes">(&QuestStart::budget_minutes),
                app::arg<"maxRuns">(&QuestStart::max_runs), app::arg<"workspace">(&QuestStart::workspace));
};

struct QuestList {
  static constexpr std::string_view kCommand = "quest_list";
  std::string account;
  static constexpr auto kArgs = app::args(app::arg<"account">(&QuestList::account));
};

// One argument struct for the five commands that take just an id. The command name is a template
// argument, so each use is a type of its own with its own kCommand.
template <ovel::app::Name Command>
struct ById {
  static constexpr std::string_view kCommand = Command.view();
  std::string id;
  static constexpr auto kArgs = app::args(app::arg<"id">(&ById::id));
};

// Neither count is optional here, unlike those of quest_start.
struct QuestExtend {
  static constexpr std::string_view kCommand = "quest_extend";
  std::string id;
  std::uint64_t minutes = 0;
  std::uint64_t runs = 0;
  static constexpr auto kArgs = app::args(app::arg<"id">(&QuestExtend::id), app::arg<"minutes">(&QuestExtend::minutes),
                                          app::arg<"runs">(&QuestExtend::runs));
};

// Takes a path, not a quest id: open_folder never consults the store, so it needs no open index.
struct OpenQuestFolder {
  static constexpr std::string_view kCommand = "open_quest_folder";
  std::string folder;
  static constexpr auto kArgs = app::args(app::arg<"folder">(&OpenQuestFolder::folder));
};

std::string now() { return store::now_iso(); }

// The store of the managed index, or its sentence.
Result<store::Store*> app_store(app::Application& app) {
  auto index = app.state().get<store::Index>(app::Injected::Index);
  if (!index) return fail(std::string(store::sentence::kNeverOpened));
  return index->store();
}

// The payload is the bare id as a JSON string; a listener that wants the quest itself has to read
// it.
void emit_quest(app::Application& app, const std::string& id) { app.emit(ovel::quests::kQuestEvent, Json(id)); }

// Arguments are checked before anything touches the disk. Then come the folder, QUEST.md, the
// store's row, the event and one tick of the runner, in that order, and the first failure ends the
// call.
Answer start(Call& call, QuestStart& a) {
  app::Application& app = call.app();
  // The error of count32 is already a whole Answer and is returned as it is; the other errors here
  // are sentences that answer_error has to wrap.
  auto budget = count32(call, "budgetMinutes", a.budget_minutes);
  if (!budget) return std::move(budget.error());
  auto max_runs = count32(call, "maxRuns", a.max_runs);
  if (!max_runs) return std::move(max_runs.error());

  // The trimmed goal feeds the folder name, the title and the quest itself, and a goal of nothing
  // but spaces is refused before a folder exists.
  const std::string goal(text::trim(a.goal));
  if (goal.empty()) return app::answer_error(std::string(kNeedsGoal));
  fs::path root;
  // A blank workspace counts as none given, and the quest then goes under the program's data
  // directory.
  if (a.workspace && !text::trim(*a.workspace).empty()) {
    auto w = ovel::workspace::Workspace::open(*a.workspace);
    if (!w) return app::answer_error(std::move(w.error()));
    root = w->root();
  } else {
    auto data = app.data_dir();
    if (!data) return app::answer_error(std::move(data.error()));
    root = std::move(*data);
  }

  // The id has to exist first because the folder's path is derived from it; the row and the event
  // carry the same id.
  const std::string id = agents::new_id();
  const fs::path folder = ovel::quests::folder_for(root, goal, id);
  if (auto made = ovel::quests::make_folder(folder); !made) {
    return app::answer_error(fmt::format(fmt::runtime(kCouldNotMakeFolder), made.error()));
  }
  // The path is turned into valid UTF-8 for the record, since a file name may hold other bytes;
  // the write below keeps using the native `folder`. For the runs, a missing count or 0 gives 20,
  // while 5 stays 5.
  ovel::quests::NewQuest quest{.id = id,
                               .account = a.account,
                               .title = ovel::quests::title(goal),
                               .goal = goal,
                               .folder = text::to_valid_utf8(folder.string()),
                               .max_runs = max_runs->value_or(0) > 0 ? **max_runs : kDefaultMaxRuns,
                               .created_at = now()};
  // A doneWhen that is blank after trimming is treated as absent.
  if (a.done_when) {
    if (auto done = text::trim(*a.done_when); !done.empty()) quest.done_when = std::string(done);
  }
  // A missing budget or 0 leaves budget_ms untouched. The product needs 64 bits: 71,583 minutes
  // are already 4,294,980,000 ms, more than 32 bits can hold.
  if (budget->value_or(0) > 0) quest.budget_ms = std::uint64_t{**budget} * kMinute;
  // Written before the row is inserted, so a failure here leaves no quest in the store without its
  // QUEST.md.
  if (auto written = ovel::quests::write_inside(folder, {}, "QUEST.md", ovel::quests::quest_md(quest)); !written) {
    return app::answer_error(fmt::format(fmt::runtime(kCouldNotWriteQuestMd), written.error()));
  }

  auto store = app_store(app);
  if (!store) return app::answer_error(std::move(store.error()));
  if (auto inserted = store::quest_insert(**store, quest); !inserted) return app::answer_error(std::move(inserted.error()));
  // Sent only once the row is in, so a listener that reads the quest by this id can find it.
  emit_quest(app, id);
  (void)ovel::quests::tick(app);
  // Read back after the tick instead of answering `quest`, so the window gets the row as the store
  // now holds it.
  auto stored = store::quest_get(**store, id);
  if (!stored) return app::answer_error(std::move(stored.error()));
  if (!*stored) return app::answer_error(std::string(kVanished));
  return app::answer(text::to_json(**stored));
}

// Moves the quest to `status` and tells the window; the changed flag.
Result<bool> set_status(app::Application& app, const std::string& id, QuestStatus status,
                        std::optional<std::string_view> reason) {
  // Only the store is written here; the event is left to `change`.
  auto store = app_store(app);
  if (!store) return fail(std::move(store.error()));
  return store::quest_set_status(**store, id, status, reason, now());
}

// The shared path of pause, resume and stop. It answers the store's changed flag, so the window
// can tell a real change from a call that found nothing to change.
Answer change(app::Application& app, const std::string& id, QuestStatus status,
              std::optional<std::string_view> reason) {
  auto changed = set_status(app, id, status, reason);
  if (!changed) return app::answer_error(std::move(changed.error()));
  // The stopped status is stored before the abort, and a failed write returns without aborting.
  // The flag is not consulted, so stopping a second time still calls abort. Pausing does not call
  // it.
  if (status == QuestStatus::stopped) (void)ovel::quests::abort(id);
  emit_quest(app, id);
  // Only a resume that changed the status asks the runner for a due run; the others would have
  // nothing new to start.
  if (status == QuestStatus::running && *changed) (void)ovel::quests::tick(app);
  return app::answer(Json(*changed));
}

// Answers null and emits the event, but unlike a resume it does not tick the runner.
Answer extend(Call& call, QuestExtend& a) {
  auto minutes = count32(call, "minutes", a.minutes);
  if (!minutes) return std::move(minutes.error());
  auto runs = count32(call, "runs", a.runs);
  if (!runs) return std::move(runs.error());
  auto store = app_store(call.app());
  if (!store) return app::answer_error(std::move(store.error()));
  // Minutes are converted and runs are passed as they are: 30 minutes and 5 runs reach the store
  // as 1,800,000 and 5.
  if (auto extended = store::quest_extend(**store, a.id, std::uint64_t{**minutes} * kMinute, **runs, now());
      !extended) {
    return app::answer_error(std::move(extended.error()));
  }
  emit_quest(call.app(), a.id);
  return app::answer(nullptr);
}

// A last component with a dot that is not its first character: a package
// the file manager shows as one item, so it is revealed rather than opened.
bool has_extension(const fs::path& folder) {
  const std::string name = folder.filename().string();
  // The last dot decides: "Notes.app" has it at 5 and counts, ".config" has it at 0 and does not,
  // and "plain" has none. A plain folder named "v1.2" counts too and is revealed.
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && dot > 0;
}

// A folder that Workspace refuses is answered with that error's own sentence; later failures
// collect in `done` and share one sentence at the end.
Answer open_folder(const Desktop& d, OpenQuestFolder& a) {
  auto w = ovel::workspace::Workspace::open(a.folder);
  if (!w) return app::answer_error(std::move(w.error()));
  ovel::Status done;
  if (has_extension(w->root())) {
    std::error_code ec;
    // Resolved once more just before the reveal: canonical follows links and fails when the path
    // no longer exists. The error_code form reports that as a value instead of throwing.
    const fs::path again = fs::canonical(w->root(), ec);
    if (ec) {
      done = fail(ec.message());
    } else {
      done = d.reveal(again);
    }
  } else if (struct stat st {}; ::stat(w->root().c_str(), &st) != 0) {
    // errno must be read right after the failed stat, before another call can overwrite it.
    done = fail(ovel::workspace::confined::reason(errno));
  } else {
    done = d.open_path(w->root());
  }
  if (!done) return app::answer_error(fmt::format(fmt::runtime(kCouldNotOpenFolder), done.error()));
  return app::answer(nullptr);
}

}  // namespace

Desktop desktop() {
  return Desktop{.reveal = [](const fs::path& p) { return platform::reveal(p); },
                 .open_path = [](const fs::path& p) { return platform::open_path(p); }};
}

void bind(app::Dispatcher& dispatcher, app::Application& app) { bind(dispatcher, app, desktop()); }

// This overload takes the desktop actions from its caller, so open_quest_folder can be bound to
// something other than the platform's.
void bind(app::Dispatcher& dispatcher, app::Application&, Desktop desktop) {
  app::Area<"commands/quests"> area(dispatcher);
  // The handler captures this pointer by value, which keeps the callbacks alive after bind
  // returns.
  auto d = std::make_shared<const Desktop>(std::move(desktop));

  area.bind<QuestStart>([](Call& call, QuestStart& a) { return start(call, a); });
  area.bind<QuestList>([](Call& call, QuestList& a) {
    return on_index(call, [&](store::Store& s) -> Answer {
      auto quests = store::quest_list(s, a.account);
      if (!quests) return app::answer_error(std::move(quests.error()));
      // Starts as an array so that an account without quests answers [] and not null.
      Json rows = Json::array();
      for (const auto& q : *quests) rows.push_back(text::to_json(q));
      return app::answer(std::move(rows));
    });
  });
  area.bind<ById<"quest_get">>([](Call& call, ById<"quest_get">& a) {
    return on_index(call, [&](store::Store& s) -> Answer {
      auto quest = store::quest_get(s, a.id);
      if (!quest) return app::answer_error(std::move(quest.error()));
      // An unknown id answers null here, whereas `start` treats a missing row as an error.
      return app::answer(*quest ? text::to_json(**quest) : Json(nullptr));
    });
  });
  area.bind<ById<"quest_runs">>([](Call& call, ById<"quest_runs">& a) {
    return on_index(call, [&](store::Store& s) -> Answer {
      auto runs = store::quest_runs(s, a.id, static_cast<std::int64_t>(kLimitRuns));
      if (!runs) return app::answer_error(std::move(runs.error()));
      Json rows = Json::array();
      for (const auto& r : *runs) rows.push_back(text::to_json(r));
      return app::answer(std::move(rows));
    });
  });
  area.bind<ById<"quest_pause">>([](Call& call, ById<"quest_pause">& a) {
    return change(call.app(), a.id, QuestStatus::paused, kPausedByYou);
  });
  area.bind<ById<"quest_resume">>([](Call& call, ById<"quest_resume">& a) {
    // No reason goes with a resume; pause and stop pass their fixed sentences.
    return change(call.app(), a.id, QuestStatus::running, std::nullopt);
  });
  area.bind<ById<"quest_stop">>([](Call& call, ById<"quest_stop">& a) {
    return change(call.app(), a.id, QuestStatus::stopped, kStoppedByYou);
  });
  area.bind<QuestExtend>([](Call& call, QuestExtend& a) { return extend(call, a); });
  area.bind<OpenQuestFolder>([d](Call&, OpenQuestFolder& a) { return open_folder(*d, a); });
}

}  // namespace ovel::commands::quest_commands
