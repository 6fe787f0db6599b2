// The redirect listener, its one connection and the sign-in's wait
// (listener.h).
#include "ingest/oauth_ms/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "ingest/oauth_ms/sentences.h"
#include "rt/stop_fd.h"
#include "rt/task.h"
#include "text/codec.h"
#include "text/unicode.h"

namespace ovel::ingest::oauth_ms {
namespace {

std::string system_text(int error) { return std::system_category().message(error); }

// Waits until `fd` is readable. 0 when it is, -1 once stop is asked, else the
// errno of the failed poll.
int wait_readable(int fd, const rt::StopFd& stop) {
  while (true) {
    if (stop.stop_requested()) return -1;
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop.fd(), POLLIN, 0}};
    const int n = ::poll(fds, 2, stop.poll_timeout(-1));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (stop.stop_requested()) return -1;
    if (fds[0].revents != 0) return 0;
  }
}

// The request line: the bytes up to the first line feed, without a CR before
// it, read as UTF-8 with replacement.
std::string first_line(std::string_view bytes) {
  std::string_view line = bytes.substr(0, bytes.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return text::to_valid_utf8(line);
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

Result<Bound> bind_loopback() {
  rt::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail(fmt::format(fmt::runtime(sentence::kCannotBind), system_text(errno)));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), 4) != 0)
    return fail(fmt::format(fmt::runtime(sentence::kCannotBind), system_text(errno)));
  sockaddr_in chosen{};
  socklen_t length = sizeof chosen;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&chosen), &length) != 0)
    return fail(fmt::format(fmt::runtime(sentence::kCannotReadPort), system_text(errno)));
  return Bound{Listener(std::move(fd)), ntohs(chosen.sin_port)};
}

std::string page_for(const Result<MsTokens>& outcome) {
  const std::string page =
      outcome ? std::string(sentence::kSignedInPage)
              : fmt::format(fmt::runtime(sentence::kFailedPage), text::escape_markup(outcome.error()));
  return fmt::format("{}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                     outcome ? "HTTP/1.1 200 OK" : "HTTP/1.1 400 Bad Request", page.size(), page);
}

void Callback::answer(const Result<MsTokens>& outcome) {
  if (!connection_) return;
  write_all(connection_.get(), page_for(outcome));
  (void)::shutdown(connection_.get(), SHUT_WR);
  // Whatever of the request is still unread is dropped before the close, so
  // the close does not reset the connection under the page.
  char sink[4096];
  while (::recv(connection_.get(), sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
  connection_.reset();
}

Result<Callback> accept_callback(Listener& listener, std::string_view expected_state, std::stop_token stop) {
  const rt::StopFd stop_fd(stop);
  if (int waited = wait_readable(listener.fd(), stop_fd); waited != 0) {
    if (waited < 0) return fail(std::string(sentence::kTimedOut));
    return fail(fmt::format(fmt::runtime(sentence::kCannotAccept), system_text(waited)));
  }
  rt::UniqueFd connection(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!connection) return fail(fmt::format(fmt::runtime(sentence::kCannotAccept), system_text(errno)));

  if (int waited = wait_readable(connection.get(), stop_fd); waited != 0) {
    if (waited < 0) return fail(std::string(sentence::kTimedOut));
    return fail(fmt::format(fmt::runtime(sentence::kCannotRead), system_text(waited)));
  }
  std::vector<char> buffer(kRequestBuffer, '\0');
  ssize_t n;
  do {
    n = ::recv(connection.get(), buffer.data(), buffer.size(), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail(fmt::format(fmt::runtime(sentence::kCannotRead), system_text(errno)));
  const std::string line = first_line(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  listener.close();
  return Callback(std::move(connection), code_from_request(line, expected_state));
}

Result<MsTokens> await_graph_signin(Listener listener, std::string state, std::string verifier, std::uint16_t port,
                                    std::stop_token stop, std::chrono::nanoseconds limit) {
  auto task = rt::spawn(
      [listener = std::move(listener), state = std::move(state), verifier = std::move(verifier),
       port](std::stop_token token) mutable -> Result<MsTokens> {
        auto callback = accept_callback(listener, state, token);
        if (!callback) return fail(std::move(callback.error()));
        Result<MsTokens> outcome = fail(std::string());
        if (const auto& code = callback->code(); code) {
          outcome = exchange(token_client(), *code, verifier, port, token);
        } else {
          outcome = fail(code.error());
        }
        // Past the limit the browser gets no page: the connection closes.
        if (token.stop_requested()) return fail(std::string(sentence::kTimedOut));
        callback->answer(outcome);
        return outcome;
      },
      std::move(stop));
  // Past the limit the task is stopped and ends at once: before the page it
  // answers the time-limit sentence; one that had already answered the
  // browser hands back what the browser was told.
  if (!task.wait_for(limit)) task.request_stop();
  auto outcome = task.get();
  if (!outcome) return fail(outcome.error().what);
  return std::move(*outcome);
}

}  // namespace ovel::ingest::oauth_ms
