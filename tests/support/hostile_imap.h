// An IMAP server on loopback that holds a small mailbox and answers the
// commands a mail client reads with (CAPABILITY, LIST, EXAMINE, UID SEARCH,
// UID FETCH) as RFC 3501 and RFC 9051 have them, but can be told to be the
// server nobody wants: one that pours out its listing at a few kilobytes a
// second, drips one message's text, holds messages of fifty megabytes, hands
// out envelopes without a sender or a date, and garbles one FETCH answer.
//
// It sits on the scripted server (imap_script.h), which speaks TLS with the
// test CA's certificate and records every command; `script()` reaches it for
// the command log or a handler of the test's own. Messages live in folders
// ("INBOX" and any other; a folder named "Sent" is listed with \Sent), by
// UID; their text is generated on the fly when large, so a 50 MB message
// costs the server nothing to hold. The mailbox may change between passes
// (add, remove); every connection sees the mailbox as it stands when each
// command arrives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/imap_script.h"
#include "support/test_ca.h"

namespace ovel::testkit {

// How one message's listing answer is broken.
enum class Garbled {
  no,
  unbalanced,  // its ENVELOPE lacks a closing parenthesis
  raw_cr,      // its subject, a quoted string, holds a bare carriage return
  huge,        // its header section is announced as a literal of 2 GiB
};

// One message and how the server misbehaves over it.
struct HostileMessage {
  std::uint32_t uid = 0;
  std::string subject = "hello";
  // The sender as "mailbox@host"; none makes the envelope's From NIL.
  std::optional<std::string> from = "bob@partner.example";
  // INTERNALDATE as the server writes it; none leaves the item out of every
  // FETCH answer.
  std::optional<std::string> internal_date = "02-Feb-2026 10:00:00 +0000";
  // Message-ID without brackets; empty gives "{uid}.{folder}@hostile.example".
  std::string message_id;
  std::vector<std::string> flags;
  // The text of the message, or, when `text_bytes` is set, generated text of
  // exactly that many bytes, streamed and never held whole.
  std::string text = "Hello.";
  std::size_t text_bytes = 0;
  // A subject of exactly this many bytes of generated words, folded as a
  // long header is, in the envelope and in the message; 0 keeps `subject`.
  std::size_t subject_bytes = 0;
  // This many generated recipients ("recipient0000001@crowd.example" ...)
  // before the founder's own address, last, in the message's To header and
  // in its envelope's To list; 0 gives the founder alone.
  std::size_t to_addresses = 0;
  // Whether the envelope's To list carries them too, as a server gives it;
  // false leaves them to the message alone.
  bool to_in_envelope = true;
  // The message is a multipart/digest of this many messages, each of
  // `text` (or `text_bytes` of generated text); 0 makes it one text part.
  std::size_t digest_parts = 0;
  // The pace of its BODY[] answer in bytes a second; 0 sends it at once.
  std::size_t body_rate = 0;
  // Its BODY[] is refused with NO and no response code: the server says
  // nothing of its own state, only that this message cannot be read.
  bool body_refused = false;
  // A FETCH of envelopes that names it is refused with NO, whatever else it
  // asks for (a server that chokes on one message's envelope).
  bool envelope_refused = false;
  // Its BODY[] answer, or its envelope in the listing's answer, starts and
  // then the server closes the connection.
  bool body_drops = false;
  bool envelope_drops = false;
  Garbled garbled = Garbled::no;

  // A server stuck on this one message while it answers everything else:
  // its BODY[] answer, or its envelope in the listing's answer, starts and
  // then falls silent with the connection open.
  bool body_stalls = false;
  bool envelope_stalls = false;
  // The text_bytes of generated text in one run of letters, without a
  // space or a line break.
  bool text_without_spaces = false;
};

class HostileImapServer {
 public:
  explicit HostileImapServer(const TestCa& ca);

  int port() const { return server_.port(); }
  ScriptedImapServer& script() { return server_; }

  // Adds `m` to `folder` (made on first use, UIDVALIDITY 1), replacing any
  // message of the same UID.
  void add(const std::string& folder, HostileMessage m);
  void remove(const std::string& folder, std::uint32_t uid);
  void uidvalidity(const std::string& folder, std::uint32_t value);
  // The folder numbers its messages afresh without a new UIDVALIDITY (a
  // broken server, or one restored from a backup): every message goes, and
  // UIDNEXT starts again at 1.
  void renumber(const std::string& folder);
  // The pace of every FETCH answer that carries envelopes, in bytes a
  // second; 0 (the default) sends them at once.
  void pace_listing(std::size_t bytes_per_second);

