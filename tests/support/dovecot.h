// A private dovecot IMAP server on loopback for one test.
//
// Dovecot runs in the foreground with its own configuration, base_dir, state
// and log under a temp folder, listening on 127.0.0.1 only: an implicit-TLS
// port (the TestCa's server certificate for DNS:localhost and IP:127.0.0.1)
// and a plain port, both picked when it starts (a port another process took
// in between is picked again), so any number of test processes can each run
// their own. One passwd-file user signs in with a password; the mailbox is a
// Maildir with the folders INBOX, "Sent" (\Sent; another name when the test
// asks) and "Junk" (\Junk).
//
// Dovecot refuses mail access as root, so the mail belongs to an existing
// unprivileged account (nobody); the fixture creates no account. Messages
// are delivered as Maildir files, which is fast enough for thousands; doveadm
// reaches the same server for what a test changes on the server's side
// (flags, UIDVALIDITY, renames).
//
// The destructor stops dovecot (SIGTERM to its process group, then SIGKILL)
// and removes everything.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rt/process.h"
#include "support/temp_home.h"
#include "support/test_ca.h"

namespace ovel::testkit {

class Dovecot {
 public:
  struct Options {
    // The folder marked \Sent (a server in German calls it "Gesendet").
    std::string sent_folder = "Sent";
  };

  // Starts dovecot and waits until both ports accept; throws when it cannot.
  Dovecot() : Dovecot(Options{}) {}
  explicit Dovecot(Options options);
  ~Dovecot();
  Dovecot(const Dovecot&) = delete;
  Dovecot& operator=(const Dovecot&) = delete;

  int imaps_port() const { return imaps_port_; }
  int plain_port() const { return plain_port_; }
  const TestCa& ca() const { return ca_; }
  // The passwd-file user and its password.
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }

  // The user's Maildir root (INBOX's cur/new/tmp are directly in it).
  std::filesystem::path maildir() const;
  // The Maildir folder of a mailbox: the root for "INBOX", else "." + name
  // with "/" written as ".".
  std::filesystem::path folder_path(std::string_view mailbox) const;
  // Creates a mailbox's Maildir folder (owned by the mail account).
  void create_folder(std::string_view mailbox);
  // Adds one RFC 5322 message to a mailbox as a new Maildir file; `flags` are
  // Maildir flag letters ("S" seen, "F" flagged). Dovecot gives it the next
  // UID when it next looks at the folder. `arrived` sets the file's time,
  // which dovecot reports as the message's arrival (INTERNALDATE); without
  // it the message arrives now.
  void deliver(std::string_view mailbox, std::string_view message, std::string_view flags = "",
               std::optional<std::chrono::system_clock::time_point> arrived = std::nullopt);

  // doveadm with this server's configuration, for the user: "doveadm -c
  // <config> <words> -u <user> <args>" (global options such as "-f flow" go
  // first in `words`); its standard output, or an exception with what it said.
  std::string doveadm(const std::vector<std::string>& words, const std::vector<std::string>& args = {}) const;

  // The server's log so far, and a wait for a text to appear in it.
  std::string log() const;
  bool wait_for_log(std::string_view text, std::chrono::milliseconds limit) const;

 private:
  bool start_once();
  std::string config() const;
  void own(const std::filesystem::path& p) const;

  TempDir dir_{"ovel-dovecot"};
  TestCa ca_;
  Options options_;
  std::string user_ = "ann";
  std::string password_ = "correct horse battery";
  int imaps_port_ = 0;
  int plain_port_ = 0;
  unsigned mail_uid_ = 0;
  unsigned mail_gid_ = 0;
  std::unique_ptr<rt::Child> child_;
  std::size_t delivered_ = 0;
};

}  // namespace ovel::testkit
