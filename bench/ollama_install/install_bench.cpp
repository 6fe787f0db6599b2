// The local model server's one-click install at the size of a real release:
// a generated 1 GiB .tar.gz (bin/ollama and one incompressible 1 GiB blob,
// kept between runs in the temp folder) served over loopback from the file.
//
//   Download   ollama::download: the body streamed to the cache folder
//              through the SHA-256 (MB/s, and the process's peak RSS
//              afterwards, which shows memory staying flat);
//   Place      ollama::place: the digest compared, the archive unpacked into
//              staging and swapped into the data folder (seconds);
//   Curl       `curl -s -o /dev/null` of the same address;
//   Sha256sum  `sha256sum` of the same file;
//   Bsdtar     `bsdtar -xf` of the same file into a fresh folder.
//
// Each runs once per iteration; the peers are whole commands in the same run
// on the same bytes.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include "ollama_install/download.h"
#include "ollama_install/install.h"

namespace ovel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kBlob = 1ull << 30;

fs::path folder() { return fs::temp_directory_path() / "ovel-bench-ollama-install"; }
fs::path archive_path() { return folder() / "ollama-linux-amd64.tgz"; }

// Writes the archive once (gzip at its fastest level over random bytes).
void make_archive() {
  if (fs::exists(archive_path())) return;
  fs::create_directories(folder());
  const fs::path partial = folder() / "partial.tgz";
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_filter_option(a, "gzip", "compression-level", "1");
  archive_write_set_format_pax_restricted(a);
  if (archive_write_open_filename(a, partial.c_str()) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
  auto entry_of = [&](const char* name, std::uint64_t size, int perm) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name);
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, perm);
    archive_entry_set_size(e, static_cast<la_int64_t>(size));
    archive_write_header(a, e);
    archive_entry_free(e);
  };
  const std::string program = "#!/bin/sh\n";
  entry_of("bin/ollama", program.size(), 0755);
  archive_write_data(a, program.data(), program.size());
  entry_of("lib/ollama/blob.bin", kBlob, 0644);
  std::mt19937_64 random(42);
  std::vector<std::uint64_t> chunk(1 << 17);  // 1 MiB
  for (std::uint64_t written = 0; written < kBlob; written += chunk.size() * 8) {
    for (auto& w : chunk) w = random();
    archive_write_data(a, chunk.data(), chunk.size() * 8);
  }
  archive_write_close(a);
  archive_write_free(a);
  fs::rename(partial, archive_path());
}

// The archive served from its file, a piece at a time.
struct Server {
  httplib::Server http;
  std::thread thread;
  int port = 0;
  Server() {
    http.Get("/ollama-linux-amd64.tgz", [](const httplib::Request&, httplib::Response& res) {
      const auto size = fs::file_size(archive_path());
      auto in = std::make_shared<std::ifstream>(archive_path(), std::ios::binary);
      res.set_content_provider(size, "application/gzip",
                               [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 std::vector<char> buf(std::min<std::size_t>(length, 1 << 20));
                                 in->seekg(static_cast<std::streamoff>(offset));
                                 in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
                                 sink.write(buf.data(), static_cast<std::size_t>(in->gcount()));
                                 return true;
                               });
    });
    port = http.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Server() {
    http.stop();
    thread.join();
  }
  std::string url() const { return fmt::format("http://127.0.0.1:{}/ollama-linux-amd64.tgz", port); }
};

struct World {
  Server server;
  std::string digest;
  World() {
    make_archive();
    // Read by the system's tool, so that the bytes never sit in this
    // process's memory (its peak is one of the figures).
    FILE* p = popen(("sha256sum " + archive_path().string()).c_str(), "r");
    char hex[65] = {};
    if (!p || std::fread(hex, 1, 64, p) != 64) throw std::runtime_error("sha256sum failed");
    pclose(p);
    digest.assign(hex, 64);
  }
};
World& world() {
  static World w;
  return w;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }
double archive_mb() { return static_cast<double>(fs::file_size(archive_path())) / 1e6; }

void BM_Download(benchmark::State& state) {
  World& w = world();
  ollama::Source source{w.server.url(), w.digest};
  ollama::ScopedSource scoped(source);
  const fs::path cache = folder() / "cache";
  fs::create_directories(cache);
  for (auto _ : state) {
    const auto t = Clock::now();
    auto got = ollama::download(source, cache, {});
    const double s = seconds_since(t);
    if (!got) return state.SkipWithError(got.error().c_str());
    if (got->sha256 != w.digest) return state.SkipWithError("digest differs");
    state.counters["MB_per_s"] = archive_mb() / s;
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    state.counters["peak_rss_MB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
  }
  fs::remove_all(cache);
}

void BM_Place(benchmark::State& state) {
  World& w = world();
  ollama::Source source{w.server.url(), w.digest};
  const fs::path data = folder() / "data";
  for (auto _ : state) {
    fs::remove_all(data);
    const auto t = Clock::now();
    auto placed = ollama::place(ollama::Downloaded{archive_path(), w.digest}, source, data);
    state.counters["seconds"] = seconds_since(t);
    if (!placed) return state.SkipWithError(placed.error().c_str());
  }
  fs::remove_all(data);
}

void command(benchmark::State& state, const std::string& line) {
  for (auto _ : state) {
    const auto t = Clock::now();
    const int rc = std::system(line.c_str());
    state.counters["seconds"] = seconds_since(t);
    if (rc != 0) return state.SkipWithError(("failed: " + line).c_str());
  }
}

void BM_Curl(benchmark::State& state) { command(state, "curl -s -o /dev/null " + world().server.url()); }
void BM_Sha256sum(benchmark::State& state) {
  command(state, "sha256sum " + archive_path().string() + " > /dev/null");
}
void BM_Bsdtar(benchmark::State& state) {
  const fs::path out = folder() / "bsdtar";
  fs::remove_all(out);
  fs::create_directories(out);
  command(state, fmt::format("bsdtar -xf {} -C {}", archive_path().string(), out.string()));
  fs::remove_all(out);
}

BENCHMARK(BM_Download)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Curl)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Sha256sum)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Place)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Bsdtar)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
