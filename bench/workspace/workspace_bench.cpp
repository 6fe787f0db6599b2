// The workspace's two bounded walks over big trees, beside find walking the
// same tree in the same run.
//
//   Readable:      Workspace::readable over a 100k-file tree (10 x 10 x 10
//                  folders of 100 files, and a hidden .git folder of 5k)
//   FindReadable:  `find DIR -maxdepth 5 -not -path '*/.*'` on that tree
//   OutputsList:   outputs::list over 10k files (100 folders of 100) beside a
//                  node_modules folder of 100k files
//   FindOutputs:   the same find on that tree
//
// readable stops at 300 files and outputs::list at 500 items, where find
// walks everything it is allowed to; the figures show what the bounds buy.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "rt/process.h"
#include "support/temp_folder.h"
#include "workspace/outputs.h"
#include "workspace/workspace.h"

namespace ovel {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot make " + p.string());
  (void)!::write(fd, "x", 1);
  ::close(fd);
}

// `folders` folders under `base`, spread over `levels` levels of ten, each
// holding `files` files.
void grow(const fs::path& base, int levels, int folders, int files) {
  for (int f = 0; f < folders; ++f) {
    fs::path dir = base;
    int rest = f;
    for (int l = 0; l < levels; ++l) {
      dir /= fmt::format("d{}", rest % 10);
      rest /= 10;
    }
    fs::create_directories(dir);
    for (int i = 0; i < files; ++i) touch(dir / fmt::format("file{}.md", i));
  }
}

const fs::path& readable_tree() {
  static bench::TempFolder dir("ovel-bench-workspace");
  static const bool made = [] {
    grow(dir.path(), 3, 1000, 100);
    grow(dir.path() / ".git", 2, 50, 100);
    return true;
  }();
  (void)made;
  return dir.path();
}

const fs::path& outputs_tree() {
  static bench::TempFolder dir("ovel-bench-outputs");
  static const bool made = [] {
    grow(dir.path() / "work", 2, 100, 100);
    grow(dir.path() / "node_modules", 3, 1000, 100);
    return true;
  }();
  (void)made;
  return dir.path();
}

void find(benchmark::State& state, const fs::path& tree) {
  rt::Command cmd;
  cmd.argv = {"find", tree.string(), "-maxdepth", "5", "-not", "-path", "*/.*"};
  cmd.in = cmd.out = cmd.err = rt::Stdio::null;
  for (auto _ : state) {
    auto r = rt::run(cmd);
    if (!r || !r->status.success()) state.SkipWithError("find failed");
  }
}

void BM_Readable(benchmark::State& state) {
  auto w = workspace::Workspace::open(readable_tree().string());
  if (!w) return state.SkipWithError(w.error().c_str());
  std::size_t n = 0;
  for (auto _ : state) n = w->readable()->size();
  state.counters["files"] = static_cast<double>(n);
}

void BM_FindReadable(benchmark::State& state) { find(state, readable_tree()); }

void BM_OutputsList(benchmark::State& state) {
  auto w = workspace::Workspace::open(outputs_tree().string());
  if (!w) return state.SkipWithError(w.error().c_str());
  std::size_t n = 0;
  for (auto _ : state) n = workspace::outputs::list(*w).size();
  state.counters["items"] = static_cast<double>(n);
}

void BM_FindOutputs(benchmark::State& state) { find(state, outputs_tree()); }

BENCHMARK(BM_Readable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindReadable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutputsList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindOutputs)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
