// A certificate authority made for one test, and a server certificate from it.
//
// TestCa makes a fresh P-256 key and a self-signed CA certificate, then a
// server key and certificate for DNS:localhost and IP:127.0.0.1 signed by the
// CA (valid from an hour ago for a day), and for any further DNS names the
// test gives (a public server's name, reached through a test resolver). Loopback TLS servers of the test kit
// (dovecot, the scripted IMAP server) present the server certificate; a
// client under test trusts `ca_pem()` and nothing else. Every instance is new,
// so no test trusts another test's server by accident.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ovel::testkit {

class TestCa {
 public:
  TestCa() : TestCa(std::vector<std::string>{}) {}
  explicit TestCa(const std::vector<std::string>& extra_dns_names);

  const std::string& ca_pem() const { return ca_pem_; }
  const std::string& server_cert_pem() const { return server_cert_pem_; }
  const std::string& server_key_pem() const { return server_key_pem_; }

  // Writes ca.pem, server.pem and server.key (mode 0600) into `folder`.
  void write_to(const std::filesystem::path& folder) const;

 private:
  std::string ca_pem_;
  std::string server_cert_pem_;
  std::string server_key_pem_;
};

}  // namespace ovel::testkit
