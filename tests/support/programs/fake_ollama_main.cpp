// ollama: the test kit's fake local model server as a program, so that
// finding, starting and waking the server are tested with a real process.
//
//   ollama serve
//
// Listens at OLLAMA_HOST ("127.0.0.1:P", "localhost:P" or "http://…"; only
// this machine's loopback, port 11434 when none is named) once the
// scenario's "listen_when" file exists and "listen_after_ms" has passed. The
// scenario is the JSON file named by OVEL_FAKE_OLLAMA_SCENARIO (none: the
// built-in answers); its keys are listed with testkit::FakeOllamaProgram.
// Serves until SIGTERM or SIGINT, until the process that started it is gone,
// or until "lifetime_ms" (600000 by default) has passed, so that a test that
// dies leaves no server behind.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "support/fake_ollama.h"
#include "support/temp_home.h"
#include "text/json.h"

namespace {

using ovel::text::Json;
using ovel::testkit::Millis;

int usage(std::string_view why) {
  std::cerr << "ollama (fake): " << why << "\nusage: ollama serve\n";
  return 2;
}

// OLLAMA_HOST's port on this machine; none for a host elsewhere or text that
// does not read.
std::optional<int> loopback_port(std::string_view host) {
  if (auto scheme = host.find("://"); scheme != std::string_view::npos) host.remove_prefix(scheme + 3);
  while (host.ends_with('/')) host.remove_suffix(1);
  std::string_view name = host;
  int port = 11434;
  if (auto colon = host.rfind(':'); colon != std::string_view::npos && !host.ends_with(']')) {
    name = host.substr(0, colon);
    const std::string digits(host.substr(colon + 1));
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 5) {
      return std::nullopt;
    }
    port = std::stoi(digits);
  }
  if (name != "" && name != "127.0.0.1" && name != "localhost" && name != "0.0.0.0") return std::nullopt;
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

std::vector<std::string> names(const Json& scenario, const char* key) {
  std::vector<std::string> out;
  if (auto it = scenario.find(key); it != scenario.end() && it->is_array()) {
    for (const Json& n : *it) {
      if (n.is_string()) out.push_back(n.get<std::string>());
    }
  }
  return out;
}

Millis millis(const Json& j, const char* key, Millis fallback = Millis{0}) {
  auto it = j.find(key);
  return it != j.end() && it->is_number_unsigned() ? Millis{it->get<std::int64_t>()} : fallback;
}

ovel::testkit::StreamEnd stream_end(const Json& j) {
  const std::string end = j.value("end", std::string("finish"));
  if (end == "cut") return ovel::testkit::StreamEnd::cut;
  if (end == "stall") return ovel::testkit::StreamEnd::stall;
  return ovel::testkit::StreamEnd::finish;
}

std::vector<ovel::testkit::Piece> pieces(const Json& j) {
  std::vector<ovel::testkit::Piece> out;
  if (auto it = j.find("pieces"); it != j.end() && it->is_array()) {
    for (const Json& p : *it) {
      if (p.is_object()) out.push_back({millis(p, "delay_ms"), p.value("bytes", std::string())});
    }
  }
  return out;
}

// The scenario's routes; the reason when one does not read.
std::optional<std::string> install_routes(ovel::testkit::FakeOllama& fake, const Json& scenario) {
  if (auto pull = scenario.find("pull"); pull != scenario.end() && pull->is_object()) {
    fake.pull_script(pieces(*pull), stream_end(*pull));
  }
  auto routes = scenario.find("routes");
  if (routes == scenario.end()) return std::nullopt;
  if (!routes->is_array()) return "routes is not a JSON array";
  for (const Json& r : *routes) {
    if (!r.is_object() || !r.value("method", Json()).is_string() || !r.value("path", Json()).is_string()) {
      return "every route needs a method and a path";
    }
    const std::string method = r["method"].get<std::string>();
    const std::string path = r["path"].get<std::string>();
    const int status = r.value("status", 200);
    const std::string content_type = r.value("content_type", std::string("application/json"));
    if (r.value("hang", false)) {
      fake.hang(method, path);
    } else if (r.contains("pieces")) {
      fake.stream(method, path, pieces(r), stream_end(r), status, content_type);
    } else {
      fake.reply(method, path, {.status = status, .body = r.value("body", std::string()), .content_type = content_type},
                 millis(r, "delay_ms"));
    }
  }
  return std::nullopt;
}

// Appends one line with a single write, so that a reader never sees half of it.
void append_line(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string l = text + "\n";
  [[maybe_unused]] auto n = ::write(fd, l.data(), l.size());
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::string_view(argv[1]) != "serve") return usage("only `serve` is known here");
  const pid_t parent = ::getppid();

  // Waited for below; blocked before any thread starts, so that every
  // thread inherits the mask and the signal reaches sigtimedwait.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  Json scenario = Json::object();
  if (const char* file = std::getenv("OVEL_FAKE_OLLAMA_SCENARIO")) {
    std::string text;
    try {
      text = ovel::testkit::read_file(file);
    } catch (const std::exception&) {
      return usage(fmt::format("cannot read {}", file));
    }
    auto parsed = ovel::text::parse_json(text);
    if (!parsed || !parsed->is_object()) return usage(fmt::format("{} is not a JSON object", file));
    scenario = std::move(*parsed);
  }
  if (auto starts = scenario.find("starts"); starts != scenario.end() && starts->is_string()) {
    const pid_t self = ::getpid();
    append_line(starts->get<std::string>(),
                fmt::format("{} {}", self, ovel::testkit::process_start(self).value_or(0)));
  }
  const char* host = std::getenv("OLLAMA_HOST");
  const auto port = loopback_port(host ? host : "");
  if (!port) return usage(fmt::format("OLLAMA_HOST {} is not a port on this machine's loopback", host ? host : ""));

  ovel::testkit::FakeOllama::Options options;
  options.models = names(scenario, "models");
  options.loaded = names(scenario, "loaded");
  options.version = scenario.value("version", options.version);
  options.answer = scenario.value("answer", options.answer);
  options.port = *port;
  if (auto marker = scenario.find("listen_when"); marker != scenario.end() && marker->is_string()) {
    options.listen_when = marker->get<std::string>();
  }
  options.listen_after = millis(scenario, "listen_after_ms");
  // The scenario's routes and the request log are in place before the port opens.
  options.until_opened = true;
  const Millis lifetime = millis(scenario, "lifetime_ms", Millis{600000});

  try {
    ovel::testkit::FakeOllama fake(options);
    if (auto why = install_routes(fake, scenario)) return usage(*why);
    std::string log_path;
    if (auto log = scenario.find("log"); log != scenario.end() && log->is_string()) log_path = log->get<std::string>();
    if (!log_path.empty()) {
      fake.observe([log_path](const ovel::testkit::RecordedRequest& r) {
        Json headers = Json::array();
        for (const auto& [name, value] : r.headers) headers.push_back({name, value});
        append_line(log_path, ovel::text::dump_json(
                                  Json{{"method", r.method}, {"target", r.target}, {"headers", headers}, {"body", r.body}}));
      });
    }
    fake.open();
    const auto until = std::chrono::steady_clock::now() + lifetime;
    const timespec tick{0, 100'000'000};
    while (std::chrono::steady_clock::now() < until && ::getppid() == parent) {
      if (sigtimedwait(&stop, nullptr, &tick) > 0) break;
    }
  } catch (const std::exception& e) {
    std::cerr << "ollama (fake): " << e.what() << '\n';
    return 1;
  }
  return 0;
}
