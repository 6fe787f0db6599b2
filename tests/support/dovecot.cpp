// Dovecot: configuration, start with port retries, Maildir delivery, doveadm.
#include "support/dovecot.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

namespace ovel::testkit {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A port that was free a moment ago on 127.0.0.1.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  // Binding to port 0 lets the kernel choose, and this reads the choice back. Once the socket is
  // closed another process may take the port, which is why start_once() can ask for a new try.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// On loopback a connect succeeds or is refused at once, so this can be polled.
bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// A pidfd becomes readable when its process ends, and a poll with timeout 0 asks without waiting.
// If no pidfd can be opened, the process counts as gone.
bool exited(pid_t pid) {
  rt::UniqueFd fd = rt::open_pidfd(pid);
  if (!fd) return true;
  pollfd p{fd.get(), POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

}  // namespace

// The order matters: the owner's ids must be known before files are handed over, and the
// certificate, folders and password file must exist before the server starts.
Dovecot::Dovecot(Options options) : options_(std::move(options)) {
  // The account that owns the mail: an existing unprivileged one.
  const passwd* pw = ::getpwnam("nobody");
  if (!pw) throw std::runtime_error("dovecot fixture: no account 'nobody' to own the mail");
  mail_uid_ = pw->pw_uid;
  mail_gid_ = pw->pw_gid;

  // The mail account must be able to walk down to its home.
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  // config() points dovecot at server.pem and server.key in this folder.
  ca_.write_to(dir_.path());
  for (const char* sub : {"run", "state", "home"}) fs::create_directories(dir_ / sub);
  // Mode 0711: the mail account may pass through but not list the folder.
  fs::permissions(dir_ / "home", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::create_directories(maildir());
  // own() is not recursive. This covers the user's home; the Maildir inside it is handed over when
  // INBOX is created below.
  own(dir_ / "home" / user_);
  for (const std::string& f : {std::string("INBOX"), options_.sent_folder, std::string("Junk")}) create_folder(f);
  // Doubled braces are literal ones in a format string, so the line has the user, a colon, {PLAIN}
  // and the password, then six colons for empty fields.
  write_file(dir_ / "passwd", fmt::format("{}:{{PLAIN}}{}::::::\n", user_, password_));

  // start_once() returns false only when a port was taken, so only that is tried again; other
  // failures throw straight away.
  for (int attempt = 0; attempt < 8; ++attempt)
    if (start_once()) return;
  throw std::runtime_error("dovecot fixture: dovecot did not start:\n" + log());
}

// Stops the server before the members go, while its folder still exists.
Dovecot::~Dovecot() {
  if (child_) child_->kill();
}

// Reads the ports from the members, so it must be called after they are picked and again for each
// attempt. The mail location's "~" is the home given in userdb, which leads to the same folder as
// maildir().
std::string Dovecot::config() const {
  const fs::path& d = dir_.path();
  // In this text {{ and }} come out as single braces for dovecot, and single braces name the
  // arguments at the end.
  return fmt::format(R"(# written by the test fixture
base_dir = {d}/run
state_dir = {d}/state
instance_name = ovel-test-{imaps}
log_path = {d}/dovecot.log
info_log_path = {d}/dovecot.log
debug_log_path = {d}/dovecot.log
protocols = imap
listen = 127.0.0.1
ssl = yes
ssl_cert = <{d}/server.pem
ssl_key = <{d}/server.key
ssl_min_protocol = TLSv1.2
disable_plaintext_auth = no
auth_mechanisms = plain login
auth_verbose = yes
auth_failure_delay = 0
first_valid_uid = 1
first_valid_gid = 1
mail_location = maildir:~/Maildir
# A test server loses nothing it needs on a crash; without this every sync
# waits for the disk.
mail_fsync = never
# Only this server and its doveadm change the folders once a test has
# delivered: without it every EXAMINE rescans and rewrites the folder's
# index of file names, which costs tens of milliseconds a command in a folder
# of thousands.
maildir_very_dirty_syncs = yes
mail_privileged_group =
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {d}/passwd
}}
userdb {{
  driver = static
  args = uid={uid} gid={gid} home={d}/home/%u
}}
namespace inbox {{
  inbox = yes
  separator = /
  mailbox "{sent}" {{
    special_use = \Sent
  }}
  mailbox Junk {{
    special_use = \Junk
  }}
}}
service imap-login {{
  inet_listener imap {{
    address = 127.0.0.1
    port = {plain}
  }}
  inet_listener imaps {{
    address = 127.0.0.1
    port = {imaps}
    ssl = yes
  }}
}}
service stats {{
  unix_listener stats-reader {{
    mode = 0666
  }}
  unix_listener stats-writer {{
    mode = 0666
  }}
}}
protocol imap {{
  mail_max_userip_connections = 200
}}
)",
                     fmt::arg("d", d.string()), fmt::arg("imaps", imaps_port_), fmt::arg("plain", plain_port_),
                     fmt::arg("uid", mail_uid_), fmt::arg("gid", mail_gid_), fmt::arg("sent", options_.sent_folder));
}

