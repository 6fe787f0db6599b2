// Update signing for tests, with the system's own minisign: a key pair made
// with `minisign -G -W` (no password) in a temp folder, and signature files
// made with `minisign -S` (prehashed) or `-S -l` (the legacy form).
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "rt/process.h"
#include "support/temp_home.h"
#include "text/codec.h"

namespace ovel::testkit {

class SigningKey {
 public:
  SigningKey() {
    auto made = rt::run({.argv = {"minisign", "-G", "-W", "-p", (dir_.path() / "k.pub").string(), "-s",
                                  (dir_.path() / "k.sec").string()}});
    EXPECT_TRUE(made && made->status.code == 0) << (made ? made->err : made.error());
  }

  // The public key file as the configuration holds it: base64 of its lines.
  std::string pubkey_base64() const { return text::base64_encode(read_file(dir_.path() / "k.pub")); }

  // The text of a signature file over `bytes`.
  std::string sign(std::string_view bytes, bool legacy = false, std::string_view trusted = "ovel test build") const {
    const auto file = dir_.path() / "payload";
    write_file(file, bytes);
    std::filesystem::remove(dir_.path() / "payload.minisig");
    std::vector<std::string> argv = {"minisign", "-S", "-s", (dir_.path() / "k.sec").string(), "-m", file.string(),
                                     "-t", std::string(trusted)};
    if (legacy) argv.push_back("-l");
    auto signed_ = rt::run({.argv = argv});
    EXPECT_TRUE(signed_ && signed_->status.code == 0) << (signed_ ? signed_->err : signed_.error());
    return read_file(dir_.path() / "payload.minisig");
  }

 private:
  TempDir dir_{"ovel-signing-key"};
};

}  // namespace ovel::testkit
