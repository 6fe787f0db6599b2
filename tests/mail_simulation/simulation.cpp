// The mail pass simulation (simulation.h): the world, the schedule of
// faults, the passes and the invariants.
#include "mail_simulation/simulation.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stop_token>
#include <utility>

#include <fmt/format.h>

#include "ingest/imap/cursor.h"
#include "ingest/imap/source.h"
#include "ingest/pass.h"
#include "rt/clock.h"
#include "store/mail/accounts.h"
#include "store/mail/imap_ids.h"
#include "store/mail/skipped.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "support/hostile_imap.h"
#include "support/temp_home.h"
#include "support/test_ca.h"
#include "text/json.h"
#include "text/time.h"

namespace ovel::simulation {
namespace {

using namespace std::chrono_literals;
using Key = std::pair<std::string, std::uint32_t>;  // folder, UID

constexpr std::string_view kAccount = "acct";
constexpr const char* kFolders[] = {"INBOX", "Sent"};

// What a message is, for good.
enum class Kind { good, bad_body, no_sender, no_date, envelope_refused, garbled };

struct Message {
  // Fixed when the message arrives. Faults drawn for a single pass change a copy of what the
  // server holds, never the kind.
  Kind kind = Kind::good;
  std::size_t text_bytes = 0;  // 0: a line of text
  // A set of pass numbers, so two faults drawn for the same message in one pass count once, just
  // as check() allows one more try a pass.
  std::set<int> own_faults;    // passes in which a fault of its own was drawn for it
  // Set for good once a pass has tampered with the envelope. settled() then accepts the message as
  // left out, even after the week.
  bool envelope_faulted = false;
  int added = 0;  // the pass before which it arrived
};

// The one source of chance in a run. Reducing the engine's output with a plain modulo keeps a
// seed's draws the same on every standard library, which the standard distributions do not
// promise. Each draw moves the engine on, so adding, dropping or reordering a draw changes
// everything that follows for the same seed.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : engine_(seed) {}
  // With n at 0 the engine does not move; otherwise the result lies in 0 to n - 1.
  std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : engine_() % n; }
  bool chance(std::uint64_t percent) { return below(100) < percent; }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    // The vector must not be empty: below(0) gives 0, and there would be no element 0 to return.
    return v[below(v.size())];
  }

 private:
  std::mt19937_64 engine_;
};

// A field of /proc/self/status in KiB: "VmRSS:" now, "VmHWM:" at its peak.
std::size_t status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  // stoul skips the blanks after the field's name and stops at the unit, so "VmRSS:   5120 kB"
  // gives 5120. A field that is not found gives 0.
  while (std::getline(status, line))
    if (line.starts_with(field)) return std::stoul(line.substr(field.size()));
  return 0;
}

// From here the peak counts afresh (a seed run after another measures its own).
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The index as one pass left it.
struct Snapshot {
  // Renumbering a folder changes the ids of its messages, so the same mail then shows up here
  // under new keys.
  std::map<std::string, bool> stored;  // id -> whether its text is stored
  std::map<std::string, std::uint32_t> tries;
  std::set<std::string> left_out;
  std::optional<std::string> cursor;
};

// The stop a pass is given, requested when the server receives a chosen
// command; shared with the server's threads, which may still call it after
// the pass is over.
struct StopAtCommand {
  // Guards both target and stop, which the pass's thread replaces between passes while the
  // server's callback reads them.
  std::mutex mu;
  std::size_t target = 0;  // 0: none
  std::stop_source stop;
};

