// The sweep over the directly read mailboxes (see mailboxes.h).
#include "scheduler/mailboxes.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "auth/keychain_wait.h"
#include "ingest/imap/server.h"
#include "ingest/pass.h"
#include "ingest/sentences.h"
#include "ingest/secrets/secrets.h"
#include "keychain/keychain.h"
#include "scheduler/seams.h"
#include "scheduler/sentences.h"
#include "store/keys.h"
#include "store/sentences.h"
#include "store/settings.h"
#include "store/mail/message.h"
#include "telemetry/run.h"
#include "text/unicode.h"

namespace ovel::scheduler {
namespace {

constexpr std::string_view kImap = "imap";
constexpr std::string_view kGraph = "graph";
constexpr std::string_view kStepPass = "pass";
constexpr std::string_view kStepCredentials = "credentials";

// The accounts being read, process-wide.
class AccountHolds {
 public:
  // Waits until no one reads `id`, then takes it; false when stopped first.
  bool enter(const std::string& id, std::stop_token stop) {
    std::unique_lock lock(mu_);
    if (!cv_.wait(lock, stop, [&] { return !busy_.contains(id); })) return false;
    busy_.insert(id);
    return true;
  }
  void leave(const std::string& id) {
    {
      std::lock_guard lock(mu_);
      busy_.erase(id);
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::set<std::string, std::less<>> busy_;
};

AccountHolds& holds() {
  static AccountHolds h;
  return h;
}

class AccountHold {
 public:
  AccountHold(std::string id, std::stop_token stop) : id_(std::move(id)), held_(holds().enter(id_, std::move(stop))) {}
  ~AccountHold() {
    if (held_) holds().leave(id_);
  }
  AccountHold(const AccountHold&) = delete;
  AccountHold& operator=(const AccountHold&) = delete;
  bool held() const { return held_; }

 private:
  std::string id_;
  bool held_;
};

AccountResult before_pass(std::string message) { return std::unexpected(AccountFailure{false, std::move(message)}); }

AccountResult run_pass(store::Store& store, const store::MailAccount& account, ingest::MailSource& source,
                       const ingest::EventSink& sink, std::stop_token stop, ingest::Until until) {
  auto report = ingest::pass(store, account, source, sink, std::move(stop), until);
  if (!report) return std::unexpected(AccountFailure{true, std::move(report.error())});
  return std::move(*report);
}

std::string joined(const std::vector<std::string>& parts) { return fmt::format("{}", fmt::join(parts, sentence::kDot)); }

// The sentence with each message it quotes by its id ('...', as the mail
// sources write them) named by its sender and subject: an id means nothing
// to the founder. A quoted text that is no stored message's id (a folder, a
// server name) stays as it is; so does everything when the index cannot be
// read.
std::string named_messages(store::Store& store, std::string says) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t open; (open = says.find('\'', from)) != std::string::npos;) {
    const std::size_t close = says.find('\'', open + 1);
    if (close == std::string::npos) break;
    const std::string_view quoted = std::string_view(says).substr(open + 1, close - open - 1);
    auto m = quoted.empty() ? Result<std::optional<store::StoredMessage>>() : store::message(store, quoted);
    if (!m || !*m) {
      out.append(says, from, close - from);
      from = close;
      continue;
    }
    const std::string_view name = (*m)->from_name ? text::trim(*(*m)->from_name) : std::string_view();
    const std::string_view who = name.empty() ? std::string_view((*m)->from_email) : name;
    const std::string_view subject = (*m)->subject ? text::trim(*(*m)->subject) : std::string_view();
    out.append(says, from, open - from);
    out += subject.empty() ? fmt::format(fmt::runtime(sentence::kMessageWithoutSubject), who)
                           : fmt::format(fmt::runtime(sentence::kMessageNamed), who, subject);
    from = close + 1;
  }
  out.append(says, from);
  return out;
}

// The trouble events one account's pass sends, noted on their way to the
// caller's sink.
class TroubleNotes {
 public:
  explicit TroubleNotes(const ingest::EventSink& sink)
      : sink_([this, &sink](const ingest::SyncEvent& e) {
          if (const auto* t = std::get_if<ingest::SyncEvent::Trouble>(&e.value)) seen_.push_back(*t);
          if (sink) sink(e);
        }) {}
  TroubleNotes(const TroubleNotes&) = delete;
  TroubleNotes& operator=(const TroubleNotes&) = delete;

