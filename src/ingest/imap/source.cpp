// ImapSource: the sign-in and the kept session.
#include "ingest/imap/source.h"

namespace ovel::ingest {

namespace s = imap::sentence;

std::string imap::limit_seconds(std::chrono::milliseconds limit) {
  // A limit of 60000 ms takes the integer branch and gives "60"; 1500 ms leaves a remainder of 500
  // and is divided as a double, giving "1.5".
  if (limit.count() % 1000 == 0) return fmt::format("{}", limit.count() / 1000);
  return fmt::format("{}", static_cast<double>(limit.count()) / 1000.0);
}

ImapSource::ImapSource(std::string account_id, std::string address, std::string password, ImapServer server)
    : account_id_(std::move(account_id)),
      address_(std::move(address)),
      password_(std::move(password)),
      server_(std::move(server)),
      resolver_(imap::system_resolver) {}

// Delegates to the program's constructor first, so the system resolver and the default step limit
// are in place before the seams replace them.
ImapSource::ImapSource(std::string account_id, std::string address, std::string password, ImapServer server,
                       ImapTestSeams seams)
    : ImapSource(std::move(account_id), std::move(address), std::move(password), std::move(server)) {
  // Assigning engages the optional, so connect() uses these anchors instead of the built-in roots
  // even when the seams leave them default-constructed.
  anchors_ = std::move(seams.anchors);
  // An empty resolver must not overwrite the system one set by the delegated constructor, since
  // connect() hands resolver_ to the lookup without a check.
  if (seams.resolver) resolver_ = std::move(seams.resolver);
  step_limit_ = seams.step_limit;
}

std::string ImapSource::display_name() const {
  return server_.is_gmail() ? std::string(s::kGmailName) : server_.host;
}

std::string_view ImapSource::credential_word() const {
  return server_.is_gmail() ? s::kGmailCredential : s::kCredential;
}

std::string ImapSource::sign_in_label() const {
  return fmt::format(fmt::runtime(s::kSignInLabel), display_name());
}

const std::string& ImapSource::login_name() const { return server_.username ? *server_.username : address_; }

Result<imap::Session> ImapSource::connect(std::stop_token stop) const {
  const std::string name = display_name();
  // One Io, and so one deadline, covers every stage below: time spent on a slow lookup is taken
  // from what TLS and LOGIN have left. When a stage fails because that deadline or the stop cut it
  // short, run_bounded replaces the sentence built here with its own.
  return with_io_timeout(sign_in_label(), std::move(stop), [&](const imap::Io& io) -> Result<imap::Session> {
    auto endpoints = imap::resolve(resolver_, server_.host, server_.port, io);
    if (!endpoints) return fail(fmt::format(fmt::runtime(s::kCannotReach), name, endpoints.error()));
    auto fd = imap::connect_tcp(*endpoints, io);
    if (!fd) return fail(fmt::format(fmt::runtime(s::kCannotReach), name, fd.error()));

    const imap::TrustAnchors& anchors = anchors_ ? *anchors_ : imap::TrustAnchors::built_in();
    auto tls = imap::TlsStream::start(std::move(*fd), server_.host, anchors, io);
    if (!tls) {
      const auto& f = tls.error();
      switch (f.stage) {
        case imap::TlsStream::Stage::configure:
          return fail(fmt::format(fmt::runtime(s::kCannotConfigureTls), name, f.text));
        // This sentence quotes the host itself rather than the display name, because the host is
        // the name given to TLS.
        case imap::TlsStream::Stage::name:
          return fail(fmt::format(fmt::runtime(s::kBadTlsName), server_.host, f.text));
        case imap::TlsStream::Stage::handshake:
          return fail(fmt::format(fmt::runtime(s::kCannotStartTls), name, f.text));
      }
    }
    imap::Session session(std::move(*tls));

    // The greeting is passed over whatever it says: a BYE shows at LOGIN.
    auto greeting = session.read_response(io);
    // A stream that ended has no further description worth quoting, so it gets its own sentence;
    // other read failures carry the protocol layer's text.
    if (!greeting) {
      if (greeting.error().kind == imap::Failure::Kind::closed)
        return fail(fmt::format(fmt::runtime(s::kClosedBeforeGreeting), name));
      return fail(fmt::format(fmt::runtime(s::kLostGreeting), name, greeting.error().text));
    }
    // The sentence names the kind of credential and the login failure's text, not the password.
    // Returning here destroys the local session, which closes the connection.
    if (auto login = session.login(login_name(), password_, io); !login)
      return fail(fmt::format(fmt::runtime(s::kRejected), name, credential_word(), login.error().text));
    return session;
  });
}

Result<imap::Session*> ImapSource::session(std::stop_token stop) {
  // Presence is the whole test: a kept session that is already broken is handed out again until
  // drop_session() clears it.
  if (!live_session_) {
    auto made = connect(std::move(stop));
    // live_session_ is still empty at this point, so a failed sign-in leaves nothing behind and
    // the next call tries from the start.
    if (!made) return fail(std::move(made.error()));
    live_session_.emplace(std::move(*made));
  }
  return &*live_session_;
}

}  // namespace ovel::ingest