// Holds the expected mailbox in truth_ and plays it against a real index. Each pass changes truth_
// and the server alike, draws faults, runs ingest::pass between two snapshots of the index and
// compares them in check(). The server is healed after every pass, so a fault lasts for one pass
// unless it is drawn again. settled() then compares the index with truth_ itself, before and after
// the week.
class World {
 public:
  World(std::uint64_t seed, const Options& options, Outcome& out)
      : rng_(seed),
        options_(options),
        out_(out),
        clock_(*text::parse_rfc3339("2026-03-02T09:00:00Z")),
        pin_(clock_),
        stopper_(std::make_shared<StopAtCommand>()) {
    open_index();
    const store::MailAccount account{.id = std::string(kAccount),
                                     .provider = "imap",
                                     .address = "ann@x.org",
                                     .auth_ref = "mail.acct",
                                     .created_at = "2026-01-01T00:00:00.000Z",
                                     .imap_server = std::nullopt};
    if (!store::add_mail_account(*store_, account)) throw std::runtime_error("no account");
    // The callback holds its own share of the stopper, so it stays valid for the server's threads
    // even though stopper_ is destroyed before server_. The test is for equality, so commands
    // after the target do not ask for a stop again.
    server_.on_command([stopper = stopper_](std::size_t n) {
      std::lock_guard lock(stopper->mu);
      if (stopper->target != 0 && n == stopper->target) stopper->stop.request_stop();
    });
    for (const char* folder : kFolders) uidvalidity_[folder] = 1;
    // The inbox starts with 5 to 40 messages and Sent with 0 to 10, so truth_ is never empty when
    // its last entry is taken below.
    const auto inbox = 5 + rng_.below(36);
    const auto sent = rng_.below(11);
    for (std::uint64_t i = 0; i < inbox; ++i) arrive("INBOX", 0);
    for (std::uint64_t i = 0; i < sent; ++i) arrive("Sent", 0);
    // In about 15 of 100 seeds one message gets a text of 4 to 11 MiB. The map sorts by folder and
    // then UID, so it is the newest in Sent, or the newest in INBOX when Sent is empty.
    if (rng_.chance(15)) truth_.rbegin()->second.text_bytes = (4 + rng_.below(8)) << 20;
    for (const auto& [key, m] : truth_) publish(key, m);
    // Reset only after the mailbox is published, so that a peak reached while setting up is not
    // held against the passes. The resident size read next is the base of the bound in memory().
    reset_peak();
    baseline_kib_ = status_kib("VmRSS:");
  }

  void run() {
    // Draws 4 to 10 passes when the caller names no number. Naming one skips this draw, which
    // shifts all later draws of the seed.
    const int faulty = options_.faulty_passes > 0 ? options_.faulty_passes : static_cast<int>(4 + rng_.below(7));
    for (int p = 1; p <= faulty; ++p) one_pass(p, true);
    for (int p = faulty + 1; p <= faulty + options_.healthy_passes; ++p) one_pass(p, false);
    settled(/*after_a_week=*/false);
    // Eight days is past the week for which a message rests after its own faults used up its
    // tries, so the next pass has to store it.
    clock_.advance(std::chrono::days(8));
    one_pass(faulty + options_.healthy_passes + 1, false);
    settled(/*after_a_week=*/true);
    memory();
  }

 private:
  // Breaches are collected, not thrown, so one run can report several. Those found by settled()
  // and memory() carry the number of the last pass run.
  void breach(std::string what) { out_.breaches.push_back(fmt::format("pass {}: {}", pass_, std::move(what))); }

  void open_index() {
    auto opened = store::Store::open(dir_.path() / "index.sqlite3");
    if (!opened) throw std::runtime_error(opened.error());
    store_.emplace(std::move(*opened));
  }

  std::string id_of(const Key& k) const {
    // Uses the folder's current UIDVALIDITY, so the id of an unchanged key changes with a
    // renumbering: INBOX 7 goes from imap:acct:INBOX:1:7 to imap:acct:INBOX:4:7 when the value
    // rises from 1 to 4.
    return fmt::format("imap:{}:{}:{}:{}", kAccount, k.first, uidvalidity_.at(k.first), k.second);
  }

  void arrive(const std::string& folder, int before_pass) {
    Message m;
    // One roll decides the kind: 86 in 100 are good, 5 have a refused text, 2 each lack a sender,
    // lack a date or have a refused envelope, and 3 are garbled.
    const auto roll = rng_.below(100);
    m.kind = roll < 86 ? Kind::good
             : roll < 91 ? Kind::bad_body
             : roll < 93 ? Kind::no_sender
             : roll < 95 ? Kind::no_date
             : roll < 97 ? Kind::envelope_refused
                         : Kind::garbled;
    m.added = before_pass;
    // UIDs start at 1 and are not used again after an expunge. This fills in truth_ only; the
    // caller has to publish the message.
    truth_[{folder, ++next_uid_[folder]}] = m;
  }

