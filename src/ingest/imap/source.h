// The IMAP source: how it reaches the server and keeps one signed-in session
// for the operations of a pass.
//
// `connect` makes a new session: lookup, TCP, TLS against the built-in roots,
// the greeting (whatever it says) and LOGIN, all as one step bounded by
// `with_io_timeout` under the sign-in label. `session` hands out the kept
// session, making it on first use; an operation that fails drops it with
// `drop_session`, so the next one signs in again and a stream left in the
// middle of an answer is never read again. Dropping the source (or the
// session) closes the connection without LOGOUT.
//
// As a MailSource it lists new mail (list_new, listing.cpp), fetches bodies
// (fetch_body, body.cpp) and walks older mail for its read, starred and
// list-mail states (refresh_flags, refresh_list_marks, refresh.cpp). A
// source belongs to one task; its operations run one after another.
#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "ingest/imap/folders.h"
#include "ingest/imap/io.h"
#include "ingest/imap/sentences.h"
#include "ingest/imap/server.h"
#include "ingest/imap/session.h"
#include "ingest/imap/transport.h"
#include "ingest/source.h"
#include "text/result.h"

namespace ovel::ingest {

// How long one IMAP step may take.
inline constexpr std::chrono::seconds kImapStepLimit{60};

namespace imap {
// A step limit in the seconds a sentence quotes it in: "60", or "0.25" for
// the fractions only tests use.
std::string limit_seconds(std::chrono::milliseconds limit);

// Runs `step(io)` and words what cut it short: "the mail server did not
// answer ({label}) within {limit}s" for the deadline, "the mail read was
// stopped ({label})" for the stop; any other outcome is the step's own.
template <class F>
auto run_bounded(std::string_view label, std::chrono::milliseconds limit, const Io& io, F&& step)
    -> std::invoke_result_t<F&, const Io&> {
  auto result = std::forward<F>(step)(io);
  if (result) return result;
  if (io.timed_out()) return fail(fmt::format(fmt::runtime(sentence::kNoAnswer), label, limit_seconds(limit)));
  if (io.stopped()) return fail(fmt::format(fmt::runtime(sentence::kStopped), label));
  return result;
}
}  // namespace imap

// Runs `step(const imap::Io&)`, which gives a Result, within `limit` and the
// caller's stop, in run_bounded's words.
template <class F>
auto with_io_timeout(std::string_view label, std::chrono::milliseconds limit, std::stop_token stop, F&& step)
    -> std::invoke_result_t<F&, const imap::Io&> {
  const imap::Io io(std::move(stop), imap::Clock::now() + limit);
  return imap::run_bounded(label, limit, io, std::forward<F>(step));
}

// The same for a step whose answer may be large: it ends on `limit` of
// silence (no byte arriving), not on its length, so a message of many
// megabytes arrives over a slow but live connection.
template <class F>
auto with_io_silence(std::string_view label, std::chrono::milliseconds limit, std::stop_token stop, F&& step)
    -> std::invoke_result_t<F&, const imap::Io&> {
  const imap::Io io(std::move(stop), imap::Clock::now() + limit, limit);
  return imap::run_bounded(label, limit, io, std::forward<F>(step));
}

// What tests change: their CA in place of the built-in roots, a resolver in
// place of the system's, and a shorter step limit (down to fractions of a
// second, for simulations of many passes). Never used by the program.
struct ImapTestSeams {
  imap::TrustAnchors anchors;
  imap::Resolver resolver;  // empty: the system resolver
  std::chrono::milliseconds step_limit = kImapStepLimit;
};

class ImapSource final : public MailSource {
 public:
  // `account_id` is empty when the source only checks a mailbox not saved yet.
  ImapSource(std::string account_id, std::string address, std::string password, ImapServer server);
  // For tests only.
  ImapSource(std::string account_id, std::string address, std::string password, ImapServer server,
             ImapTestSeams seams);

  const std::string& account_id() const { return account_id_; }
  const std::string& address() const { return address_; }
  const ImapServer& server() const { return server_; }