  const ingest::EventSink& sink() const { return sink_; }

  // The steps that failed alone, one sentence per step in the order they
  // first failed: every trouble of a pass that succeeded, and of one that
  // failed every trouble but the one it ended with.
  struct Alone {
    std::string step;
    std::string says;
  };
  std::vector<Alone> alone(const AccountResult& result) const {
    std::vector<Alone> out;
    std::set<std::string, std::less<>> steps;
    for (const ingest::SyncEvent::Trouble& t : seen_) {
      if (!result && t.message == result.error().message) continue;
      if (!steps.insert(t.step).second) continue;
      out.push_back({t.step, in_words(t)});
    }
    return out;
  }

  // A step of a read that went through, which the read left waiting, rather
  // than one that kept mail from being read at all.
  static bool leaves_waiting(std::string_view step) {
    return step == ingest::step::kBody || step == ingest::step::kFlags || step == ingest::step::kLists;
  }

 private:
  static std::string in_words(const ingest::SyncEvent::Trouble& t) {
    std::string_view words = "{}";
    if (t.step == ingest::step::kBody) words = sentence::kTextStopped;
    if (t.step == ingest::step::kFlags) words = sentence::kFlagsNotReread;
    if (t.step == ingest::step::kLists) words = sentence::kListsNotReread;
    return fmt::format(fmt::runtime(words), t.message);
  }

