// The local model the background passes read mail with: which of the local
// server's models are fit for it, which one to use, and fetching one over
// the server's pull interface when none is installed, the download's
// progress shown through the shared record of local-model work
// (ollama/shared.h).
//
// Before each run a pass asks for its model and declines the run with the
// sentence when there is none:
//
//   auto lm = localmodel::for_passes(stop);
//   if (!lm) return scheduler::declined(lm.error());
//   model::execute({.prompt = p, .model = lm->model}, model::Route::local, lm->base, nullptr, stop);
//
// A missing mail model is fetched by a bootstrap running on a thread of its
// own; one bootstrap works at a time (PULLING), so any number of callers who
// find no model start one download between them. Model names compare
// exactly, letter case and tag included.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/client.h"
#include "text/result.h"

namespace ovel::localmodel {

// The mail models, in order of preference.
inline constexpr std::string_view kMailModels[] = {"llama3.1:8b", "llama3.1:latest", "llama3:8b", "gemma3:4b",
                                                   "gemma3:latest"};
// The model fetched when none is installed; it counts as present under
// either of its two names (the other mail models do not stop its download).
inline constexpr std::string_view kFetched = "gemma3:4b";
inline constexpr std::string_view kFetchedLatest = "gemma3:latest";

// Set while a bootstrap works.
extern std::atomic<bool> PULLING;

// Whether `name` is one of the five mail models.
bool is_mail_model(std::string_view name);

// The first mail model, in the order of preference, that is among
// `installed` (whose order plays no part); none when no mail model is.
std::optional<std::string> pick(std::span<const std::string> installed);

// The installed model names in the server's order (GET {base}/api/tags,
// through the logged send, 5 s for the whole request), or: "Ollama is not
// running at {base}" (no answer), "Ollama returned {status} from /api/tags",
// "unexpected /api/tags response: {why}", or the list past its cap
// (tags_unread).
[[nodiscard]] Result<std::vector<std::string>> installed(std::string_view base, std::stop_token stop = {});
// The names of a /api/tags answer's body, or "unexpected /api/tags response:
// {why}".
[[nodiscard]] Result<std::vector<std::string>> read_installed(std::string_view body);
// Why a /api/tags answer's body, read under net::kMaxListBody, could not be
// had: "Ollama's model list went past 4 MiB without ending, so Ovel stopped
// reading it." past the cap, else "unexpected /api/tags response: {why}".
std::string tags_unread(const net::Error& e);

// The model to use: after ollama::ensure_running and installed() (whose
// failures it answers), `preferred` when it is installed (mail model or
// not), else pick(). With no mail model installed it starts a bootstrap and
// fails with "no local model for reading mail yet; downloading gemma3:4b
// (...)". Stores nothing.
[[nodiscard]] Result<std::string> resolve(std::string_view base, std::optional<std::string_view> preferred = {},
                                          std::stop_token stop = {});

// The local-model step of the passes that read mail: the server's address
// (ollama_base()) and resolve() there with no preferred model. The failure
// is resolve()'s sentence unchanged.
struct PassModel {
  std::string base;
  std::string model;
};
[[nodiscard]] Result<PassModel> for_passes(std::stop_token stop = {});

// Starts bootstrap(base) on a thread of its own and returns at once.
void spawn_bootstrap(std::string base);

// Waits until every bootstrap spawn_bootstrap started has ended, at most
// `limit`; true when none runs by then. For tests.
bool settle(std::chrono::milliseconds limit);

// Makes sure the server runs and the fetched model is installed. Returns at
// once when another bootstrap works. A pull ends with work cleared and
// "pulled gemma3:4b for the mail passes" on standard error; a model already
// there changes nothing; a failure is stored (ollama::fail) as "could not
// download gemma3:4b: {sentence}".
void bootstrap(std::string_view base, std::stop_token stop = {});

// Pulls the fetched model unless installed() lists it: true when it was
// pulled, false when it was there. While it pulls, work is "pulling" with
// the bytes done and expected summed over the layers announced so far (total
// absent until one has a size). The failure is the HTTP client's text, the
// server's status or its error line, "the download stalled: {}", or "Ollama
// stopped before the download finished" (no "success" line came).
[[nodiscard]] Result<bool> ensure(std::string_view base, std::stop_token stop = {});

// The progress of one streamed pull, read line by line.
class PullProgress {
 public:
  // One line of the stream (its bytes, line feed or not): the server's
  // error text when the line carries one; nothing otherwise. A line that is
  // not a JSON object of the pull's keys (a key given twice included) is
  // skipped. A line with a digest and a total sets that layer's (done,
  // total), done being `completed` capped at the total, or 0. A new digest
  // past kMaxLayers is an error: no model has that many parts, and a
  // stream naming ever more of them would grow the record without end.
  std::optional<std::string> read(std::string_view line);

  static constexpr std::size_t kMaxLayers = 1000;

  // Summed over the layers, at most the largest count (done never above
  // total, whatever figures the server sends).
  std::uint64_t done() const;
  std::uint64_t total() const;
  // A line with status "success" has come.
  bool succeeded() const { return success_; }

 private:
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> layers_;  // digest -> (done, total)
  bool success_ = false;
};

}  // namespace ovel::localmodel
