// A scripted IMAP server over TLS on loopback, for what a real server will
// not do on request: announce Gmail's extension, stall, never greet, greet
// with BYE, refuse with NO or BAD, split an answer across writes, send
// malformed or huge answers, drop the connection mid-answer.
//
// It listens on 127.0.0.1 at a port the kernel picks and presents the server
// certificate of a TestCa. Each command is answered by the handler for its
// verb (the first word upper-cased, or "UID FETCH", "UID SEARCH"); verbs
// without a handler of the test's get the defaults below. Literals in
// commands are read as a server must (a "+" go-ahead for "{n}", none for
// "{n+}"). Every command line is recorded whole, literal data included, as
// soon as it has been read and before its handler runs, so a test sees what
// reached the server even when the reply hangs.
//
// Defaults: the greeting "* OK scripted server ready"; LOGIN, SELECT-free
// EXAMINE ([UIDVALIDITY 1], 0 EXISTS), LIST (no folders), CAPABILITY
// ("IMAP4rev1"), NOOP, UID SEARCH (none) and UID FETCH (nothing) complete OK;
// LOGOUT says BYE, completes and closes; anything else gets BAD.
//
// Destroying the server wakes stalled replies, closes every connection and
// joins every thread it started.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_ca.h"

namespace ovel::testkit {

// One command as the server read it.
struct ImapCommand {
  std::size_t connection = 0;  // 0 for the first connection accepted, and so on
  std::string tag;
  std::string verb;  // upper-cased; "UID FETCH" for UID commands
  std::string args;  // the rest of the line after the verb, literal data inline
  std::string line;  // the whole line as received, without the final CR LF
};

// What the server writes for a command (or as its greeting).
struct ImapReply {
  struct Piece {
    std::chrono::milliseconds delay{0};
    std::string bytes;
    // Written this many times, each after the delay: an endless line or a
    // one-byte-a-second drip without holding it all in memory. The writing
    // ends early once the client has gone.
    std::size_t repeat = 1;
  };
  enum class End {
    keep,   // read the next command
    close,  // close the connection
    stall,  // write nothing more and keep the connection open
  };
  std::vector<Piece> pieces;
  End end = End::keep;

  // Each line followed by CR LF, in one write.
  static ImapReply lines(const std::vector<std::string>& lines, End end = End::keep);
  // Bytes as given, in one write.
  static ImapReply raw(std::string bytes, End end = End::keep);
  // Nothing written; the connection stays open (or closes).
  static ImapReply silence() { return ImapReply{{}, End::stall}; }
  static ImapReply hang_up() { return ImapReply{{}, End::close}; }
};

using ImapHandler = std::function<ImapReply(const ImapCommand&)>;

class ScriptedImapServer {
 public:
  explicit ScriptedImapServer(const TestCa& ca);
  ~ScriptedImapServer();
  ScriptedImapServer(const ScriptedImapServer&) = delete;
  ScriptedImapServer& operator=(const ScriptedImapServer&) = delete;

  int port() const { return port_; }

  // The greeting written after the handshake (default: "* OK scripted server
  // ready"). ImapReply::silence() never greets; hang_up() closes at once.
  void greeting(ImapReply reply);
  // Accept connections but never answer the TLS handshake.
  void refuse_handshake();
  // The handler for a verb, replacing any earlier one.
  void on(const std::string& verb, ImapHandler handler);
  // Called with each command once it is recorded, before it is answered, on
  // the connection's thread (the place to stop a client "while the server is
  // being asked"); replaces any earlier one.
  void observe(std::function<void(const ImapCommand&)> observer);

  // Every command line received, oldest first, over all connections.
  std::vector<ImapCommand> commands() const;
  std::vector<std::string> command_lines() const;
  // Connections accepted so far.
  std::size_t connections() const;
  // Waits until `n` commands have been received; false on time-out.
  bool wait_for_commands(std::size_t n, std::chrono::milliseconds limit) const;

  // "A1 OK done" for a command: the completion most handlers end with.
  static std::string ok(const ImapCommand& c, const std::string& text = "done");

 private:
  struct Tls;
  void accept_loop();
  void serve(int fd, std::size_t index);
  bool write_reply(void* ssl, const ImapReply& reply);
  bool pause(std::chrono::milliseconds d);
  void wait_released();
  ImapReply answer(const ImapCommand& c);

  std::unique_ptr<Tls> tls_;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  bool released_ = false;
  bool handshake_ = true;
  ImapReply greeting_;
  std::map<std::string, ImapHandler> handlers_;
  std::function<void(const ImapCommand&)> observer_;
  std::vector<ImapCommand> log_;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  std::size_t accepted_ = 0;
};

}  // namespace ovel::testkit