  testkit::HostileMessage hostile(const Key& k, const Message& m) const {
    testkit::HostileMessage h{
        .uid = k.second,
        .subject = fmt::format("{} {}", k.first, k.second),
        .internal_date = fmt::format("02-Feb-2026 {:02}:{:02}:{:02} +0000", 8 + k.second / 3600, k.second / 60 % 60,
                                     k.second % 60),
        .text = fmt::format("Text of {} {}.", k.first, k.second)};
    h.text_bytes = m.text_bytes;
    switch (m.kind) {
      case Kind::good: break;
      case Kind::bad_body: h.body_refused = true; break;
      case Kind::no_sender: h.from = std::nullopt; break;
      case Kind::no_date: h.internal_date = std::nullopt; break;
      case Kind::envelope_refused: h.envelope_refused = true; break;
      case Kind::garbled: h.garbled = testkit::Garbled::unbalanced; break;
    }
    return h;
  }
  // Sends the message in its lasting form. one_pass() calls it again after a pass to undo the
  // faults put on single messages.
  void publish(const Key& k, const Message& m) { server_.add(k.first, hostile(k, m)); }

  // Changes of the mailbox before a pass with faults: new mail, expunged
  // mail, a new UIDVALIDITY.
  void change_mailbox(std::vector<std::string>& said) {
    const auto arrivals = rng_.below(4);
    for (std::uint64_t i = 0; i < arrivals; ++i) {
      const std::string folder = rng_.chance(80) ? "INBOX" : "Sent";
      arrive(folder, pass_);
      const Key k{folder, next_uid_[folder]};
      publish(k, truth_.at(k));
    }
    if (arrivals) said.push_back(fmt::format("{} new", arrivals));
    if (rng_.chance(15) && !truth_.empty()) {
      // The draw may fall on a message that arrived just above.
      auto it = std::next(truth_.begin(), static_cast<std::ptrdiff_t>(rng_.below(truth_.size())));
      said.push_back(fmt::format("expunge {} {}", it->first.first, it->first.second));
      server_.remove(it->first.first, it->first.second);
      truth_.erase(it);
    }
    if (rng_.chance(6)) {
      const std::string folder = rng_.chance(70) ? "INBOX" : "Sent";
      // The value only ever rises, by 1 to 5. truth_ keeps its keys, so the same messages are now
      // expected under new ids, and the old ids may leave the index without a breach.
      uidvalidity_[folder] += 1 + static_cast<std::uint32_t>(rng_.below(5));
      server_.uidvalidity(folder, uidvalidity_[folder]);
      said.push_back(fmt::format("{} UIDVALIDITY {}", folder, uidvalidity_[folder]));
    }
  }

  // A message drawn at random, when there is one.
  std::optional<Key> any_message() {
    if (truth_.empty()) return std::nullopt;
    return std::next(truth_.begin(), static_cast<std::ptrdiff_t>(rng_.below(truth_.size())))->first;
  }

  struct Drawn {
    std::map<Key, testkit::HostileMessage> altered;  // messages of faults of their own, this pass
    std::optional<std::size_t> stop_after;             // commands into the pass
    ingest::Until until;
    bool kill = false;
  };

