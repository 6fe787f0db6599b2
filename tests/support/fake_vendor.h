// A stand-in for the two model vendors' HTTP APIs on loopback, answering as
// their documented wire form says, from the bytes on the wire:
//
//   POST /v1/messages   (Anthropic) headers x-api-key and anthropic-version "2023-06-01"; a JSON
//                       object with model, max_tokens and messages. Not streamed: one message
//                       {"id","type":"message","role":"assistant","model","content":[{"type":"text",
//                       "text"}],"stop_reason":"end_turn","usage":{"input_tokens","output_tokens"}}.
//                       "stream": true: server-sent events message_start, content_block_start,
//                       content_block_delta (text_delta) twice, content_block_stop, message_delta
//                       (usage.output_tokens), message_stop. A wrong key is 401, a missing
//                       version or a bad body 400, each {"type":"error","error":{"type","message"}}.
//   POST /v1/responses  (OpenAI) header Authorization "Bearer KEY"; a JSON object with model and
//                       input. Not streamed: {"id","object":"response","status":"completed","model",
//                       "output":[{"type":"message","role":"assistant","content":[{"type":
//                       "output_text","text"}]}],"usage":{"input_tokens","output_tokens"}}.
//                       Streamed: events response.created, response.output_text.delta twice,
//                       response.completed (response.usage). A wrong key is 401, a bad body 400,
//                       each {"error":{"message","type"}}.
//
// Every request is recorded with its headers and raw body. Either route can
// be scripted instead (HttpFake's forms: a canned reply, SSE pieces with
// delays that end whole, cut off or stalled, a request never answered).
//
//   testkit::FakeVendor vendor({.answer = "hello"});
//   auto here = vendor.point_here();   // hosts::vendors() names the fake until `here` goes
//   vendor.http().stream("POST", "/v1/messages", {{Millis{0}, testkit::sse("message_stop", {...})}});
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/http_fake.h"
#include "text/json.h"

namespace ovel::testkit {

// One server-sent event: "event: NAME\ndata: JSON\n\n" (the JSON compact).
std::string sse(std::string_view name, const text::Json& data);

class FakeVendor {
 public:
  struct Options {
    std::string key = "k";  // the only key either vendor accepts
    std::string answer = "fake vendor answer";
    std::uint64_t input_tokens = 11;
    std::uint64_t output_tokens = 7;
  };

  FakeVendor();
  explicit FakeVendor(Options options);

  // Puts the fake in force as both vendors' base address (loopback
  // override) until the guard goes, then the build's addresses again.
  class Here {
   public:
    Here(const Here&) = delete;
    Here& operator=(const Here&) = delete;
    Here(Here&&) = delete;
    ~Here();

   private:
    friend class FakeVendor;
    explicit Here(const std::string& base);
  };
  [[nodiscard]] Here point_here() const { return Here(base_url()); }

  std::string base_url() const { return http_.base_url(); }
  HttpFake& http() { return http_; }

  std::vector<RecordedRequest> requests() const { return http_.requests(); }
  std::vector<RecordedRequest> requests_to(const std::string& path) const;

 private:
  void install_defaults(HttpFake& http);

  Options options_;
  HttpFake http_;
};

}  // namespace ovel::testkit
