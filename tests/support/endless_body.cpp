// The peer whose answer never ends (endless_body.h).
#include "support/endless_body.h"

#include <algorithm>

namespace ovel::testkit {
namespace {

// Runs or lends an HTTP answer that streams filler in pieces until the client leaves or the
// ceiling is reached; the lambda handler() returns keeps its own options and shares the counters.
constexpr std::size_t kPiece = 64 * 1024;

}  // namespace

EndlessBody::EndlessBody(Options options) : options_(std::move(options)) {
  for (const char* method : {"GET", "POST"}) own_.for_host("").route_under(method, "/", handler(own_));
}

EndlessBody::~EndlessBody() { own_.release(); }

HttpFake::Handler EndlessBody::handler(const HttpFake& on) const {
  const HttpFake* fake = &on;
  return [fake, options = options_, counters = counters_](const httplib::Request&, httplib::Response& res) {
    counters->requests.fetch_add(1);
    res.status = options.status;
    const std::string filler(kPiece, options.filler);
    auto written = std::make_shared<std::uint64_t>(0);
    res.set_chunked_content_provider(options.content_type, [=](std::size_t, httplib::DataSink& sink) {
      // Asked before each write, so a body under way stops soon after the fake is torn down.
      if (!fake->pause(Millis{0})) return false;  // torn down
      if (*written >= options.ceiling) {
        sink.done();
        return true;
      }
      // The opening goes out whole as a write of its own. With no opening and a ceiling of
      // 100,000, the writes are 65,536 and 34,464 bytes, and the next call ends the body.
      const std::string_view next = *written == 0 && !options.opening.empty()
                                        ? std::string_view(options.opening)
                                        : std::string_view(filler).substr(
                                              0, static_cast<std::size_t>(std::min<std::uint64_t>(
                                                     kPiece, options.ceiling - *written)));
      if (!sink.write(next.data(), next.size())) {
        counters->gone.fetch_add(1);
        return false;
      }
      *written += next.size();
      counters->sent.fetch_add(next.size());
      return true;
    });
  };
}

}  // namespace ovel::testkit