  // "Gmail" or the host as stored; "app password" or "password";
  // "sign in to Gmail" or "sign in to " + host; the username or the address.
  std::string display_name() const;
  std::string_view credential_word() const;
  std::string sign_in_label() const;
  const std::string& login_name() const;

  // A new signed-in session, not kept. The sentences of the sign-in are in
  // sentences.h.
  [[nodiscard]] Result<imap::Session> connect(std::stop_token stop) const;

  // The kept session, signed in first when there is none. The pointer stays
  // valid until drop_session() or the source goes. Nothing is sent when a
  // session is kept: a dead connection shows at the next command.
  [[nodiscard]] Result<imap::Session*> session(std::stop_token stop);
  std::optional<imap::Session>& live_session() { return live_session_; }
  // Closes the kept session (without LOGOUT); the next session() signs in.
  void drop_session() { live_session_.reset(); }

  std::chrono::milliseconds step_limit() const { return step_limit_; }

  // New mail of the inbox and the sent folder since `cursor` (the account's
  // cursor_json), at most 1000 messages per folder, newest first. A failure
  // drops the session; a success keeps it for the rest of the pass.
  [[nodiscard]] Result<Listing> list_new(const std::optional<std::string>& cursor, std::stop_token stop) override;
  // One stored message's whole text, read with BODY.PEEK[] from its folder
  // examined afresh (nothing is marked read). None when the folder's
  // generation changed, the folder is gone or the UID is. The reply is read
  // until the step limit passes without a byte, however long it takes. A
  // failure that left the stream mid-answer drops the session; a refusal
  // (the stream is whole) keeps it, as none and a body do.
  [[nodiscard]] Result<std::optional<FetchedBody>> fetch_body(std::string_view id, std::stop_token stop) override;
  // The message's when the server answered and refused it, sent what could
  // not be read, or went silent or away over it and then answered a fresh
  // sign-in and the folder's EXAMINE; the server's when it could not be
  // reached, signed into or asked.
  Fault body_fault() const override { return body_fault_; }

  // One bounded step of the daily flag sweep and of the once-per-generation
  // list-mark walk (sweep.h). Never none. A failure drops the session and
  // keeps nothing of the step's progress.
  [[nodiscard]] Result<std::optional<FlagRefresh>> refresh_flags(std::string_view cursor,
                                                                 const std::optional<std::string>& stored,
                                                                 std::stop_token stop) override;
  [[nodiscard]] Result<std::optional<ListMarkRefresh>> refresh_list_marks(std::string_view cursor,
                                                                          const std::optional<std::string>& stored,
                                                                          std::stop_token stop) override;

  // The folder and UID of a stored id of this account; none for an id that
  // is not one.
  Place place(std::string_view id) const override;

  // The sent and spam folders, on the kept session, under the "list
  // folders" step.
  [[nodiscard]] Result<imap::Folders> discover_folders(std::stop_token stop);

  // with_io_timeout with this source's step limit.
  template <class F>
  auto with_io_timeout(std::string_view label, std::stop_token stop, F&& step) const {
    return ingest::with_io_timeout(label, step_limit_, std::move(stop), std::forward<F>(step));
  }

 private:
  Result<Listing> list_new_inner(const std::optional<std::string>& cursor, std::stop_token stop);
  Result<std::optional<FetchedBody>> fetch_body_inner(std::string_view id, std::stop_token stop);
  // After a body exchange broke off: a fresh session that examines
  // `folder` within the step limit, kept when it does. Whether it did.
  bool answers_again(const std::string& folder, std::stop_token stop);

  std::string account_id_;
  std::string address_;
  std::string password_;  // never logged, never part of a sentence
  ImapServer server_;
  std::optional<imap::TrustAnchors> anchors_;  // tests only; else the built-in roots
  imap::Resolver resolver_;
  std::chrono::milliseconds step_limit_ = kImapStepLimit;
  std::optional<imap::Session> live_session_;
  Fault body_fault_ = Fault::server;
};

}  // namespace ovel::ingest
