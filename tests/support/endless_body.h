// A peer whose answer never ends: any status (200 for a list or a page, 500
// for a refusal) with a body that begins as the test says and then goes on
// with filler, 64 KiB a write, as fast as the client takes it, until the
// client goes away.
//
// So that a client without a cap fails its test rather than the machine,
// the body does end after `ceiling` bytes (256 MiB unless told otherwise),
// whole and well framed: such a client reads all of it, and what it makes of
// it (a parse failure, an empty quote) shows in the test. A client that
// stops at its cap closes the connection long before; the stand-in sees the
// write fail and counts the client as gone.
//
// It runs as a server of its own, answering every GET and POST on every path,
// or lends its answer to a route of another fake (a model server's, Graph's,
// the cloud's):
//
//   testkit::EndlessBody endless({.status = 500, .opening = "model runner crashed: "});
//   ... code under test against endless.base_url() ...
//   cloud.http().for_host("api.ovel.localhost").route("GET", "/v1/emails", endless.handler(cloud.http()));
//   EXPECT_TRUE(endless.wait_gone(10s));
//   EXPECT_LT(endless.bytes_sent(), cap + in_flight);
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "support/http_fake.h"

namespace ovel::testkit {

// What the sockets between the stand-in and a client can hold on loopback
// (the receiving side's buffer grows up to 32 MiB here): bytes the stand-in
// wrote beyond the client's cap sit there, never in the client.
inline constexpr std::uint64_t kInFlight = std::uint64_t{48} << 20;

class EndlessBody {
 public:
  struct Options {
    int status = 200;
    std::string opening;  // the first bytes of the body
    char filler = 'x';    // what follows them
    std::string content_type = "application/json";
    std::uint64_t ceiling = std::uint64_t{256} << 20;
  };

  explicit EndlessBody(Options options);
  EndlessBody() : EndlessBody(Options{}) {}
  ~EndlessBody();
  EndlessBody(const EndlessBody&) = delete;
  EndlessBody& operator=(const EndlessBody&) = delete;

  // Its own server: "http://127.0.0.1:<port>".
  std::string base_url() const { return own_.base_url(); }
  HttpFake& http() { return own_; }

  // The same answer for a route of `on`, which must outlive the requests it
  // serves; tearing `on` down ends a body under way.
  HttpFake::Handler handler(const HttpFake& on) const;

  // Body bytes written so far, over every request.
  std::uint64_t bytes_sent() const { return counters_->sent.load(); }
  std::uint64_t requests() const { return counters_->requests.load(); }
  // Waits until a client went away before the body's end (a write to it
  // failed); false on time-out.
  bool wait_gone(Millis limit) const { return counters_->wait_gone(limit); }

 private:
  Options options_;
  std::shared_ptr<SentCounts> counters_ = std::make_shared<SentCounts>();
  HttpFake own_;
};

}  // namespace ovel::testkit