  // Quirks of the whole server, each as a real server has been seen to do:
  // - flag_updates: before each FETCH answer it reports a flag change
  //   nobody asked for (RFC 3501 7.4.2 allows one at any time), for that
  //   message, and before a body for another message of the folder too;
  // - phantom_uid: every SEARCH answer also names this UID, which the
  //   folder does not hold (far above its UIDNEXT); 0 names none again;
  // - open_range_finds_nothing: "UID n:*" matches nothing, whatever the
  //   folder holds, while a closed range works;
  // - search_finds_nothing: no search matches anything;
  // - unasked_fetches: before every envelope answer, this many FETCH
  //   responses for a UID nobody asked for;
  // - extra_folders: LIST names this many more folders (all alike).
  void flag_updates(bool on);
  void phantom_uid(std::uint32_t uid);
  void open_range_finds_nothing(bool on);
  void search_finds_nothing(bool on);
  void unasked_fetches(std::size_t n);
  void extra_folders(std::size_t n);
  // Quirks of a server in trouble, each as a real server has been seen to be:
  // - refuse_bodies: every BODY[] is answered with this completion after the
  //   tag ("NO [SERVERBUG] ...", "BAD ..."); empty answers them again;
  // - drop_bodies: every BODY[] answer starts and the connection closes;
  // - refuse_examine: after `spare` more EXAMINEs, every EXAMINE is
  //   answered so ("NO [INUSE] ..."); empty opens them again;
  // - lag_uidnext: EXAMINE gives a UIDNEXT this much below the true one
  //   (never below 1), as a replica behind its primary does;
  // - omit_uidnext: EXAMINE gives no UIDNEXT at all (RFC 3501 allows it);
  // - bodies_without_uid: BODY[] answers leave out the UID item (1), or two
  //   answers without it come, the message's and another's (2);
  // - noise: before every FETCH answer, an EXISTS, a RECENT and an EXPUNGE
  //   of a message nobody asked for (RFC 3501 7.4.1: a server may send them
  //   at any time).
  void refuse_bodies(std::string answer);
  void drop_bodies(bool on);
  void refuse_examine(std::string answer, std::size_t spare = 0);
  void lag_uidnext(std::uint32_t by);
  void omit_uidnext(bool on);
  void bodies_without_uid(int mode);
  void noise(bool on);

  // How many BODY[] answers were asked for the message of `uid` in `folder`.
  std::size_t body_fetches(const std::string& folder, std::uint32_t uid) const;
  // How many BODY[] answers it set out to send whole (not refused, dropped,
  // stalled or left without their UID), over every message.
  std::size_t bodies_answered() const;
  // The UIDs `folder` holds now, ascending, and its UIDVALIDITY.
  std::vector<std::uint32_t> uids(const std::string& folder) const;
  std::uint32_t uidvalidity_of(const std::string& folder) const;
  // How many commands it has received, over every connection (the scripted
  // server's log), and a call made as each arrives (before it is answered),
  // with its number from 1.
  void on_command(std::function<void(std::size_t)> observer);
  // The largest UID set one envelope FETCH asked for, and how many asked.
  std::size_t largest_envelope_fetch() const;
  std::size_t envelope_fetches() const;

  // The whole RFC 5322 text the server holds for a message (generated text
  // included), for tests that compare what was stored.
  std::string message_bytes(const std::string& folder, std::uint32_t uid) const;

 private:
  struct Folder {
    std::uint32_t uidvalidity = 1;
    // Above every UID the folder has given: it never goes back, also when
    // the newest message is expunged (RFC 3501 2.3.1.1), unless renumbered.
    std::uint32_t uidnext = 1;
    std::map<std::uint32_t, HostileMessage> messages;
  };

  ImapReply list(const ImapCommand& c);
  ImapReply examine(const ImapCommand& c);
  ImapReply search(const ImapCommand& c);
  ImapReply fetch(const ImapCommand& c);
  const Folder* selected(std::size_t connection) const;  // with mu_ held
  // What the quirks add to a search's matches and a FETCH answer (with mu_
  // held): the flag update a server sends unasked for `uid` (sequence
  // number `seq`), and the FETCH responses for no message asked for.
  bool search_matches_nothing(const std::string& criteria) const;
  std::string flag_update(std::uint32_t seq, std::uint32_t uid) const;
  std::string updates_before_body(const Folder& f, std::uint32_t seq, std::uint32_t uid) const;
  void unasked_answers(ImapReply& reply) const;
  // The EXISTS, RECENT and EXPUNGE a noisy server puts before an answer.
  std::string noise_before(const Folder& f) const;

  struct Quirks {
    bool flag_updates = false;
    std::optional<std::uint32_t> phantom_uid;
    bool open_range_finds_nothing = false;
    bool search_finds_nothing = false;
    std::size_t unasked_fetches = 0;
    std::size_t extra_folders = 0;
    std::string refuse_bodies;
    bool drop_bodies = false;
    std::string refuse_examine;
    std::size_t examine_spare = 0;
    std::uint32_t uidnext_lag = 0;
    bool omit_uidnext = false;
    int bodies_without_uid = 0;
    bool noise = false;
  };
  Quirks quirks_;

  mutable std::mutex mu_;
  std::map<std::string, Folder> folders_;
  std::map<std::size_t, std::string> selected_;  // connection -> folder examined
  std::size_t listing_rate_ = 0;
  std::map<std::pair<std::string, std::uint32_t>, std::size_t> body_fetches_;
  std::size_t largest_envelope_fetch_ = 0;
  std::size_t envelope_fetches_ = 0;
  std::size_t bodies_answered_ = 0;
  std::size_t commands_ = 0;
  std::function<void(std::size_t)> observer_;
  ScriptedImapServer server_;
};

}  // namespace ovel::testkit