bool Dovecot::start_once() {
  imaps_port_ = free_port();
  // The first port is already closed again, so the kernel may hand out the same one twice.
  do plain_port_ = free_port();
  while (plain_port_ == imaps_port_);
  write_file(dir_ / "dovecot.conf", config());
  // Emptied for each attempt, or an "Address already in use" from an earlier one would be found
  // below and hide the real cause.
  write_file(dir_ / "dovecot.log", "");

  rt::Command cmd;
  // -F keeps dovecot in the foreground, so the child's pid is the server's own, which exited() and
  // kill() rely on.
  cmd.argv = {"dovecot", "-F", "-c", (dir_ / "dovecot.conf").string()};
  cmd.env.emplace_back("PATH", "/usr/sbin:/usr/bin:/sbin:/bin");
  cmd.in = rt::Stdio::null;
  cmd.out = rt::Stdio::null;
  cmd.err = rt::Stdio::null;
  cmd.term_grace = 2000ms;
  auto child = rt::Child::start(cmd);
  if (!child) throw std::runtime_error("dovecot fixture: " + child.error());
  child_ = std::make_unique<rt::Child>(std::move(*child));

  auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline) {
    // A server that has quit ends the wait at once instead of using up the 15 seconds.
    if (exited(child_->pid())) break;
    if (accepts(imaps_port_) && accepts(plain_port_)) return true;
    std::this_thread::sleep_for(20ms);
  }
  // Stop the child before reading the log, so that a server that was merely slow does not run on
  // into the next attempt.
  child_->kill();
  child_.reset();
  if (log().find("Address already in use") != std::string::npos) return false;
  throw std::runtime_error("dovecot fixture: dovecot did not start:\n" + log());
}

// Giving a file to another account takes root's rights on Linux; without them the fixture throws.
void Dovecot::own(const fs::path& p) const {
  if (::chown(p.c_str(), mail_uid_, mail_gid_) != 0)
    throw std::runtime_error("dovecot fixture: cannot hand " + p.string() + " to the mail account");
}

fs::path Dovecot::maildir() const { return dir_ / "home" / user_ / "Maildir"; }

// Nested mailboxes are not nested on disk: "a/b" becomes the folder ".a.b" directly under the
// root.
fs::path Dovecot::folder_path(std::string_view mailbox) const {
  if (mailbox == "INBOX") return maildir();
  std::string name = "." + std::string(mailbox);
  for (char& c : name)
    if (c == '/') c = '.';
  return maildir() / name;
}

void Dovecot::create_folder(std::string_view mailbox) {
  fs::path f = folder_path(mailbox);
  fs::create_directories(f);
  own(f);
  for (const char* sub : {"cur", "new", "tmp"}) {
    fs::create_directories(f / sub);
    own(f / sub);
  }
  // Maildir++ marks a subfolder with an empty maildirfolder file; the root has none.
  if (mailbox != "INBOX") {
    write_file(f / "maildirfolder", "");
    own(f / "maildirfolder");
  }
}

void Dovecot::deliver(std::string_view mailbox, std::string_view message, std::string_view flags,
                      std::optional<std::chrono::system_clock::time_point> arrived) {
  fs::path f = folder_path(mailbox);
  if (!fs::exists(f / "new")) create_folder(mailbox);
  // The counter keeps names unique within this fixture: the first has 1700000000 and M0, the next
  // 1700000001 and M1.
  std::string base = fmt::format("{}.M{}P{}.ovel", 1700000000 + delivered_, delivered_, ::getpid());
  ++delivered_;
  // Maildir keeps flags in the file name, after ":2,", and only in cur. With "S" the name ends in
  // ":2,S"; without flags the file goes to new.
  fs::path file = flags.empty() ? f / "new" / base : f / "cur" / fmt::format("{}:2,{}", base, flags);
  write_file(file, message);
  // Set after writing, which would otherwise reset the time; the change of owner below leaves it
  // alone.
  if (arrived) fs::last_write_time(file, std::chrono::file_clock::from_sys(*arrived));
  own(file);
}

std::string Dovecot::doveadm(const std::vector<std::string>& words, const std::vector<std::string>& args) const {
  rt::Command cmd;
  cmd.argv = {"doveadm", "-c", (dir_ / "dovecot.conf").string()};
  cmd.argv.insert(cmd.argv.end(), words.begin(), words.end());
  // -u belongs after the command's words and before its arguments, since options ahead of the
  // command are read as global ones.
  cmd.argv.insert(cmd.argv.end(), {"-u", user_});
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  cmd.env.emplace_back("PATH", "/usr/sbin:/usr/bin:/sbin:/bin");
  auto r = rt::run(cmd, {}, std::chrono::seconds(30));
  // Here the command gave no result at all; the check below is for one that ran and reported
  // failure.
  if (!r) throw std::runtime_error("doveadm: " + r.error());
  if (!r->status.success())
    throw std::runtime_error("doveadm " + r->status.describe() + ": " + r->err + r->out);
  return r->out;
}

// Reads the whole file anew on each call; a missing or empty log gives an empty string.
std::string Dovecot::log() const {
  std::ifstream in(dir_ / "dovecot.log");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Looks before it checks the time, so even a limit of zero reads the log once. Text logged before
// the call counts too.
bool Dovecot::wait_for_log(std::string_view text, std::chrono::milliseconds limit) const {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (log().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

}  // namespace ovel::testkit
