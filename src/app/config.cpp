// The fixed application context of this build, and the 8 MiB thread it is
// built on.
#include "app/config.h"

#include <pthread.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "hosts/version.h"
#include "hosts/settings.h"
#include "text/codec.h"

// The minisign public key (Ed25519) the update signatures are checked
// against: base64 of "untrusted comment: minisign public key: <id>\n<key>\n".
#ifndef OVEL_UPDATE_PUBKEY
#define OVEL_UPDATE_PUBKEY                                                                                   \
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IEY5RTc5QjI0MEI1MURGNjgKUldSbzMxRUxKSnZuK1JORVhEbnViUVFtdDRDT1ZiQjB6S1doR21oNm9TbStEbThUNFdjLzdjb1QK"
#endif

namespace ovel::app {
namespace {

// The 32-pixel window icon: an amber dot on a dusk disc.
std::vector<std::uint8_t> make_icon(int size) {
  // The zero fill starts the whole square transparent, so the corners outside the disc need no
  // branch. Casting before the multiplication keeps the product in size_t.
  std::vector<std::uint8_t> px(static_cast<std::size_t>(size) * size * 4, 0);
  const double c = (size - 1) / 2.0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      double d = std::hypot(x - c, y - c);
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * size + x) * 4];
      // For size 32 the centre is 15.5, between two pixels, the dot's radius is 7.04 and the
      // disc's is 16. The dot is tested first because its pixels also lie within the disc.
      if (d <= size * 0.22) {
        p[0] = 0xe9, p[1] = 0xa7, p[2] = 0x38, p[3] = 0xff;
      } else if (d <= size / 2.0) {
        p[0] = 0x24, p[1] = 0x18, p[2] = 0x37, p[3] = 0xff;
      }
    }
  return px;
}

}  // namespace

SemVer parse_semver(std::string_view text) {
  SemVer v;
  int* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    // from_chars accepts a minus sign, hence the test for negatives; a number too large for int is
    // reported through ec.
    if (ec != std::errc() || next == p || *parts[i] < 0) throw std::invalid_argument("not a version: " + std::string(text));
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') throw std::invalid_argument("not a version: " + std::string(text));
      ++p;
    }
  }
  // Leftover text is refused, so "1.2.3-rc" does not pass as 1.2.3. "1.2" has already failed
  // above, where the second dot is required.
  if (p != end) throw std::invalid_argument("not a version: " + std::string(text));
  return v;
}

// The asset set is kept by address and not owned, so it must outlive the returned Context and its
// copies.
Context build_context(const AssetSet& assets) {
  Context ctx;
  Config& c = ctx.config;
  c.product_name = "Ovel";
  c.version = std::string(hosts::kVersion);
  c.identifier = "app.ovel.desktop";
  c.windows.push_back(WindowConfig{});
  c.content_security_policy = std::string(kContentSecurityPolicy);
  c.dev_url = "http://localhost:1420/";
  c.frontend_dist = "../dist";
  c.deep_link_schemes = {c.identifier};
  c.update_endpoints = {"https://" + std::string(hosts::kUpdateHost) + "/v1/{{target}}/{{arch}}/{{current_version}}"};
  c.update_pubkey = OVEL_UPDATE_PUBKEY;

  if (!text::parse_url(c.dev_url)) throw std::invalid_argument("not a URL: " + c.dev_url);
  ctx.package = PackageInfo{c.product_name, parse_semver(c.version), "Ovel", "Ovel desktop", "app"};
  ctx.assets = &assets;
  ctx.icon_rgba = make_icon(ctx.icon_size);
  return ctx;
}

namespace {

struct ThreadJob {
  const std::function<Context()>* build;
  Context result;
  std::string panic;
  bool panicked = false;
};

// An exception leaving a thread's start function would end the process through std::terminate, so
// a failure is carried back in the job and reported after the join.
void* run_job(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  try {
    job->result = (*job->build)();
  } catch (const std::exception& e) {
    job->panicked = true;
    job->panic = e.what();
  } catch (...) {
    job->panicked = true;
    job->panic = "unknown failure";
  }
  return nullptr;
}

}  // namespace

Context build_context_on_thread(const std::function<Context()>& build) {
  ThreadJob job{&build, {}, {}, false};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, run_job, &job);
  pthread_attr_destroy(&attr);
  // pthread_create returns the error number instead of setting errno, so rc itself goes to
  // strerror.
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::abort();
  }
  pthread_setname_np(thread, "ovel-context");
  // The job lives on this stack and the thread writes to it, so the join must come before the job
  // is read or this function returns.
  pthread_join(thread, nullptr);
  if (job.panicked) {
    std::fprintf(stderr, "ovel: the generated application context panicked during creation: %s\n", job.panic.c_str());
    std::fflush(stderr);
    // _Exit runs no destructors or exit handlers, which is why stderr is flushed by hand first.
    std::_Exit(101);
  }
  return std::move(job.result);
}

}  // namespace ovel::app
