// Fuzz target: what the Ovel cloud answers: every typed record a reply is
// read as, the refusals, and the chat stream's events and frames.
//
// The service is ours, but its replies cross the network and a proxy or a
// fault can hand back anything. Any bytes must give a record, a cloud error
// or skipped frames, never a crash; a record that reads and that the
// program also writes (to the window, or back to the service) reads back
// the same from what is written; a refusal's sentence is valid UTF-8; and the
// chat stream gives the same frames however the body was cut into pieces,
// characters split between two pieces included.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/errors.h"
#include "cloud/frames.h"
#include "cloud/records.h"
#include "input.h"
#include "text/json.h"
#include "text/json_record.h"
#include "text/unicode.h"

namespace {

using ovel::text::Json;

template <class T>
void read_as(const Json& value) {
  auto record = ovel::text::from_json<T>(value);
  if (!record) {
    if (record.error().empty()) __builtin_trap();
    return;
  }
  if constexpr (ovel::text::Writable<T> && std::equality_comparable<T>) {
    auto again = ovel::text::read_json<T>(ovel::text::dump_json(ovel::text::to_json(*record)));
    if (!again || !(*again == *record)) __builtin_trap();
  }
}

std::vector<ovel::cloud::Frame> stream(const std::vector<std::string_view>& parts) {
  ovel::cloud::FrameReader reader;
  std::vector<ovel::cloud::Frame> out;
  for (std::string_view part : parts) {
    for (ovel::cloud::Frame& f : reader.feed(part)) out.push_back(std::move(f));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ovel;
  using namespace ovel::cloud;
  const std::string_view input = fuzz::as_text(data, size);

  if (auto value = text::parse_json(input)) {
    read_as<Account>(*value);
    read_as<Health>(*value);
    read_as<AgentsPage>(*value);
    read_as<RemoteAgent>(*value);
    read_as<BriefEnvelope>(*value);
    read_as<Brief>(*value);
    read_as<CorrectionsPage>(*value);
    read_as<CalendarPage>(*value);
    read_as<ContactsPage>(*value);
    read_as<ContactEnvelope>(*value);
    read_as<ContactDetail>(*value);
    read_as<EmailsPage>(*value);
    read_as<EmailEnvelope>(*value);
    read_as<EmailDetail>(*value);
    read_as<TasksPage>(*value);
    read_as<TaskEnvelope>(*value);
    read_as<TaskDetail>(*value);
    read_as<TaskListItem>(*value);
  }

  for (std::uint16_t status : {0, 201, 304, 400, 401, 403, 404, 409, 412, 428, 429, 500, 503}) {
    const CloudError e = classify(status, input);
    if (!text::is_valid_utf8(e.message)) __builtin_trap();
  }

  const auto whole = stream({input});
  if (stream(fuzz::pieces(input)) != whole) __builtin_trap();
  for (const Frame& f : whole) (void)text::dump_json(Json(event_of(f)));
  for (const std::string& payload : frames(input)) (void)read_frame(payload);
  return 0;
}
