// The fake local model server: its built-in answers, scripted routes kept
// until it listens, and the program form's fixture.
#include "support/fake_ollama.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace ovel::testkit {
namespace {

namespace fs = std::filesystem;
using text::Json;

// A fixed time keeps replies the same from run to run.
constexpr std::string_view kCreatedAt = "2026-01-01T00:00:00.000000Z";
constexpr std::string_view kLayer = "sha256:6a0746a1ec1aef3e7ec53868f220ff6e389f6f8ef87a01d77c96807de94ca2aa";

// The newline ends one record of a streamed body; is_success_line() splits on it.
std::string line(const Json& j) { return text::dump_json(j) + "\n"; }

void json_reply(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(text::dump_json(body), "application/json; charset=utf-8");
}

// Words, as a stand-in for the server's token counts.
std::uint64_t words(std::string_view s) {
  // Counts each step from space into a word, so runs of spaces and spaces at the ends add nothing:
  // " two  words " gives 2.
  std::uint64_t n = 0;
  bool in_word = false;
  for (char c : s) {
    const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (!space && !in_word) ++n;
    in_word = !space;
  }
  return n;
}

// Installed and loaded models are listed in this one shape, each name under both "name" and
// "model".
Json model_list(const std::vector<std::string>& names) {
  Json models = Json::array();
  for (const std::string& n : names) models.push_back({{"name", n}, {"model", n}});
  return Json{{"models", models}};
}

// The body's "model" when the body is a JSON object with a string there.
std::optional<std::string> requested_model(const httplib::Request& req, Json* body = nullptr) {
  auto parsed = text::parse_json(req.body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto it = parsed->find("model");
  if (it == parsed->end() || !it->is_string()) return std::nullopt;
  // The name is copied out before the body is moved, since the iterator points into the parsed
  // object. The caller's body is set only when a model was found.
  std::string model = it->get<std::string>();
  if (body) *body = std::move(*parsed);
  return model;
}

// Each line of the bytes is parsed alone, and lines that are not JSON objects are passed over. A
// last line needs no newline. The provider hands over one piece at a time, so a success record
// split between two pieces does not count.
bool is_success_line(std::string_view bytes) {
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    auto j = text::parse_json(bytes.substr(start, end - start));
    if (j && j->is_object() && j->value("status", std::string()) == "success") return true;
    start = end + 1;
  }
  return false;
}

// The lines of a file that a process appends to, less a last line still
// being written (no "\n" yet). None when there is no file.
std::vector<std::string> whole_lines(const fs::path& path) {
  // A file that cannot be opened leaves the text empty, and so yields no lines. With "12 5\n34" in
  // the file only "12 5" is returned; the 34 is picked up by a later call once its newline is
  // there.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    out.push_back(text.substr(start, nl - start));
  }
  return out;
}

}  // namespace

std::string pull_status(std::string_view status) { return line(Json{{"status", status}}); }

std::string pull_progress(std::string_view digest, std::uint64_t total, std::uint64_t completed) {
  // The status shows the first 19 characters: "sha256:" is 7 and 12 hex digits follow. A shorter
  // digest is shown whole, and the "digest" member carries it uncut.
  return line(Json{{"status", fmt::format("pulling {}", digest.substr(0, 19))},
                   {"digest", digest},
                   {"total", total},
                   {"completed", completed}});
}

std::string pull_error(std::string_view message) { return line(Json{{"error", message}}); }

// What the built-in routes answer from, held by shared_ptr in the fake and in each handler. Its
// mutex is separate from the fake's mu_, which guards http_ and scripts_. installed() and add() do
// not lock, so their callers hold mu.
struct FakeOllama::State {
  mutable std::mutex mu;
  std::vector<std::string> models;
  std::vector<std::string> loaded;
  std::string version;
  std::string answer;
  std::vector<Piece> pull_pieces;
  StreamEnd pull_end = StreamEnd::finish;

  bool installed(const std::string& m) const { return std::ranges::find(models, m) != models.end(); }
  // Keeps the list free of duplicates and in the order the names first came.
  void add(std::vector<std::string>& list, const std::string& m) {
    if (std::ranges::find(list, m) == list.end()) list.push_back(m);
  }
};

FakeOllama::FakeOllama() : FakeOllama(Options{}) {}

