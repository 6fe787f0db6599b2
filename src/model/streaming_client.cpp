/*
 * Hands out one lazily built HTTP client, so that streamed calls reuse its pooled connections.
 */
#include "model/streaming_client.h"

#include <chrono>

namespace ovel::model {

net::Options streaming_options() {
  net::Options o;
  o.connect_timeout = std::chrono::seconds(10);
  o.read_timeout = std::chrono::seconds(150);
  return o;
}

const net::Client& streaming_client() {
  static const net::Client c = [] {
    auto built = net::Client::build(streaming_options());
    // The copy shares the built client's pool.
    return built ? *built : net::Client();
  }();
  return c;
}

}  // namespace ovel::model