  Drawn draw_faults(std::vector<std::string>& said) {
    Drawn d;
    // Notes the fault against the message and returns the copy to alter. try_emplace keeps a copy
    // made earlier in the pass, so several faults on one message add up instead of replacing each
    // other.
    auto own = [&](const Key& k) -> testkit::HostileMessage& {
      truth_.at(k).own_faults.insert(pass_);
      auto [it, fresh] = d.altered.try_emplace(k, hostile(k, truth_.at(k)));
      return it->second;
    };
    // Up to three faults a pass, and the same one may be drawn twice. Faults of the whole server,
    // such as refused texts, are not noted in own_faults, so a try counted for one of them shows
    // up as a breach in check().
    const auto faults = rng_.below(4);
    for (std::uint64_t f = 0; f < faults; ++f) {
      switch (rng_.below(14)) {
        case 0: {
          static const std::vector<std::string> refusals = {
              "NO [SERVERBUG] the message store is damaged", "NO [UNAVAILABLE] try again later",
              "NO [LIMIT] too many at once", "NO cannot do that now", "BAD bodies are off today"};
          const std::string& r = rng_.pick(refusals);
          server_.refuse_bodies(r);
          said.push_back("every text: " + r);
          break;
        }
        case 1:
          server_.drop_bodies(true);
          said.push_back("every text dropped");
          break;
        case 2: {
          const auto spare = 1 + rng_.below(3);
          server_.refuse_examine("NO [INUSE] the folder is busy", spare);
          said.push_back(fmt::format("EXAMINE busy after {}", spare));
          break;
        }
        case 3:
        case 4: {
          const auto n = 1 + rng_.below(2);
          for (std::uint64_t i = 0; i < n; ++i)
            if (auto k = any_message()) {
              const bool drop = rng_.chance(40);
              (drop ? own(*k).body_drops : own(*k).body_stalls) = true;
              said.push_back(fmt::format("{} {} {}", drop ? "drops" : "stalls", k->first, k->second));
            }
          break;
        }
        case 5:
          if (auto k = any_message()) {
            testkit::HostileMessage& m = own(*k);
            // Raises a short text to 150,000 bytes and leaves a larger one as it is. Only this
            // pass's copy grows, so memory() does not see it in truth_.
            m.text_bytes = std::max<std::size_t>(m.text_bytes, 150'000);
            m.body_rate = 30'000;
            said.push_back(fmt::format("trickles {} {}", k->first, k->second));
          }
          break;
        case 6:
          if (auto k = any_message()) {
            const bool drop = rng_.chance(50);
            // Noted in truth_ because the altered copy is gone after the pass, while settled()
            // needs to know of it at the end.
            truth_.at(*k).envelope_faulted = true;
            (drop ? own(*k).envelope_drops : own(*k).envelope_stalls) = true;
            said.push_back(fmt::format("envelope {} {} {}", drop ? "drops" : "stalls", k->first, k->second));
          }
          break;
        case 7:
          server_.flag_updates(true);
          server_.unasked_fetches(1 + rng_.below(20));
          server_.noise(true);
          said.push_back("unsolicited FETCH, EXISTS, EXPUNGE");
          break;
        case 8: {
          // For a moment: a replica behind its primary catches up by the
          // next pass, which is the second look a renumbering needs.
          if (lagged_ == pass_ - 1) break;
          const auto lag = 1 + static_cast<std::uint32_t>(rng_.below(6));
          server_.lag_uidnext(lag);
          lagged_ = pass_;
          said.push_back(fmt::format("UIDNEXT lags {}", lag));
          break;
        }
        case 9:
          server_.omit_uidnext(true);
          // Fits in 32 bits, yet lies far above the UIDs handed out from 1. A cursor that moved up
          // to it would pass later arrivals unread, which check() reports.
          server_.phantom_uid(4'000'000'000u);
          said.push_back("no UIDNEXT, a phantom UID");
          break;
        case 10: {
          const int mode = rng_.chance(60) ? 1 : 2;
          server_.bodies_without_uid(mode);
          said.push_back(mode == 1 ? "texts without their UID" : "two texts without a UID");
          break;
        }
        case 11:
          d.stop_after = 1 + rng_.below(60);
          said.push_back(fmt::format("stopped at command {}", *d.stop_after));
          break;
        case 12:
          d.kill = true;
          said.push_back("killed before the pass");
          break;
        case 13: {
          const auto seconds = 3 + rng_.below(4);
          d.until = ingest::SteadyClock::now() + std::chrono::seconds(seconds);
          said.push_back(fmt::format("{}s for the pass", seconds));
          // A message too large for so short a time is its own trouble.
          for (auto& [k, m] : truth_)
            if (m.text_bytes > 0) m.own_faults.insert(pass_);
          break;
        }
      }
    }
    return d;
  }

  // Undoes every setting of the whole server that draw_faults() can make. A new fault of that sort
  // needs its line here, or it leaks into the following passes, the healthy ones included.
  void heal() {
    server_.refuse_bodies("");
    server_.drop_bodies(false);
    server_.refuse_examine("");
    server_.flag_updates(false);
    server_.unasked_fetches(0);
    server_.noise(false);
    server_.lag_uidnext(0);
    server_.omit_uidnext(false);
    server_.phantom_uid(0);
    server_.bodies_without_uid(0);
  }

  Snapshot snapshot() {
    Snapshot s;
    // Reads the file through a connection of its own, beside the store the pass uses. A failed
    // query of the messages throws, which ends the seed with a breach.
    auto conn = store::Conn::open((dir_.path() / "index.sqlite3").string());
    if (!conn) throw std::runtime_error(conn.error());
    auto st = conn->prepare("SELECT id, body IS NOT NULL FROM messages WHERE account = ?1");
    if (!st) throw std::runtime_error(st.error());
    st->bind_all(kAccount);
    auto walked = st->rows([&](const store::Stmt& row) { s.stored[row.text(0).value_or("")] = row.flag(1).value_or(false); });
    if (!walked) throw std::runtime_error(walked.error());
    auto cursor = conn->scalar<std::string>("SELECT cursor_json FROM mail_accounts WHERE id = 'acct'");
    if (cursor && *cursor) s.cursor = **cursor;
    auto failures = store::failed_bodies(*store_, kAccount);
    if (!failures) throw std::runtime_error(failures.error());
    for (const auto& [id, f] : *failures) s.tries[id] = f.tries;
    auto skipped = store::skipped_messages(*store_, kAccount);
    if (!skipped) throw std::runtime_error(skipped.error());
    for (const auto& m : *skipped) s.left_out.insert(m.id);
    return s;
  }

  int own_faults(const std::string& id) const {
    for (const auto& [k, m] : truth_) {
      if (id_of(k) != id) continue;
      // Such a message has a fault in every pass, so the pass number is the most tries it can
      // have. Ids that match no current message, whether expunged or of an older generation, get
      // the same limit below.
      if (m.kind == Kind::bad_body) return pass_;
      return static_cast<int>(m.own_faults.size());
    }
    return pass_;  // gone from the server since: not ours to judge
  }

  void one_pass(int p, bool faulty) {
    // Set before anything else, since arrivals, faults and breaches are all recorded under this
    // number.
    pass_ = p;
    ++out_.passes;
    std::vector<std::string> said;
    Drawn d;
    if (faulty) {
      change_mailbox(said);
      d = draw_faults(said);
    }
    // Recorded before the pass runs, so the faults are still there for a replay if something
    // throws later in the pass.
    out_.faults.push_back(fmt::format("pass {}: {}", p, said.empty() ? "healthy" : fmt::format("{}", fmt::join(said, "; "))));
    for (const auto& [k, h] : d.altered) server_.add(k.first, h);
    if (d.kill) {
      // Closes the old store before the same file is opened again.
      store_.reset();
      open_index();
    }

    const Snapshot before = snapshot();
    const std::size_t answered_before = server_.bodies_answered();
    std::stop_token stop;
    {
      std::lock_guard lock(stopper_->mu);
      // A stop once requested cannot be taken back, so every pass needs a fresh source; the old
      // one would stop all later passes at once.
      stopper_->stop = std::stop_source();
      // The server counts commands over its whole life, so the drawn number is added to those
      // already received: 120 so far and a draw of 7 give 127.
      stopper_->target = d.stop_after ? server_.script().commands().size() + *d.stop_after : 0;
      stop = stopper_->stop.get_token();
    }
    const std::size_t commands_before = server_.script().commands().size();
    Result<ingest::SyncReport> report = fail(std::string("not run"));
    {
      auto accounts = store::list_mail_accounts(*store_);
      if (!accounts || accounts->empty()) throw std::runtime_error("the account is gone");
      ingest::ImapTestSeams seams;
      seams.anchors = *ingest::imap::TrustAnchors::from_pem(ca_.ca_pem());
      seams.step_limit = faulty ? 400ms : 3000ms;
      ingest::ImapSource source(std::string(kAccount), "ann@x.org", "pw",
                                ingest::ImapServer{"localhost", static_cast<std::uint16_t>(server_.port()), "ann"},
                                std::move(seams));
      const bool debug = std::getenv("OVEL_SIM_DEBUG") != nullptr;
      report = ingest::pass(
          *store_, accounts->front(), source,
          [&](const ingest::SyncEvent& e) {
            if (debug) fmt::print("  event {}\n", text::dump_json(text::Json(e)));
          },
          stop, d.until);
    }
    {
      std::lock_guard lock(stopper_->mu);
      // Without this, a command that arrives after the pass could still request the stop.
      stopper_->target = 0;
    }
    heal();
    for (const auto& [k, h] : d.altered)
      if (truth_.contains(k)) publish(k, truth_.at(k));
    const std::size_t answered = server_.bodies_answered() - answered_before;
    // A pass with faults may fail and is still checked; only a failure on a healed server is a
    // breach in itself.
    if (!faulty && !report) breach("a pass of a healed server failed: " + report.error());

    const Snapshot after = snapshot();
    // For a replay: what the index holds after the pass.
    if (std::getenv("OVEL_SIM_DEBUG")) {
      fmt::print("pass {} report {}\n", p, report ? "ok" : report.error());
      for (const auto& [id, t] : after.stored) fmt::print("  stored {} {}\n", id, t);
      for (const auto& id : after.left_out) fmt::print("  left {}\n", id);
      fmt::print("  cursor {}\n", after.cursor.value_or("-"));
      for (const auto& [id, n] : after.tries) fmt::print("  tries {} {}\n", id, n);
      const auto commands = server_.script().commands();
      for (std::size_t i = commands_before; i < commands.size(); ++i)
        fmt::print("  command {} {}\n", commands[i].verb, commands[i].args.substr(0, 80));
      for (const auto& [k, m] : truth_) fmt::print("  truth {} {} kind {}\n", k.first, k.second, static_cast<int>(m.kind));
    }
    // A failed pass has no counts to compare, so check() gets null and skips that part alone.
    check(before, after, answered, report.has_value() ? &*report : nullptr);
    clock_.advance(10min);
  }

  void check(const Snapshot& before, const Snapshot& after, std::size_t answered, const ingest::SyncReport* report) {
    // Tries: once a pass at most, only for faults of the message's own, and
    // none in a pass in which the server sent no text.
    for (const auto& [id, n] : after.tries) {
      // A message without an entry has 0 tries. Entries may also vanish or shrink, which the tests
      // below let pass.
      const std::uint32_t was = before.tries.contains(id) ? before.tries.at(id) : 0;
      if (n > was + 1) breach(fmt::format("{} counted {} times in one pass", id, n - was));
      if (n > was && answered == 0) breach(fmt::format("{} counted in a pass in which no text came", id));
      if (static_cast<int>(n) > own_faults(id))
        breach(fmt::format("{} counted {} times with {} faults of its own", id, n, own_faults(id)));
    }
    // Nothing stored deleted on a guess; no stored text lost.
    for (const auto& [id, had_text] : before.stored) {
      auto now = after.stored.find(id);
      if (now == after.stored.end()) {
        // An old id may go only if it names a folder but not that folder's current UIDVALIDITY.
        // The closing colon in the prefix matters: without it a current value of 1 would also
        // match an old id with 12.
        bool renumbered = false;
        for (const char* folder : kFolders)
          if (id.starts_with(fmt::format("imap:{}:{}:", kAccount, folder)) &&
              !id.starts_with(fmt::format("imap:{}:{}:{}:", kAccount, folder, uidvalidity_.at(folder))))
            renumbered = true;
        if (!renumbered) breach(fmt::format("{} was deleted though its folder was not renumbered", id));
      } else if (had_text && !now->second) {
        breach(fmt::format("{} lost its stored text", id));
      }
    }
    // The cursor passes no UID that is neither stored nor left out.
    if (after.cursor) {
      auto cursor = ingest::imap::read_cursor(*after.cursor);
      if (!cursor) {
        breach("the cursor does not read: " + cursor.error());
      } else {
        for (const auto& [folder, entry] : *cursor) {
          // An entry for another generation says nothing about the UIDs the folder has now.
          if (!uidvalidity_.contains(folder) || uidvalidity_.at(folder) != entry.uidvalidity) continue;
          for (const auto& [k, m] : truth_) {
            if (k.first != folder || k.second > entry.last_uid) continue;
            // Messages at or below the backfill ceiling are still owed unless a listed range
            // covers them. With last_uid 40, a ceiling of 20 and a listed range of 15 to 18, UIDs
            // 30 and 17 must be stored or left out, while UID 10 is backlog and may be missing.
            // Without a ceiling, everything up to last_uid must be accounted for.
            const bool backlog =
                entry.backfill_ceiling && k.second <= *entry.backfill_ceiling &&
                std::ranges::none_of(entry.listed_below,
                                     [&](const ingest::imap::UidRange& r) { return k.second >= r.from && k.second <= r.to; });
            if (backlog) continue;
            const std::string id = id_of(k);
            if (!after.stored.contains(id) && !after.left_out.contains(id))
              breach(fmt::format("the cursor passed {} {} unread", folder, k.second));
          }
        }
      }
    }
    // Each message counted once.
    if (report) {
      // Counts ids, not messages, so mail stored again under a new UIDVALIDITY is new here and
      // must be so in the report.
      std::size_t fresh = 0;
      for (const auto& [id, t] : after.stored) fresh += !before.stored.contains(id);
      if (report->inserted != fresh)
        breach(fmt::format("the report counts {} new messages, the index holds {} new", report->inserted, fresh));
      std::size_t listed = 0;
      for (const auto& id : after.left_out) listed += !before.left_out.contains(id);
      if (report->skipped != listed)
        breach(fmt::format("the report counts {} left out, the list gained {}", report->skipped, listed));
    }
  }

  // Every message on the server stored with its text, or left out for a
  // reason of its own; after a week, every good one stored with its text.
  void settled(bool after_a_week) {
    const Snapshot s = snapshot();
    // Only the folders' current generations are in the index.
    for (const auto& [id, text] : s.stored)
      for (const char* folder : kFolders)
        if (auto v = store::imap_generation_of(id, kAccount, folder); v && *v != uidvalidity_.at(folder))
          breach(fmt::format("{} is of a generation its server replaced", id));
    for (const auto& [k, m] : truth_) {
      const std::string id = id_of(k);
      const bool text = s.stored.contains(id) && s.stored.at(id);
      const bool left = s.left_out.contains(id);
      const std::string where = fmt::format("{} {} ({})", k.first, k.second, id);
      switch (m.kind) {
        // Being left out for failed texts is accepted only before the week is over, and only if
        // faults were drawn for the message in at least kBodyTries passes.
        case Kind::good:
          if (text) break;
          if (left && m.envelope_faulted) break;
          if (left && !after_a_week && m.own_faults.size() >= ingest::kBodyTries) break;
          breach(fmt::format("{} is neither stored with its text nor left out for a reason of its own{}", where,
                             after_a_week ? " a week later" : ""));
          break;
        case Kind::bad_body:
          if (!left) breach(fmt::format("{}, whose text the server always refuses, is not left out", where));
          break;
        // Covers a missing sender or date and a refused or garbled envelope.
        default:
          if (!left) breach(fmt::format("{}, whose envelope cannot be filed, is not left out", where));
          if (s.stored.contains(id) && !m.envelope_faulted) breach(fmt::format("{} is stored without an envelope", where));
          break;
      }
    }
  }

  void memory() {
    std::size_t largest = 0;
    for (const auto& [k, m] : truth_) largest = std::max(largest, m.text_bytes);
    const std::size_t peak = status_kib("VmHWM:");
    // All in KiB. With a base of 50,000 and a largest text of 8 MiB this gives 50,000 + 16,384 +
    // 102,400 = 168,784.
    const std::size_t bound = baseline_kib_ + (2 * largest >> 10) + (100u << 10);
    if (peak > bound) breach(fmt::format("peak memory {} KiB, above the bound of {} KiB", peak, bound));
  }

  Rng rng_;
  Options options_;
  Outcome& out_;
  rt::FakeClock clock_;
  // Built from clock_, so it has to be declared after it.
  rt::ScopedClock pin_;
  testkit::TempDir dir_{"ovel-mail-simulation"};
  // Declared after dir_, so the index is closed before the directory object is destroyed.
  std::optional<store::Store> store_;
  testkit::TestCa ca_;
  testkit::HostileImapServer server_{ca_};
  std::shared_ptr<StopAtCommand> stopper_;
  // What the server should hold. Random picks go by position, so the sorted order is part of what
  // makes a seed repeatable.
  std::map<Key, Message> truth_;
  std::map<std::string, std::uint32_t> uidvalidity_;
  // Holds the last UID given out, not the next: arrive() increments it before use.
  std::map<std::string, std::uint32_t> next_uid_;
  std::size_t baseline_kib_ = 0;
  int pass_ = 0;
  // Passes start at 1, so -1 never equals the pass before and the first lag is always allowed.
  int lagged_ = -1;  // the last pass with a lagging UIDNEXT
};

}  // namespace

Outcome simulate(std::uint64_t seed, const Options& options) {
  Outcome out;
  out.seed = seed;
  try {
    // World writes through the reference to out, so the passes, faults and breaches recorded
    // before an exception are kept, and the exception itself becomes one more breach.
    World world(seed, options, out);
    world.run();
  } catch (const std::exception& e) {
    out.breaches.push_back(fmt::format("the simulation could not go on: {}", e.what()));
  }
  return out;
}

}  // namespace ovel::simulation
