// ovel-fake-cloud: the test kit's fake cloud as a program, for end-to-end
// runs of the real program (and of the front end's tests).
//
//   ovel-fake-cloud [--domain ovel.localhost] [--db NAME] [--script FILE] [--log FILE]
//                   [--session ACCESS:REFRESH]
//
// Prints one line, the value for the program's OVEL_CLOUD_HOSTS (the
// override's JSON: the three loopback origins and the domain), then serves
// until SIGTERM or SIGINT. --script adds canned answers: a JSON array of
// {"host": "identity"|"api"|"app", "method", "path", "status", "headers":
// {name: value}, "body", "content_type"} (a route given twice keeps the
// later). --log appends each request as it arrives, one JSON object a line:
// {"host", "method", "target", "headers": [[name, value], ...], "body"}.
// --session takes an access token and a refresh token as if the identity
// service had issued them (a session the test stored beforehand).
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

#include "support/fake_cloud.h"
#include "text/json.h"

namespace {

using ovel::text::Json;

int usage(std::string_view why) {
  std::cerr << "ovel-fake-cloud: " << why
            << "\nusage: ovel-fake-cloud [--domain D] [--db NAME] [--script FILE] [--log FILE]"
               " [--session ACCESS:REFRESH]\n";
  return 2;
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Installs the script's answers; the reason when it does not read.
std::optional<std::string> install_script(ovel::testkit::FakeCloud& cloud, std::string_view text) {
  auto parsed = ovel::text::parse_json(text);
  if (!parsed) return parsed.error();
  if (!parsed->is_array()) return "the script is not a JSON array";
  for (const Json& r : *parsed) {
    if (!r.is_object() || !r.value("host", Json()).is_string() || !r.value("method", Json()).is_string() ||
        !r.value("path", Json()).is_string()) {
      return "every answer needs a host, a method and a path";
    }
    const std::string host = r["host"].get<std::string>();
    ovel::testkit::CannedReply reply;
    reply.status = r.value("status", 200);
    reply.body = r.value("body", std::string());
    reply.content_type = r.value("content_type", std::string("application/json"));
    if (auto h = r.find("headers"); h != r.end() && h->is_object()) {
      for (const auto& [name, value] : h->items()) {
        if (value.is_string()) reply.headers.emplace_back(name, value.get<std::string>());
      }
    }
    std::optional<ovel::testkit::HostRoutes> routes;
    if (host == "identity") routes = cloud.identity();
    else if (host == "api") routes = cloud.api();
    else if (host == "app") routes = cloud.app();
    else return "unknown host " + host;
    routes->reply(r["method"].get<std::string>(), r["path"].get<std::string>(), std::move(reply));
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  ovel::testkit::FakeCloud::Options options;
  std::string script, log, session;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return usage("missing value after " + std::string(arg));
    const std::string value = argv[++i];
    if (arg == "--domain") options.domain = value;
    else if (arg == "--db") options.db = value;
    else if (arg == "--script") script = value;
    else if (arg == "--log") log = value;
    else if (arg == "--session") session = value;
    else return usage("unknown option " + std::string(arg));
  }

  // Waited for below; blocked before any thread starts, so that every
  // thread inherits the mask and the signal reaches sigwait.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  try {
    ovel::testkit::FakeCloud cloud(options);
    if (!session.empty()) {
      const auto colon = session.find(':');
      if (colon == std::string::npos) return usage("--session takes ACCESS:REFRESH");
      cloud.accept({session.substr(0, colon), session.substr(colon + 1)});
    }
    if (!script.empty()) {
      auto text = read_file(script);
      if (!text) return usage("cannot read " + script);
      if (auto why = install_script(cloud, *text)) return usage(*why);
    }
    std::ofstream log_file;
    if (!log.empty()) {
      log_file.open(log, std::ios::app | std::ios::binary);
      if (!log_file) return usage("cannot write " + log);
      cloud.http().observe([&log_file](const ovel::testkit::RecordedRequest& r) {
        Json headers = Json::array();
        for (const auto& [name, value] : r.headers) headers.push_back({name, value});
        Json line = {{"host", r.host}, {"method", r.method}, {"target", r.target}, {"headers", headers},
                     {"body", r.body}};
        log_file << ovel::text::dump_json(line) << '\n' << std::flush;
      });
    }
    std::cout << ovel::hosts::override_json(cloud.override()) << std::endl;
    int sig = 0;
    sigwait(&stop, &sig);
    cloud.http().observe(nullptr);
  } catch (const std::exception& e) {
    std::cerr << "ovel-fake-cloud: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
