// A model server on loopback that never ends its answer, in the forms the
// program reads: the local model server's chat lines (one JSON object per
// line) and its one-object reply, its download progress lines, and a
// vendor's server-sent events (Anthropic's text deltas).
//
// Three ways of never ending, each after a status of 200 and the first bytes
// of a well-formed answer:
//
//   endless_line    one line (or event) that never ends: 64 KiB pieces with
//                   no line break, as fast as the client takes them
//   endless_tokens  well-formed lines (or events) of one token each, for
//                   ever, as fast as the client takes them
//   drip            well-formed lines, one byte at a time, `interval` apart
//
// The answer goes on until the client goes away (a write fails) or the
// server is destroyed. The server counts what it wrote, so a test can show
// that the client stopped near its cap instead of holding everything it
// was sent.
//
//   testkit::HostileModel server(testkit::HostileModel::Form::chat_lines,
//                                testkit::HostileModel::Behaviour::endless_tokens);
//   ... code under test against server.base_url() ...
//   EXPECT_TRUE(server.wait_gone(10s));
//   EXPECT_LT(server.bytes_sent(), cap + slack);
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "support/http_fake.h"

namespace ovel::testkit {

class HostileModel {
 public:
  enum class Form {
    chat_lines,        // POST /api/chat, stream true: {"message":{"content":"a"},"done":false} lines
    chat_object,       // POST /api/chat, stream false: one object whose content never closes
    pull_lines,        // POST /api/pull: {"status","digest","total","completed"} lines of one layer
    anthropic_events,  // POST /v1/messages: content_block_delta events after a message_start
  };
  enum class Behaviour { endless_line, endless_tokens, drip };

  HostileModel(Form form, Behaviour behaviour, Millis interval = Millis{1000});
  ~HostileModel();
  HostileModel(const HostileModel&) = delete;
  HostileModel& operator=(const HostileModel&) = delete;

  // "http://127.0.0.1:<port>"; the route is the form's path under it.
  std::string base_url() const { return http_.base_url(); }
  std::string url() const;
  // The form's path ("/api/chat", "/v1/messages").
  std::string path() const;

  // Bytes of answer written so far, over every request.
  std::uint64_t bytes_sent() const { return counters_->sent.load(); }
  // Requests answered so far.
  std::uint64_t requests() const { return counters_->requests.load(); }
  // Waits until a client went away mid-answer (a write to it failed); false
  // on time-out.
  bool wait_gone(Millis limit) const { return counters_->wait_gone(limit); }

  HttpFake& http() { return http_; }

 private:
  Form form_;
  std::shared_ptr<SentCounts> counters_ = std::make_shared<SentCounts>();
  HttpFake http_;
};

}  // namespace ovel::testkit
