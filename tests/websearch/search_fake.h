// A loopback stand-in for the web-search API, the key in an in-memory
// keychain, and the web hosts pointed at the fake, for the tests of the
// search and of the agent's search tool.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "hosts/web.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "support/http_fake.h"
#include "websearch/websearch.h"

namespace ovel::testkit {

class SearchApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hosts::set_web_override(hosts::Web{fake_.base_url(), fake_.base_url(), fake_.base_url(), {}}));
  }
  void TearDown() override { ASSERT_TRUE(hosts::set_web_override(std::nullopt)); }

  void store_key(const std::string& key) {
    ASSERT_TRUE(keychain::write(websearch::kKeyService, websearch::kKeyAccount, key));
  }
  // The search path answers `body` with `status`.
  void answer(std::string body, int status = 200) {
    fake_.reply("GET", "/res/v1/web/search", {.status = status, .body = std::move(body), .content_type = "application/json"});
  }

  std::shared_ptr<platform::MemorySecretBackend> secrets_ = std::make_shared<platform::MemorySecretBackend>();
  keychain::ScopedBackend scoped_{secrets_};
  HttpFake fake_;
};

}  // namespace ovel::testkit
