// The local model server as the front end sees it, and the one-click setup
// that installs it when needed, starts it and fetches the mail model.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "ollama/shared.h"
#include "text/json_record.h"

namespace ovel::ollama {

// What the front end is told. (Not named Status: in this namespace that is
// the success-or-sentence of every step.)
struct ServerStatus {
  bool installed = false;  // the server answers or answered before, or an installed copy is found
  bool running = false;    // the server at the base address answers
  bool can_start = false;  // an installed copy is found, which Ovel can start
  std::optional<std::string> model;  // the mail model that would be used now
  bool can_install = false;          // this build names a download and its digest
  bool remote = false;               // the base address is not this machine
  std::optional<Work> work;
  std::optional<std::string> error;

  friend bool operator==(const ServerStatus&, const ServerStatus&) = default;
};

constexpr auto json_shape(text::Tag<ServerStatus>) {
  using R = ServerStatus;
  return text::shape<R>("ServerStatus", text::member("installed", &R::installed),
                        text::member("running", &R::running), text::member("model", &R::model),
                        text::member("canInstall", &R::can_install), text::member("remote", &R::remote),
                        text::member("canStart", &R::can_start),
                        text::member("work", &R::work), text::member("error", &R::error));
}

// Probes the server at `base` (and reads its models when it answers) and
// copies work and error from the shared record.
ServerStatus status(std::string_view base, std::stop_token stop = {});

// Starts the setup task unless work of any kind is under way (then nothing
// happens): work becomes "starting" under the same hold of the shared
// record, so two clicks start one task. The task installs the server into
// `data` through `cache` when none is found and none answers, starts it,
// and has the mail model fetched; a failure ends it with its sentence in
// the shared record. Returns at once; nothing waits for or stops the task.
void spawn_setup(std::string base, std::filesystem::path cache, std::filesystem::path data);

// Waits until every task spawn_setup started has ended, at most `limit`;
// true when none runs by then. For tests.
bool settle_setup(std::chrono::milliseconds limit);

}  // namespace ovel::ollama
