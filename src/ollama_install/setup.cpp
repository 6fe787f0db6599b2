// The server's status and the setup task (see setup.h).
#include "ollama_install/setup.h"

#include <utility>

#include "localmodel/mail_model.h"
#include "ollama/server.h"
#include "ollama_install/install.h"
#include "ollama_install/sentences.h"
#include "rt/task.h"

namespace ovel::ollama {
namespace {

namespace fs = std::filesystem;

// The set-up tasks spawn_setup started that have not ended yet.
rt::DetachedGroup& setups() {
  // Allocated on first use and never deleted, so the group's destructor does not run at program
  // exit.
  static rt::DetachedGroup* group = new rt::DetachedGroup;
  return *group;
}

// Each step runs only when its result is not there yet: an answering server needs neither install
// nor start, a found copy that is silent needs only the start, and the model phase follows in both
// cases.
void setup_task(const std::string& base, const fs::path& cache, const fs::path& data, std::stop_token stop) {
  if (!find() && !answering(base, stop)) {
    if (auto installed = install(cache, data, stop); !installed) return fail(std::move(installed.error()));
  }
  // Asked here afresh because the first check may not have run at all: find() succeeding skips it.
  if (!answering(base, stop)) {
    auto launch = find();
    if (!launch) return fail(std::string(sentence::kNotFoundAfter));
    // "starting" stays until the model phase replaces it.
    if (!start(base, *launch, stop, /*keep_starting=*/true)) return;  // start() has told why
  }
  localmodel::bootstrap(base, stop);
  // Clears the work only if it is still "starting"; work in another phase is left as it is.
  with([](Shared& s) {
    if (s.work && s.work->phase == Phase::starting) s.work.reset();
  });
}

}  // namespace

ServerStatus status(std::string_view base, std::stop_token stop) {
  ServerStatus out;
  out.running = answering(base, stop);
  if (out.running) {
    // The models are asked for only when the server answers, and a list that cannot be read leaves
    // the model empty without failing the status.
    if (auto names = localmodel::installed(base, stop)) out.model = localmodel::pick(*names);
  }
  with([&](Shared& s) {
    out.work = s.work;
    out.error = s.error;
  });
  out.can_start = find().has_value();
  out.installed = out.running || out.can_start || answered_before(base);
  out.can_install = source().has_value();
  out.remote = !is_loopback(base);
  return out;
}

void spawn_setup(std::string base, fs::path cache, fs::path data) {
  // Testing for work and claiming it happen in one with() call. The spawn comes after that call
  // has returned, so the task's own use of the record does not nest inside this one.
  const bool started = with([](Shared& s) {
    if (s.work) return false;
    s.work = Work{Phase::starting};
    s.error.reset();
    return true;
  });
  if (!started) return;
  // The task outlives this call, so the closure owns its text and paths.
  setups().spawn([base = std::move(base), cache = std::move(cache), data = std::move(data)](std::stop_token stop) {
    setup_task(base, cache, data, stop);
  });
}

bool settle_setup(std::chrono::milliseconds limit) { return setups().ended_within(limit); }

}  // namespace ovel::ollama
