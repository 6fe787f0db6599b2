// TestCa over OpenSSL's certificate API.
#include "support/test_ca.h"

#include <sys/stat.h>

#include <memory>
#include <stdexcept>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "support/temp_home.h"

namespace ovel::testkit {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// Turns a failed OpenSSL call into an exception, so a test stops at the step that failed.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

Key new_key() {
  Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  check(key != nullptr, "cannot make a key");
  return key;
}

// The context names both certificates because some values are computed from them: "hash" from the
// subject's public key, "keyid" from the issuer's key identifier. The key must therefore be set
// before this is called. X509_add_ext stores a copy, so the extension made here is freed here.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "bad extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A null `issuer` makes a self-signed certificate, and the caller then passes the certificate's
// own key as `issuer_key`. `names` is appended to the alternative names as it stands, so it must
// be empty or begin with a comma.
Cert make_cert(EVP_PKEY* key, const char* cn, long serial, X509* issuer, EVP_PKEY* issuer_key, bool ca,
               const std::string& names = "") {
  Cert cert(X509_new(), &X509_free);
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Ovel tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  // A self-signed certificate copies its own subject here, so the subject must be filled in first.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (ca) {
    add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid");
    add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_ext(cert.get(), signer, NID_subject_alt_name, ("DNS:localhost,IP:127.0.0.1" + names).c_str());
  }
  // Signing comes last because the signature covers all the fields and extensions set above; a
  // later change would make it invalid.
  check(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "cannot sign");
  return cert;
}

std::string pem_of(X509* cert) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  // The pointer leads into the BIO's own memory, so the text is copied out before the BIO is freed
  // on return.
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

std::string pem_of(EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  // No cipher and no password: the key is written unencrypted, so a server can load it without a
  // prompt.
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

}  // namespace

// The two certificates share an issuer name, so they carry different serials, 1 and 2. The CA's
// private key lives only inside this constructor; once it returns, no further certificate can be
// signed by this CA.
TestCa::TestCa(const std::vector<std::string>& extra_dns_names) {
  std::string names;
  for (const std::string& n : extra_dns_names) names += ",DNS:" + n;
  Key ca_key = new_key();
  Cert ca = make_cert(ca_key.get(), "Ovel test CA", 1, nullptr, ca_key.get(), true);
  Key server_key = new_key();
  Cert server = make_cert(server_key.get(), "localhost", 2, ca.get(), ca_key.get(), false, names);
  ca_pem_ = pem_of(ca.get());
  server_cert_pem_ = pem_of(server.get());
  server_key_pem_ = pem_of(server_key.get());
}

void TestCa::write_to(const std::filesystem::path& folder) const {
  write_file(folder / "ca.pem", ca_pem_);
  write_file(folder / "server.pem", server_cert_pem_);
  write_file(folder / "server.key", server_key_pem_);
  ::chmod((folder / "server.key").c_str(), 0600);
}

}  // namespace ovel::testkit
