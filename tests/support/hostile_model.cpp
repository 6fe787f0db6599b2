// The model server that never ends its answer (hostile_model.h).
#include "support/hostile_model.h"

#include <chrono>
#include <thread>

namespace ovel::testkit {
namespace {

// What one form sends: the bytes that open the answer, one well-formed unit
// (a line or an event of one token), and how an endless line goes on.
struct Shape {
  std::string path;
  std::string content_type;
  std::string opening;    // sent once, first
  std::string unit;       // one token's line or event
  std::string line_head;  // the start of the line that never ends
};

Shape shape_of(HostileModel::Form form) {
  switch (form) {
    case HostileModel::Form::chat_lines:
      return {"/api/chat", "application/x-ndjson", "",
              R"({"model":"m","message":{"role":"assistant","content":"a"},"done":false})"
              "\n",
              R"({"model":"m","message":{"role":"assistant","content":")"};
    case HostileModel::Form::chat_object:
      // A reply of one object: its content is what never ends, in every way.
      return {"/api/chat", "application/json", R"({"model":"m","message":{"role":"assistant","content":")", "a",
              ""};
    case HostileModel::Form::pull_lines:
      return {"/api/pull", "application/x-ndjson", "{\"status\":\"pulling manifest\"}\n",
              R"({"status":"pulling aa","digest":"sha256:aa","total":100,"completed":1})"
              "\n",
              R"({"status":")"};
    case HostileModel::Form::anthropic_events:
      return {"/v1/messages", "text/event-stream",
              "event: message_start\ndata: "
              R"({"type":"message_start","message":{"usage":{"input_tokens":1,"output_tokens":0}}})"
              "\n\n",
              "event: content_block_delta\ndata: "
              R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"a"}})"
              "\n\n",
              "event: content_block_delta\ndata: "
              R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")"};
  }
  return {};
}

constexpr std::size_t kPiece = 64 * 1024;

}  // namespace

HostileModel::HostileModel(Form form, Behaviour behaviour, Millis interval) : form_(form) {
  const Shape s = shape_of(form);
  HttpFake* fake = &http_;
  std::shared_ptr<SentCounts> counters = counters_;
  http_.route("POST", s.path, [=](const httplib::Request&, httplib::Response& res) {
    counters->requests.fetch_add(1);
    res.status = 200;
    // The opening, then the endless part: a batch of whole units, a piece
    // of one line that never ends, or the next byte of the units.
    std::string line = s.line_head.empty() ? s.opening : s.opening + s.line_head;
    std::string batch;
    while (batch.size() < kPiece) batch += s.unit;
    const std::string filler(kPiece, 'a');
    auto first = std::make_shared<bool>(true);
    auto drip_at = std::make_shared<std::size_t>(0);
    res.set_chunked_content_provider(s.content_type, [=](std::size_t, httplib::DataSink& sink) {
      const auto write = [&](std::string_view bytes) {
        if (!sink.write(bytes.data(), bytes.size())) {
          counters->gone.fetch_add(1);
          return false;
        }
        counters->sent.fetch_add(bytes.size());
        return true;
      };
      if (!fake->pause(Millis{0})) return false;  // torn down
      if (*first) {
        *first = false;
        const std::string& opening = behaviour == Behaviour::endless_line ? line : s.opening;
        if (!opening.empty() && !write(opening)) return false;
      }
      switch (behaviour) {
        case Behaviour::endless_line:
          return write(filler);
        case Behaviour::endless_tokens:
          return write(batch);
        case Behaviour::drip: {
          if (!fake->pause(interval)) return false;
          const char byte = s.unit[(*drip_at)++ % s.unit.size()];
          return write(std::string_view(&byte, 1));
        }
      }
      return false;
    });
  });
}

HostileModel::~HostileModel() { http_.release(); }

std::string HostileModel::path() const { return shape_of(form_).path; }

std::string HostileModel::url() const { return http_.url(path()); }

}  // namespace ovel::testkit
