// The window at rest. Each case starts the automation build of the real
// program the way the end-to-end tests do (Xvfb, a private session bus, a
// fresh home, local-only), with the page's clock set to one local hour and
// reduced motion on or off, and reports:
//   start_ms  exec to the page's first frame on the screen, in a launch of
//             its own without WebDriver (whose hand-shake holds the page
//             back): the window's patch under the top middle turns from the
//             flat ground shown before the page into the sky (never flat:
//             the grain)
//   map_ms    exec to the window being mapped (an X MapNotify on the root)
//   frame_ms  exec to the page's first painted frame (the sky; the mark
//             the page sets then, on the same wall clock)
//   paint_ms  exec to the page's first contentful paint (its first text;
//             the page's own paint timing)
//   cpu_pct   CPU time of the program and its web and network processes
//             over 20 s, after the page loaded and then settled for 10 s,
//             as percent of one core
//   cpu_*_pct the same, by process (program, web, net)
//   meteors   meteors that crossed the sky in those 20 s
//   cpu_rest_pct the same as cpu_pct, over the parts of those 20 s when no
//             meteor flew (from 0.2 s before one came to 0.5 s after it
//             went), sampled every 200 ms
//   pss_*_MB  proportional set size of each process at the end
//   anon_*_MB the anonymous part of it (heaps, the script engine, pixels):
//             unlike the rest, it does not depend on other WebKit processes
//             on the machine sharing the library pages
// With OVEL_BENCH_SMAPS=<folder>, each case also leaves there, per process,
// its PSS and the anonymous part of it summed by mapping (<case>-<kind>.txt,
// largest first; for a file, the anonymous part is its pages written after
// loading, as relocations), to see where the memory goes.
// The cases with "/corpus" start on the generated 100k-message index, as a
// first launch finds it; "/corpus/settled" on the same index once the passes
// have done the work a new index asks of them once.
// Figures only; nothing here fails a build.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "harness.h"
#include "store/mail/resweep.h"
#include "support/corpus.h"

// Last: Xlib defines macros (None, Bool, Status) that the test kit's headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using ovel::e2e::Json;

double wall_ms() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Waits on the X server for the first top-level window of some size to be
// mapped and keeps the wall-clock time it happened.
class MapWatch {
 public:
  explicit MapWatch(const std::string& display) {
    dpy_ = XOpenDisplay(display.c_str());
    if (!dpy_) return;
    XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureNotifyMask);
    XSync(dpy_, False);
    thread_ = std::jthread([this](std::stop_token stop) { watch(stop); });
  }
  ~MapWatch() {
    thread_ = {};
    if (dpy_) XCloseDisplay(dpy_);
  }
  std::optional<double> mapped_at() const { return known(at_.load()); }
  std::optional<double> painted_at() const { return known(painted_.load()); }

 private:
  static std::optional<double> known(double t) { return t > 0 ? std::optional(t) : std::nullopt; }

  void watch(std::stop_token stop) {
    Window window = 0;
    XWindowAttributes a{};
    while (!stop.stop_requested() && !window) {
      while (XPending(dpy_)) {
        XEvent e;
        XNextEvent(dpy_, &e);
        if (e.type != MapNotify || e.xmap.override_redirect) continue;
        if (XGetWindowAttributes(dpy_, e.xmap.window, &a) && a.width >= 200 && a.height >= 200) {
          at_ = wall_ms();
          window = e.xmap.window;
          break;
        }
      }
      std::this_thread::sleep_for(1ms);
    }
    constexpr int kPatch = 32;
    while (!stop.stop_requested() && window) {
      XImage* image = XGetImage(dpy_, window, a.width / 2 - kPatch / 2, 40, kPatch, kPatch, AllPlanes, ZPixmap);
      if (image) {
        const unsigned long first = XGetPixel(image, 0, 0);
        int differ = 0;
        for (int y = 0; y < kPatch; ++y)
          for (int x = 0; x < kPatch; ++x) differ += XGetPixel(image, x, y) != first;
        XDestroyImage(image);
        if (differ > kPatch) {
          painted_ = wall_ms();
          return;
        }
      }
      std::this_thread::sleep_for(5ms);
    }
  }
  Display* dpy_ = nullptr;
  std::atomic<double> at_{0};
  std::atomic<double> painted_{0};
  std::jthread thread_;
};

std::string display_of(const ovel::e2e::Desktop& desktop) {
  for (const auto& v : desktop.env())
    if (v.starts_with("DISPLAY=")) return v.substr(8);
  return {};
}

