// The server's base address from OLLAMA_HOST, and which addresses are this
// machine.
#include "ollama/base.h"

#include <gtest/gtest.h>

#include "ollama/server.h"
#include "support/temp_home.h"

namespace ovel::ollama {
namespace {

// Each row goes through the process environment, so ollama_base() must read OLLAMA_HOST afresh on
// every call; a value cached from the first row would fail the later ones.
TEST(Base, FromTheEnvironmentWithTheServersOwnPort) {
  struct Row {
    const char* host;  // nullptr: unset
    const char* base;
  };
  const Row rows[] = {
      {nullptr, "http://127.0.0.1:11434"},
      {"", "http://127.0.0.1:11434"},
      {" \t ", "http://127.0.0.1:11434"},
      {"/", "http://127.0.0.1:11434"},
      {"\xff\xfe", "http://127.0.0.1:11434"},  // not text
      {" localhost ", "http://localhost:11434"},
      {"0.0.0.0", "http://0.0.0.0:11434"},
      {"http://box", "http://box:11434"},
      {"http://box:8080/", "http://box:8080"},
      {"127.0.0.1:5000", "http://127.0.0.1:5000"},
      {"https://gpu.lan///", "https://gpu.lan:11434"},
      {"box:", "http://box:11434"},
      {"[::1]", "http://[::1]:11434"},
      {"[::1]:9", "http://[::1]:9"},
      {"http://user@box/", "http://user@box:11434"},
      {"http://box/ollama", "http://box:11434/ollama"},
  };
  for (const Row& row : rows) {
    testkit::EnvGuard env;
    if (row.host) {
      env.set("OLLAMA_HOST", row.host);
    } else {
      // A value inherited from the shell that runs the tests would otherwise stand in for the
      // unset case.
      env.unset("OLLAMA_HOST");
    }
    EXPECT_EQ(ollama_base(), row.base) << (row.host ? row.host : "(unset)");
  }
}

TEST(IsLoopback, OnlyThisMachinesNames) {
  struct Row {
    const char* address;
    bool loopback;
  };
  const Row rows[] = {
      {"http://LOCALHOST:1", true},        {"http://[::1]:1", true},
      {"http://0.0.0.0", true},            {"http://127.0.0.1:11434", true},
      {"https://localhost/api", true},     {"http://192.168.1.5:11434", false},
      {"http://127.0.0.2:1", false},       {"http://localhost.example.com", false},
      {"localhost:11434", false},          {"not a url", false},
      {"", false},                         {"http://:11434", false},
  };
  for (const Row& r : rows) EXPECT_EQ(is_loopback(r.address), r.loopback) << r.address;
}

}  // namespace
}  // namespace ovel::ollama