  std::vector<ingest::SyncEvent::Trouble> seen_;
  ingest::EventSink sink_;
};

}  // namespace

AccountOutcome mail_sync_outcome(AccountResult result) {
  AccountOutcome out;
  if (result) {
    out.report = std::move(*result);
    return out;
  }
  AccountFailure& failure = result.error();
  if (failure.from_pass) {
    out.trouble = AccountTrouble{std::string(kStepPass), std::move(failure.message)};
    return out;
  }
  out.event = ingest::SyncEvent(ingest::SyncEvent::Trouble{std::string(kStepCredentials), failure.message});
  out.trouble = AccountTrouble{std::string(kStepCredentials), std::move(failure.message)};
  return out;
}

AccountResult mail_sync_imap_account(store::Store& store, const store::MailAccount& account,
                                     const ingest::EventSink& sink, std::stop_token stop, ingest::Until until) {
  auto password = ingest::secrets::load_or_say_why(account.auth_ref);
  if (!password) return before_pass(std::move(password.error()));
  auto server = ingest::ImapServer::from_row(account.imap_server);
  if (!server) return before_pass(std::move(server.error()));
  auto source = seams()->imap_source(account, std::move(*password), std::move(*server));
  return run_pass(store, account, *source, sink, std::move(stop), until);
}

AccountResult mail_sync_graph_account(store::Store& store, const store::MailAccount& account,
                                      const ingest::EventSink& sink, std::stop_token stop, ingest::Until until) {
  auto credential = ingest::secrets::load_or_say_why(account.auth_ref);
  if (!credential) return before_pass(std::move(credential.error()));
  auto leg = seams()->graph_source(account, *credential);
  if (!leg) return before_pass(std::move(leg.error()));
  AccountResult result = run_pass(store, account, *leg->source, sink, std::move(stop), until);
  // The tokens may have been renewed while the pass read; they go back every
  // time, changed or not, and a failure here leaves the result as it is.
  if (auto tokens = leg->tokens_json()) {
    (void)auth::blocking_with_keychain_timeout(
        [service = std::string(ingest::secrets::kMailService), auth_ref = account.auth_ref,
         value = std::move(*tokens)] { return keychain::write(service, auth_ref, value); });
  }
  return result;
}

Result<MailboxSweep> sync_every_mailbox(store::Store& store, const ingest::EventSink& sink, std::stop_token stop,
                                        ingest::Until until, std::size_t legs_after) {
  auto accounts = store::list_mail_accounts(store);
  if (!accounts) return fail(std::move(accounts.error()));
  const std::shared_ptr<const Seams> s = seams();

  MailboxSweep sweep;
  std::vector<std::string>& failures = sweep.failures;
  for (std::size_t turn = 0; turn < accounts->size(); ++turn) {
    const store::MailAccount& account = (*accounts)[turn];
    // Whose trouble it is, told when more than one mailbox could have it.
    const auto told = [&](std::string says) {
      says = named_messages(store, std::move(says));
      if (accounts->size() < 2 || says.find(account.address) != std::string::npos) return says;
      return fmt::format("{}: {}", account.address, says);
    };
    if (stop.stop_requested()) return fail(std::string(store::sentence::kStopped));
    AccountResult result;
    TroubleNotes notes(sink);
    if (account.provider == kImap || account.provider == kGraph) {
      AccountHold hold(account.id, stop);
      if (!hold.held()) return fail(std::string(store::sentence::kStopped));
      // Its part of what is left, beside the accounts after it and the
      // reads after the sweep.
      const auto parts = static_cast<int>(accounts->size() - turn + legs_after);
      const ingest::Until share = ingest::share_of(until, 1, parts);
      // A mailbox's first mail changes what the passes that read mail would
      // find, whether its pass then succeeded or not: once it is in, they
      // are due again (store::mailboxes_changed_at). A failed read counts as
      // mail already there, so that nothing is marked on a guess.
      const bool had_mail = store::account_has_mail(store, account.id).value_or(true);
      result = account.provider == kImap ? mail_sync_imap_account(store, account, notes.sink(), stop, share)
                                         : mail_sync_graph_account(store, account, notes.sink(), stop, share);
      if (!had_mail && store::account_has_mail(store, account.id).value_or(false))
        (void)store::mark_mailboxes_changed(store);
    } else {
      result = before_pass(fmt::format(fmt::runtime(sentence::kUnknownProvider), account.address, account.provider));
    }
    // The read the stop cut short counts neither way.
    if (stop.stop_requested()) return fail(std::string(store::sentence::kStopped));

    std::vector<TroubleNotes::Alone> alone = notes.alone(result);
    const bool read_through = result.has_value();
    AccountOutcome outcome = mail_sync_outcome(std::move(result));
    if (outcome.report) {
      for (const std::string& r : outcome.report->recovered) sweep.recoveries.push_back(r);
      sweep.reports.push_back(std::move(*outcome.report));
    }
    if (outcome.event) ingest::emit(sink, std::move(*outcome.event));
    if (outcome.trouble) {
      telemetry::record(store, telemetry::Event::sync_failed, telemetry::Name::of(outcome.trouble->step));
      std::string says = told(std::move(outcome.trouble->message));
      failures.push_back(says);
      sweep.troubles.push_back(std::move(says));
    }
    for (TroubleNotes::Alone& t : alone) {
      std::string says = told(std::move(t.says));
      if (read_through && TroubleNotes::leaves_waiting(t.step)) {
        sweep.partial.push_back(says);
        sweep.partial_steps.push_back(t.step);
      } else {
        failures.push_back(says);
      }
      sweep.troubles.push_back(std::move(says));
    }
  }

  if (auto id = store::account_id(store); id && *id) {
    if (auto seeded = s->ensure_chief_of_staff(store, **id); !seeded) {
      const std::string line = fmt::format(fmt::runtime(sentence::kNoChiefOfStaff), seeded.error());
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  }

  const std::string at = store::now_iso();
  (void)store::sync_set(store, "mailboxes.last_attempt_at", at);
  (void)store::sync_set(store, store::key::kMailboxesLastTrouble, joined(sweep.troubles));
  (void)store::sync_set(store, store::key::kMailboxesLastFailure, joined(failures));
  (void)store::sync_set(store, store::key::kMailboxesLastPartial, joined(sweep.partial));
  (void)store::sync_set(store, store::key::kMailboxesLastPartialSteps,
                        fmt::format("{}", fmt::join(sweep.partial_steps, ",")));
  if (!sweep.recoveries.empty())
    (void)store::sync_set(store, "mailboxes.last_recovery", fmt::format("{}{}{}", at, sentence::kDot, joined(sweep.recoveries)));
  return sweep;
}

}  // namespace ovel::scheduler