struct Proc {
  std::string name;
  double cpu_s = 0;  // user + system
  double pss_mb = 0;
  double anon_mb = 0;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The program and every process below it, by pid.
std::map<pid_t, Proc> tree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> stats;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string n = e.path().filename();
    if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string st = slurp(e.path() / "stat");
    auto close = st.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(st.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    const pid_t pid = std::stoi(n);
    parent[pid] = ppid;
    stats[pid] = st;
  }
  std::map<pid_t, Proc> out;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const auto& [pid, st] : stats) {
    pid_t p = pid;
    while (p > 1 && p != root) p = parent.contains(p) ? parent[p] : 1;
    if (p != root) continue;
    Proc proc;
    auto open = st.find('('), close = st.rfind(')');
    proc.name = st.substr(open + 1, close - open - 1);
    std::istringstream rest(st.substr(close + 2));
    std::vector<std::string> f;
    for (std::string w; rest >> w;) f.push_back(w);
    // Fields after the name, from state (field 3): utime is 14, stime 15.
    proc.cpu_s = (std::stod(f[11]) + std::stod(f[12])) / tick;
    std::istringstream smaps(slurp(fs::path("/proc") / std::to_string(pid) / "smaps_rollup"));
    for (std::string line; std::getline(smaps, line);) {
      if (line.starts_with("Pss:")) proc.pss_mb = std::stod(line.substr(4)) / 1024.0;
      if (line.starts_with("Pss_Anon:")) proc.anon_mb = std::stod(line.substr(9)) / 1024.0;
    }
    out[pid] = proc;
  }
  return out;
}

std::string kind_of(const std::string& name) {
  if (name.find("WebProcess") != std::string::npos || name.find("WebKitWebProces") != std::string::npos) return "web";
  if (name.find("Network") != std::string::npos) return "net";
  return "program";
}

// Writes a process's PSS summed by mapping (file, or [heap], [anon] and
// the like), largest first, in MB.
void dump_mappings(pid_t pid, const fs::path& file) {
  std::ifstream in(fs::path("/proc") / std::to_string(pid) / "smaps");
  std::map<std::string, double> by, anon;
  std::string current;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
      // address perms offset dev inode [path]
      std::istringstream f(line);
      std::string skip, path;
      for (int i = 0; i < 5; ++i) f >> skip;
      std::getline(f >> std::ws, path);
      current = path.empty() ? "[anon]" : path;
    } else if (line.starts_with("Pss:")) {
      by[current] += std::stod(line.substr(4)) / 1024.0;
    } else if (line.starts_with("Anonymous:")) {
      anon[current] += std::stod(line.substr(10)) / 1024.0;
    }
  }
  std::vector<std::pair<double, std::string>> rows;
  for (const auto& [name, mb] : by) rows.emplace_back(mb, name);
  std::sort(rows.rbegin(), rows.rend());
  std::ofstream out(file);
  for (const auto& [mb, name] : rows)
    if (mb >= 0.05) out << std::fixed << std::setprecision(1) << mb << "\t" << anon[name] << "\t" << name << "\n";
}

// The automation build beside the benchmark, or OVEL_BENCH_PROGRAM (to
// measure a saved earlier build against this one).
fs::path program() {
  if (const char* p = std::getenv("OVEL_BENCH_PROGRAM"); p && *p) return p;
  return ovel::e2e::binary("ovel-automation");
}

enum class Index { empty, corpus, settled };