FakeOllama::FakeOllama(Options options) : state_(std::make_shared<State>()) {
  state_->models = std::move(options.models);
  state_->loaded = std::move(options.loaded);
  state_->version = std::move(options.version);
  state_->answer = std::move(options.answer);
  // The built-in pull reports one layer of 1000 bytes at 400 and then at 1000, and ends with the
  // success line that makes the route install the model.
  state_->pull_pieces = {{Millis{0}, pull_status("pulling manifest")},
                         {Millis{0}, pull_progress(kLayer, 1000, 400)},
                         {Millis{0}, pull_progress(kLayer, 1000, 1000)},
                         {Millis{0}, pull_status("verifying sha256 digest")},
                         {Millis{0}, pull_status("writing manifest")},
                         {Millis{0}, pull_status("success")}};

  // Without until_opened the gate starts open, and the waiter passes it at once.
  opened_.store(!options.until_opened);
  const bool waits = options.listen_when || options.listen_after > Millis{0} || options.until_opened;
  if (!waits) {
    // With nothing to wait for, the server is up before the constructor returns, and a port that
    // cannot be bound is reported to the caller as an exception.
    http_ = std::make_unique<HttpFake>(options.port, [this](HttpFake& http) { install_defaults(http); });
    port_ = http_->port();
    return;
  }
  // The port is settled before anything listens on it, so base_url() can be handed out while
  // connections are still refused.
  port_ = options.port != 0 ? options.port : free_loopback_port();
  // The conditions are met in turn: open(), then the marker file, then the delay. The marker and
  // delay are copied because options ends with the constructor. Each wait sleeps in short steps,
  // so the destructor is not held up by a long one.
  waiter_ = std::thread([this, marker = options.listen_when, after = options.listen_after] {
    while (!stopping_.load() && !opened_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (marker) {
      while (!stopping_.load()) {
        std::error_code ec;
        // The error_code form does not throw; a failed lookup counts as not there yet and is tried
        // again.
        if (fs::exists(*marker, ec)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    // The delay starts once the earlier waits are over: a marker seen at 300 ms with a delay of
    // 200 ms means listening at about 500 ms.
    const auto until = std::chrono::steady_clock::now() + after;
    while (!stopping_.load() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (stopping_.load()) return;
    // An exception that left the thread's function would end the whole test process.
    try {
      listen();
    } catch (const std::exception& e) {
      // The port was taken meanwhile: the fake stays closed, and says why.
      fmt::print(stderr, "the fake model server cannot listen: {}\n", e.what());
    }
  });
}

FakeOllama::~FakeOllama() {
  // The waiter is stopped and joined first; otherwise listen() could put a new server into http_
  // after it was taken out below.
  stopping_.store(true);
  if (waiter_.joinable()) waiter_.join();
  std::unique_ptr<HttpFake> http;
  {
    std::lock_guard lock(mu_);
    // Taken out under the lock but destroyed after it. A handler or observer still running may
    // call a method that needs mu_, and ending the server's threads while holding it could then
    // wait for ever.
    http = std::move(http_);
  }
  // The fake's threads end before the state their handlers share goes.
  http.reset();
}

// Only lets the waiter go on; the server may not be up when this returns, so a test follows it
// with wait_listening().
void FakeOllama::open() { opened_.store(true); }

void FakeOllama::listen() {
  // Held while the server is built and its routes installed, so a concurrent script() either is in
  // scripts_ already or finds the finished server.
  std::lock_guard lock(mu_);
  http_ = std::make_unique<HttpFake>(port_, [this](HttpFake& http) {
    // Defaults go in first and scripts after them, oldest first, the same order as on a server
    // that listened from the start. The callback uses the reference it is handed because http_ is
    // not assigned until the constructor returns.
    install_defaults(http);
    for (const auto& install : scripts_) install(http);
  });
}

std::string FakeOllama::base_url() const { return fmt::format("http://127.0.0.1:{}", port_); }

bool FakeOllama::listening() const {
  std::lock_guard lock(mu_);
  return http_ != nullptr;
}

bool FakeOllama::wait_listening(Millis limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  // Checks before looking at the clock, so a limit of zero still gives one honest answer. The lock
  // is released between checks, which listen() needs to get through.
  while (!listening()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Handlers share ownership of the state, and take the server as a plain pointer because it owns
// them and outlives them.
void FakeOllama::install_defaults(HttpFake& http) {
  std::shared_ptr<State> st = state_;
  HttpFake* fake = &http;

  http.route("GET", "/api/version", [st](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(st->mu);
    json_reply(res, 200, Json{{"version", st->version}});
  });
  http.route("GET", "/api/tags", [st](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(st->mu);
    json_reply(res, 200, model_list(st->models));
  });
  http.route("GET", "/api/ps", [st](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(st->mu);
    json_reply(res, 200, model_list(st->loaded));
  });

  http.route("POST", "/api/chat", [st](const httplib::Request& req, httplib::Response& res) {
    Json body;
    auto model = requested_model(req, &body);
    if (!model) return json_reply(res, 400, Json{{"error", "invalid request: a JSON object with a model"}});
    std::lock_guard lock(st->mu);
    if (!st->installed(*model)) {
      return json_reply(res, 404, Json{{"error", fmt::format("model \"{}\" not found, try pulling it first", *model)}});
    }
    // A chat loads its model, so /api/ps lists it from then on.
    st->add(st->loaded, *model);
    std::uint64_t read = 0;
    if (auto m = body.find("messages"); m != body.end() && m->is_array()) {
      for (const Json& msg : *m) {
        // Messages whose content is missing or not a string add nothing to the count. "hello
        // there" and "hi" together give a prompt_eval_count of 3.
        if (msg.is_object() && msg.contains("content") && msg["content"].is_string()) {
          read += words(msg["content"].get<std::string>());
        }
      }
    }
    json_reply(res, 200,
               Json{{"model", *model},
                    {"created_at", kCreatedAt},
                    {"message", {{"role", "assistant"}, {"content", st->answer}}},
                    {"done_reason", "stop"},
                    {"done", true},
                    {"prompt_eval_count", read},
                    {"eval_count", words(st->answer)}});
  });

  http.route("POST", "/api/generate", [st](const httplib::Request& req, httplib::Response& res) {
    Json body;
    auto model = requested_model(req, &body);
    if (!model) return json_reply(res, 400, Json{{"error", "invalid request: a JSON object with a model"}});
    std::lock_guard lock(st->mu);
    auto keep = body.find("keep_alive");
    // Just the number 0 or the string "0" unloads; a missing keep_alive or one such as "5m" leaves
    // the list alone. This route does not check that the model is installed and does not add it to
    // the loaded ones.
    const bool unload = keep != body.end() && ((keep->is_number() && keep->get<double>() == 0) ||
                                               (keep->is_string() && keep->get<std::string>() == "0"));
    if (unload) std::erase(st->loaded, *model);
    json_reply(res, 200,
               Json{{"model", *model},
                    {"created_at", kCreatedAt},
                    {"response", ""},
                    {"done", true},
                    {"done_reason", unload ? "unload" : "stop"}});
  });

  http.route("POST", "/api/pull", [st, fake](const httplib::Request& req, httplib::Response& res) {
    auto model = requested_model(req);
    if (!model) return json_reply(res, 400, Json{{"error", "invalid request: a JSON object with a model"}});
    std::vector<Piece> pieces;
    StreamEnd end;
    {
      // The pieces are copied, so pull_script() during a pull affects only later pulls, and the
      // lock is not held through the pauses of the stream.
      std::lock_guard lock(st->mu);
      pieces = st->pull_pieces;
      end = st->pull_end;
    }
    // The position and the success flag live on the heap because the provider runs after this
    // handler returns, and copies of it must share one progress.
    auto shared = std::make_shared<const std::vector<Piece>>(std::move(pieces));
    auto next = std::make_shared<std::size_t>(0);
    auto succeeded = std::make_shared<bool>(false);
    res.status = 200;
    res.set_chunked_content_provider(
        "application/x-ndjson",
        [st, fake, shared, next, succeeded, end, model = *model](std::size_t, httplib::DataSink& sink) {
          // httplib calls the provider again and again; each call sends at most one piece, and
          // returning false breaks the connection off.
          if (*next < shared->size()) {
            const Piece& piece = (*shared)[(*next)++];
            if (!fake->pause(piece.delay)) return false;
            // A piece without bytes is a pure delay; nothing is written and the next call goes on.
            if (piece.bytes.empty()) return true;
            if (is_success_line(piece.bytes)) *succeeded = true;
            return sink.write(piece.bytes.data(), piece.bytes.size());
          }
          // A stall keeps the connection open for up to a day without data. When the pause ends it
          // falls to the next line, which breaks the stream off unfinished.
          if (end == StreamEnd::stall) fake->pause(Millis{24L * 3600 * 1000});
          if (end != StreamEnd::finish) return false;
          // The model is installed only if a success line was sent and the stream ends properly.
          // It is added before done(), so a client that sees the end already finds it under
          // /api/tags.
          if (*succeeded) {
            std::lock_guard lock(st->mu);
            st->add(st->models, model);
          }
          sink.done();
          return true;
        });
  });
}

// Installs at once on a running server and otherwise leaves it to listen(). The function runs with
// mu_ held, so it must work on the HttpFake it gets and not call back into methods here that lock.
void FakeOllama::script(std::function<void(HttpFake&)> install) {
  std::lock_guard lock(mu_);
  if (http_) install(*http_);
  scripts_.push_back(std::move(install));
}

void FakeOllama::set_models(std::vector<std::string> models) {
  std::lock_guard lock(state_->mu);
  state_->models = std::move(models);
}

std::vector<std::string> FakeOllama::models() const {
  std::lock_guard lock(state_->mu);
  return state_->models;
}

// Independent of the installed models: a name can be listed as loaded without being installed.
void FakeOllama::set_loaded(std::vector<std::string> models) {
  std::lock_guard lock(state_->mu);
  state_->loaded = std::move(models);
}

std::vector<std::string> FakeOllama::loaded() const {
  std::lock_guard lock(state_->mu);
  return state_->loaded;
}

void FakeOllama::set_answer(std::string answer) {
  std::lock_guard lock(state_->mu);
  state_->answer = std::move(answer);
}

void FakeOllama::pull_script(std::vector<Piece> pieces, StreamEnd end) {
  std::lock_guard lock(state_->mu);
  state_->pull_pieces = std::move(pieces);
  state_->pull_end = end;
}

void FakeOllama::reply(const std::string& method, const std::string& path, CannedReply reply, Millis delay) {
  if (delay == Millis{0}) {
    // Captures by copy, since the function may run much later, when listen() opens the server and
    // the arguments are gone.
    script([=](HttpFake& h) { h.reply(method, path, reply); });
    return;
  }
  script([=](HttpFake& h) {
    HttpFake* fake = &h;
    h.route(method, path, [fake, reply, delay](const httplib::Request&, httplib::Response& res) {
      // When the pause is cut short the handler returns without filling in the scripted reply.
      if (!fake->pause(delay)) return;
      res.status = reply.status;
      for (const auto& [name, value] : reply.headers) res.set_header(name, value);
      res.set_content(reply.body, reply.content_type);
    });
  });
}

void FakeOllama::stream(const std::string& method, const std::string& path, std::vector<Piece> pieces,
                        StreamEnd end, int status, std::string content_type) {
  script([=](HttpFake& h) { h.stream(method, path, pieces, end, status, content_type); });
}

void FakeOllama::hang(const std::string& method, const std::string& path) {
  script([=](HttpFake& h) { h.hang(method, path); });
}

void FakeOllama::short_body(const std::string& method, const std::string& path, std::size_t declared_length,
                            std::string body, int status) {
  script([=](HttpFake& h) { h.short_body(method, path, declared_length, body, status); });
}

void FakeOllama::observe(std::function<void(const RecordedRequest&)> observer) {
  script([observer = std::move(observer)](HttpFake& h) { h.observe(observer); });
}

std::vector<RecordedRequest> FakeOllama::requests() const {
  std::lock_guard lock(mu_);
  // Before the server listens there is nothing to ask, which reads as no requests rather than as
  // an error.
  return http_ ? http_->requests() : std::vector<RecordedRequest>{};
}

std::vector<RecordedRequest> FakeOllama::requests_to(const std::string& method, const std::string& path) const {
  std::vector<RecordedRequest> out;
  // requests() returns its own vector, so matches can be moved out without touching the server's
  // record. The path must match exactly.
  for (auto& r : requests()) {
    if (r.method == method && r.path == path) out.push_back(std::move(r));
  }
  return out;
}

std::size_t FakeOllama::connections() const {
  std::lock_guard lock(mu_);
  return http_ ? http_->connections().size() : 0;
}

// The reference outlives the lock; it stays good until the destructor, as http_ is set once and
// not replaced.
HttpFake& FakeOllama::http() {
  std::lock_guard lock(mu_);
  if (!http_) throw std::logic_error("the fake model server is not listening yet");
  return *http_;
}

// ---- the program form ------------------------------------------------------

FakeOllamaProgram::FakeOllamaProgram(TempHome& home, Json scenario)
    : dir_(home.root() / "fake-ollama"), program_(home.bin() / "ollama"), port_(free_loopback_port()) {
  // The directory must exist before set_scenario() writes into it. The symlink puts the fake in
  // the home's bin directory under the name "ollama"; creating it throws if that name is taken, so
  // a home has room for one.
  fs::create_directories(dir_);
  fs::create_symlink(built(), program_);
  home.set_env("OVEL_FAKE_OLLAMA_SCENARIO", (dir_ / "scenario.json").string());
  home.set_env("OLLAMA_HOST", fmt::format("127.0.0.1:{}", port_));
  set_scenario(std::move(scenario));
}

namespace {

// The fields of /proc/<pid>/stat from the third (state) on; none when there
// is no such process. The command's name stands in parentheses and may hold
// spaces and parentheses itself: the fields go on after the last ')'.
std::optional<std::vector<std::string>> stat_fields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An unreadable or vanished file gives an empty string, which has no ')' and ends here.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream in_fields(stat.substr(close + 1));
  std::vector<std::string> fields;
  for (std::string field; in_fields >> field;) fields.push_back(std::move(field));
  if (fields.empty()) return std::nullopt;
  return fields;
}

}  // namespace

std::optional<std::uint64_t> process_start(pid_t pid) {
  const auto fields = stat_fields(pid);
  if (!fields || fields->size() < 20) return std::nullopt;  // field 22 (starttime) is the 20th from 3
  try {
    // Field n stands at index n - 3, so 22 is at 19. Together with the pid this tells a process
    // from a later one that was given the same number.
    return std::stoull((*fields)[19]);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<char> process_state(pid_t pid) {
  const auto fields = stat_fields(pid);
  if (!fields) return std::nullopt;
  // The state is a single letter, such as 'S' for sleeping or 'Z' for a process that ended but was
  // not reaped. Extraction with >> yields no empty field, so there is a first character.
  return fields->front().front();
}

FakeOllamaProgram::~FakeOllamaProgram() {
  // Each line is "<pid> <start time>". A process the program under test
  // already stopped and reaped has left its pid free for any other process
  // on the machine (another test's X server, say), so only a pid that still
  // has the start time it wrote is signalled.
  for (const std::string& l : whole_lines(dir_ / "starts")) {
    std::istringstream in(l);
    pid_t pid = 0;
    std::uint64_t start = 0;
    // A line that does not parse is skipped, and so is a pid of 0 or below: kill() would take that
    // as a whole process group or more.
    if (!(in >> pid >> start) || pid <= 0) continue;
    // A pid with no process gives nullopt, which never equals a start time, so no signal is sent.
    if (process_start(pid) == start) ::kill(pid, SIGTERM);
  }
}

fs::path FakeOllamaProgram::built() { return OVEL_FAKE_OLLAMA; }

std::string FakeOllamaProgram::base_url() const { return fmt::format("http://127.0.0.1:{}", port_); }

// Anything but an object is refused before the file is touched. The "starts" and "log" paths are
// set over whatever the caller gave, since the readers below look only there.
void FakeOllamaProgram::set_scenario(Json scenario) {
  if (!scenario.is_object()) throw std::invalid_argument("the scenario is a JSON object");
  scenario["starts"] = (dir_ / "starts").string();
  scenario["log"] = (dir_ / "requests").string();
  // Written whole and renamed, so that a process starting meanwhile reads
  // the old scenario or the new one.
  write_file(dir_ / "scenario.json.tmp", text::dump_json(scenario));
  // The temporary file is in the same directory because a rename cannot cross file systems.
  fs::rename(dir_ / "scenario.json.tmp", dir_ / "scenario.json");
}

std::vector<pid_t> FakeOllamaProgram::started() const {
  std::vector<pid_t> out;
  for (const std::string& l : whole_lines(dir_ / "starts")) {
    // std::stol stops at the space before the start time: "4711 98765" gives 4711. Processes that
    // have ended since are still listed.
    if (!l.empty()) out.push_back(static_cast<pid_t>(std::stol(l)));
  }
  return out;
}

// n counts from the beginning, not from this call: to wait for a restart after one start, pass 2.
bool FakeOllamaProgram::wait_started(std::size_t n, Millis limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (started().size() < n) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// One JSON value a line; lines that do not parse are dropped, and with no log yet the result is
// empty.
std::vector<Json> FakeOllamaProgram::requests() const {
  std::vector<Json> out;
  for (const std::string& l : whole_lines(dir_ / "requests")) {
    if (auto j = text::parse_json(l)) out.push_back(std::move(*j));
  }
  return out;
}

}  // namespace ovel::testkit
