// Handlers of attach_workspace, workspace_docs, workspace_doc, save_draft,
// quest_outputs, open_output and open_external.
//
// Each opens the folder it is given as a Workspace, does its file work on
// the call's own task and answers the workspace's sentence unchanged on
// failure. open_output opens only what outputs::plan confined and planned.
#include "commands/workspace.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "model/cli/locate.h"
#include "platform/opener.h"
#include "platform/reveal.h"
#include "rt/process.h"
#include "text/unicode.h"
#include "workspace/confined.h"
#include "workspace/workspace.h"

namespace ovel::commands::workspace {
namespace {

namespace fs = std::filesystem;
namespace outputs = ovel::workspace::outputs;
using app::Answer;
using app::Call;
using app::Json;
using ovel::workspace::Workspace;

// The first placeholder takes the path as the caller gave it, the second the reason. The text is
// formatted through fmt::runtime, so a placeholder without a matching argument shows up only as an
// exception at run time.
constexpr std::string_view kCouldNotOpen = "could not open `{}`: {}";
constexpr std::string_view kOnlyWebLinks = "only http and https links open from a message";
constexpr std::string_view kNoHost = "that link has no host";
constexpr std::string_view kNoBrowser = "could not open your browser: {}";

struct AttachWorkspace {
  static constexpr std::string_view kCommand = "attach_workspace";
  std::string path;
  std::string today;
  static constexpr auto kArgs =
      app::args(app::arg<"path">(&AttachWorkspace::path), app::arg<"today">(&AttachWorkspace::today));
};

struct WorkspaceDocs {
  static constexpr std::string_view kCommand = "workspace_docs";
  std::string path;
  static constexpr auto kArgs = app::args(app::arg<"path">(&WorkspaceDocs::path));
};

struct WorkspaceDoc {
  static constexpr std::string_view kCommand = "workspace_doc";
  std::string path;
  std::string name;
  static constexpr auto kArgs =
      app::args(app::arg<"path">(&WorkspaceDoc::path), app::arg<"name">(&WorkspaceDoc::name));
};

struct SaveDraft {
  static constexpr std::string_view kCommand = "save_draft";
  std::string path;
  std::string name;
  std::string content;
  static constexpr auto kArgs = app::args(app::arg<"path">(&SaveDraft::path), app::arg<"name">(&SaveDraft::name),
                                          app::arg<"content">(&SaveDraft::content));
};

struct QuestOutputs {
  static constexpr std::string_view kCommand = "quest_outputs";
  std::string folder;
  static constexpr auto kArgs = app::args(app::arg<"folder">(&QuestOutputs::folder));
};

struct OpenOutput {
  static constexpr std::string_view kCommand = "open_output";
  std::string folder;
  std::string rel;
  static constexpr auto kArgs =
      app::args(app::arg<"folder">(&OpenOutput::folder), app::arg<"rel">(&OpenOutput::rel));
};

struct OpenExternal {
  static constexpr std::string_view kCommand = "open_external";
  std::string url;
  static constexpr auto kArgs = app::args(app::arg<"url">(&OpenExternal::url));
};

// Runs `fn(workspace)` over the folder at `path`, or answers why it cannot
// be opened.
template <class Fn>
Answer in_folder(const std::string& path, Fn&& fn) {
  // The workspace lives only until fn returns, so an answer must not keep references into it.
  auto w = Workspace::open(path);
  if (!w) return app::answer_error(w.error());
  return fn(*w);
}

// Preparing the folder must succeed before anything is counted; its error ends the call.
Answer attach(const Desktop& d, AttachWorkspace& a) {
  return in_folder(a.path, [&](const Workspace& w) -> Answer {
    if (auto prepared = w.prepare(); !prepared) return app::answer_error(prepared.error());
    // A failed listing counts as zero readable files and does not fail the attach.
    const std::size_t readable = w.readable().value_or(std::vector<ovel::workspace::ReadableFile>{}).size();
    Json info = Json::object();
    info["path"] = w.display_root();
    info["docs"] = w.list_docs().size();
    info["readable"] = readable;
    // Reaching the cap is enough: a folder with exactly kReadableCap readable files is also
    // reported as capped, since the count alone cannot tell whether more exist.
    info["readableCapped"] = readable >= ovel::workspace::kReadableCap;
    info["claude"] = d.claude_found();
    return app::answer(std::move(info));
  });
}

// Carries out a planned action; the failure is the desktop's reason.
Status carry_out(const Desktop& d, const fs::path& path, outputs::Action action) {
  // Each case returns by itself. A new action needs its own case, or it falls through to the
  // success at the end with nothing opened.
  switch (action) {
    case outputs::Action::reveal: return d.reveal(path);
    case outputs::Action::edit:
      // The editor found for the plan may be gone since.
      if (auto editor = outputs::editor()) return d.open_in_editor(*editor, path);
      // With no editor left, the file is shown in the file manager, so the founder still gets to
      // it.
      return d.reveal(path);
    case outputs::Action::open: {
      struct stat st{};
      // Checked first so that a vanished file, or a link whose target is gone, yields the system's
      // reason. errno has to be read before any other call can overwrite it.
      if (::stat(path.c_str(), &st) != 0) return fail(ovel::workspace::confined::reason(errno));
      return d.open_path(path);
    }
  }
  return {};
}

// Planning turns the relative path into a full path and an action, and only that pair reaches the
// desktop. A planning error is answered as it stands, while a failure to carry the plan out is
// wrapped with the path the caller gave.
Answer open_output(const Desktop& d, OpenOutput& a) {
  return in_folder(a.folder, [&](const Workspace& w) -> Answer {
    auto planned = outputs::plan(w, a.rel);
    if (!planned) return app::answer_error(planned.error());
    if (auto done = carry_out(d, planned->first, planned->second); !done)
      return app::answer_error(fmt::format(fmt::runtime(kCouldNotOpen), a.rel, done.error()));
    // Names the action that was planned, so an edit that fell back to revealing is still answered
    // as an edit.
    return app::answer(Json(outputs::name(planned->second)));
  });
}

Answer open_external(const Desktop& d, OpenExternal& a) {
  const std::string_view url = text::trim(a.url);
  if (!url.starts_with("https://") && !url.starts_with("http://")) return app::answer_error(std::string(kOnlyWebLinks));
  const std::string_view rest = url.substr(url.find("//") + 2);
  if (text::trim(rest).empty() || rest.starts_with('/')) return app::answer_error(std::string(kNoHost));
  if (auto opened = d.open_uri(url); !opened)
    return app::answer_error(fmt::format(fmt::runtime(kNoBrowser), opened.error()));
  return app::answer(nullptr);
}

// Success means only that the editor was started; how it exits is not looked at. The path is one
// argument of its own, and the null streams keep the editor off the program's input and output.
Status start_editor(const outputs::Editor& editor, const fs::path& path) {
  rt::Command cmd;
  cmd.argv = {editor.program.string(), path.string()};
  cmd.in = cmd.out = cmd.err = rt::Stdio::null;
  auto pid = rt::spawn_detached(cmd);
  if (!pid) return fail(pid.error());
  return {};
}

}  // namespace

Desktop desktop() {
  Desktop d;
  d.reveal = [](const fs::path& p) { return platform::reveal(p); };
  d.open_path = [](const fs::path& p) { return platform::open_path(p); };
  d.open_in_editor = start_editor;
  d.open_uri = [](std::string_view url) { return platform::open_uri(url); };
  d.claude_found = [] { return tools::claude_bin().has_value(); };
  return d;
}

void bind(app::Dispatcher& dispatcher, app::Application& app) { bind(dispatcher, app, desktop()); }

// Every member of desktop must be set: the handlers call them without a check, and an empty
// std::function throws when called.
void bind(app::Dispatcher& dispatcher, app::Application&, Desktop desktop) {
  app::Area<"commands/workspace"> area(dispatcher);
  // The handlers outlive this function, so those that need the desktop share ownership of one
  // read-only copy.
  auto d = std::make_shared<const Desktop>(std::move(desktop));

  area.bind<AttachWorkspace>([d](Call&, AttachWorkspace& a) { return attach(*d, a); });
  area.bind<WorkspaceDocs>([](Call&, WorkspaceDocs& a) {
    return in_folder(a.path, [](const Workspace& w) { return app::answer(Json(w.list_docs())); });
  });
  area.bind<WorkspaceDoc>([](Call&, WorkspaceDoc& a) {
    return in_folder(a.path, [&](const Workspace& w) { return app::answer(w.read_doc(a.name)); });
  });
  area.bind<SaveDraft>([](Call&, SaveDraft& a) {
    return in_folder(a.path, [&](const Workspace& w) {
      // Only the name is trimmed, the content is passed on as given. A draft named " plan.md " is
      // written as "plan.md", whereas workspace_doc hands its name on untrimmed.
      return app::answer(w.write_doc(text::trim(a.name), a.content));
    });
  });
  area.bind<QuestOutputs>([](Call&, QuestOutputs& a) {
    return in_folder(a.folder, [](const Workspace& w) {
      // Starts as an array so that a folder without outputs answers an empty list and not null.
      Json rows = Json::array();
      for (const outputs::Output& o : outputs::list(w)) rows.push_back(outputs::to_json_value(o));
      return app::answer(std::move(rows));
    });
  });
  area.bind<OpenOutput>([d](Call&, OpenOutput& a) { return open_output(*d, a); });
  area.bind<OpenExternal>([d](Call&, OpenExternal& a) { return open_external(*d, a); });
}

}  // namespace ovel::commands::workspace