// One launch of the program on `index` until its first round of passes has
// reached the quest pass (the last but the brief), then a moment for the
// brief: every pass has run once on the index, and is due again only at its
// own interval, as after a session on it.
ovel::Result<void> first_round(const fs::path& index) {
  ovel::e2e::Desktop desktop;
  fs::create_directories(desktop.index_file().parent_path());
  fs::copy_file(index, desktop.index_file());
  {
    ovel::e2e::Child run({program().string(), "--automation"}, desktop.env(), desktop.log("settle"));
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    for (;;) {
      if (std::chrono::steady_clock::now() > deadline) return std::unexpected("no round of passes within 120 s");
      std::this_thread::sleep_for(500ms);
      auto conn = ovel::store::Conn::open_read_only(desktop.index_file().string());
      if (!conn) continue;
      auto at = conn->scalar<std::string>("SELECT value FROM sync_state WHERE key = 'pass.quest.at'");
      if (at && *at) break;
    }
    std::this_thread::sleep_for(3s);
  }
  // The last connection folds the program's log into the file.
  if (auto store = ovel::store::Store::open(desktop.index_file()); !store) return std::unexpected(store.error());
  std::error_code ec;
  fs::copy_file(desktop.index_file(), index, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

// The 100k corpus as a program of this build finds it, made once per run:
// opened by the store (its migration's steps for indexes added since the
// cached corpus was built are done, as the user's index would have them
// after one launch), and, settled, as after a first session on it: the
// once-over work a new index asks of the passes done (the re-sweep of every
// human message, which the age pass does 5,000 rows a round), then one
// launch through a round of passes. Kept beside the cached corpus until the
// benchmark ends.
ovel::Result<fs::path> corpus_as_found(Index kind) {
  static std::map<Index, std::optional<ovel::bench::WorkCopy>> made;
  if (auto it = made.find(kind); it != made.end() && it->second) return it->second->path();
  auto index = ovel::bench::corpus_index(ovel::bench::CorpusOptions{});
  if (!index) return std::unexpected(index.error());
  auto copy = ovel::bench::WorkCopy::of(*index);
  if (!copy) return std::unexpected(copy.error());
  {
    auto store = ovel::store::Store::open(copy->path());
    if (!store) return std::unexpected(store.error());
    while (kind == Index::settled) {
      auto pending = ovel::store::human_sweep_pending(*store);
      if (!pending) return std::unexpected(pending.error());
      if (!*pending) break;
      if (auto n = ovel::store::reclassify_human(*store, 1'000'000); !n) return std::unexpected(n.error());
    }
  }  // the last connection folds the log into the file
  if (kind == Index::settled)
    if (auto s = first_round(copy->path()); !s) return std::unexpected(s.error());
  return made[kind].emplace(std::move(*copy)).path();
}

// Readies a fresh home for a launch: reduced motion asked for or not, the
// corpus index in place, and a launcher that notes when and as which process
// the program starts and sets the page's clock. Returns the launcher.
ovel::Result<fs::path> prepare(const fs::path& home, int hour, int minute, bool reduced, Index index) {
  if (reduced) {
    fs::create_directories(home / ".config/gtk-3.0");
    std::ofstream(home / ".config/gtk-3.0/settings.ini") << "[Settings]\ngtk-enable-animations=false\n";
  }
  if (index != Index::empty) {
    auto found = corpus_as_found(index);
    if (!found) return std::unexpected(found.error());
    const fs::path data = home / ".local/share/app.ovel.desktop";
    fs::create_directories(data);
    fs::copy_file(*found, data / "index.sqlite3");
  }
  const fs::path wrapper = home / "wrap";
  char clock[8];
  std::snprintf(clock, sizeof clock, "%02d:%02d", hour, minute);
  {
    std::ofstream w(wrapper);
    w << "#!/bin/bash\necho \"$EPOCHREALTIME $$\" > '" << (home / "started").string()
      << "'\nexport OVEL_AUTOMATION_CLOCK=" << clock << "\nexec '" << program().string() << "' \"$@\"\n";
  }
  fs::permissions(wrapper, fs::perms::owner_all);
  return wrapper;
}

// When (wall-clock ms) and as which process the launcher started the program.
std::pair<double, pid_t> started(const fs::path& home) {
  std::istringstream in(slurp(home / "started"));
  std::string secs;
  pid_t pid = 0;
  in >> secs >> pid;
  return {secs.empty() ? 0.0 : std::stod(secs) * 1e3, pid};
}

// Exec to the page's first frame on the screen, in a launch of its own
// without WebDriver; nullopt when no frame came within 20 s.
std::optional<double> start_on_screen(int hour, int minute, bool reduced, Index corpus) {
  ovel::e2e::Desktop desktop;
  auto wrapper = prepare(desktop.home(), hour, minute, reduced, corpus);
  if (!wrapper) return std::nullopt;
  MapWatch watch(display_of(desktop));
  ovel::e2e::Child run({wrapper->string(), "--automation"}, desktop.env(), desktop.log("program"));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!watch.painted_at() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  const double exec_ms = started(desktop.home()).first;
  if (auto at = watch.painted_at(); at && exec_ms > 0) return *at - exec_ms;
  return std::nullopt;
}

void window_at_rest(benchmark::State& state, int hour, int minute, bool reduced, Index corpus) {
  for (auto _ : state) {
    if (auto ms = start_on_screen(hour, minute, reduced, corpus)) state.counters["start_ms"] = *ms;
    ovel::e2e::Desktop desktop;
    const fs::path home = desktop.home();
    auto wrapper = prepare(home, hour, minute, reduced, corpus);
    if (!wrapper) {
      state.SkipWithError(wrapper.error().c_str());
      return;
    }
    const std::string display = display_of(desktop);
    MapWatch map(display);
    ovel::e2e::WebDriver driver(desktop);
    auto session = driver.start(*wrapper);
    const auto [exec_ms, pid] = started(home);
    session->wait_until("return performance.getEntriesByType('paint').length > 0", 20s);
    Json paint = session->execute(
        "const p = performance.getEntriesByType('paint');"
        "const f = p.find(e => e.name === 'first-contentful-paint') || p[0];"
        "return f ? performance.timeOrigin + f.startTime : null;");
    Json frame = session->execute(
        "const m = performance.getEntriesByName('first-frame', 'mark')[0];"
        "return m ? performance.timeOrigin + m.startTime : null;");
    // Meteors may cost while they fly: count those of the measured span.
    session->execute(
        "window.__meteors=[];new MutationObserver(r=>r.forEach(x=>x.addedNodes.forEach(()=>"
        "window.__meteors.push(performance.timeOrigin+performance.now())))).observe(document.querySelector('.meteors'),"
        "{childList:true});return true;");
    std::this_thread::sleep_for(10s);
    session->execute("window.__meteors=[];return true;");
    auto before = tree(pid);
    auto t0 = std::chrono::steady_clock::now();
    // The program's CPU time every 200 ms, on the page's wall clock.
    std::vector<std::pair<double, double>> samples;
    auto total_cpu = [&] {
      double sum = 0;
      for (const auto& [p, proc] : tree(pid)) sum += proc.cpu_s;
      return sum;
    };
    while (std::chrono::steady_clock::now() - t0 < 20s) {
      samples.emplace_back(wall_ms(), total_cpu());
      std::this_thread::sleep_for(200ms);
    }
    auto after = tree(pid);
    const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    Json meteors = session->execute("return window.__meteors;");
    if (meteors.is_array()) {
      state.counters["meteors"] = static_cast<double>(meteors.size());
      double rest_cpu = 0, rest_ms = 0;
      for (std::size_t i = 1; i < samples.size(); ++i) {
        const double from = samples[i - 1].first, to = samples[i].first;
        bool flying = false;
        for (const auto& m : meteors)
          if (m.is_number() && from < m.get<double>() + 2000 && to > m.get<double>() - 200) flying = true;
        if (flying) continue;
        rest_cpu += samples[i].second - samples[i - 1].second;
        rest_ms += to - from;
      }
      if (rest_ms > 0) state.counters["cpu_rest_pct"] = 100.0 * rest_cpu / (rest_ms / 1000.0);
    }

    if (const char* dir = std::getenv("OVEL_BENCH_SMAPS"); dir && *dir) {
      char name[32];
      std::snprintf(name, sizeof name, "%02d%02d-%s%s", hour, minute, reduced ? "reduced" : "motion",
                    corpus == Index::empty ? "" : corpus == Index::corpus ? "-corpus" : "-settled");
      fs::create_directories(dir);
      for (const auto& [p, proc] : after) dump_mappings(p, fs::path(dir) / (std::string(name) + "-" + kind_of(proc.name) + ".txt"));
    }
    double cpu = 0;
    std::map<std::string, double> pss, anon, cpu_by;
    for (const auto& [p, proc] : after) {
      const double used = proc.cpu_s - (before.contains(p) ? before[p].cpu_s : 0);
      cpu += used;
      cpu_by[kind_of(proc.name)] += used;
      pss[kind_of(proc.name)] += proc.pss_mb;
      anon[kind_of(proc.name)] += proc.anon_mb;
    }
    for (const auto& [k, used] : cpu_by) state.counters["cpu_" + k + "_pct"] = 100.0 * used / span;
    if (auto m = map.mapped_at()) state.counters["map_ms"] = *m - exec_ms;
    if (paint.is_number()) state.counters["paint_ms"] = paint.get<double>() - exec_ms;
    if (frame.is_number()) state.counters["frame_ms"] = frame.get<double>() - exec_ms;
    state.counters["cpu_pct"] = 100.0 * cpu / span;
    double total = 0;
    for (const auto& [k, mb] : pss) {
      state.counters["pss_" + k + "_MB"] = mb;
      total += mb;
    }
    state.counters["pss_total_MB"] = total;
    for (const auto& [k, mb] : anon) state.counters["anon_" + k + "_MB"] = mb;
    state.SetIterationTime(span);
  }
}

void register_all() {
  struct Hour {
    int h, m;
    const char* name;
  };
  for (Hour at : {Hour{3, 0, "03:00"}, Hour{7, 0, "07:00"}, Hour{12, 0, "12:00"}, Hour{19, 30, "19:30"},
                  Hour{23, 0, "23:00"}})
    for (bool reduced : {false, true}) {
      std::string name = std::string("window_at_rest/") + at.name + (reduced ? "/reduced" : "/motion");
      benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { window_at_rest(s, at.h, at.m, reduced, Index::empty); })
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kSecond);
    }
  for (auto [index, name] : {std::pair{Index::corpus, "corpus"}, std::pair{Index::settled, "corpus/settled"}})
    benchmark::RegisterBenchmark((std::string("window_at_rest/23:00/motion/") + name).c_str(),
                                 [index](benchmark::State& s) { window_at_rest(s, 23, 0, false, index); })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
