// The founder's filing commands (see ledger.h): the undo of the assistant's
// filing, the filing kinds and their choices, and one obligation put on the
// task list by hand.
#include <condition_variable>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "cloud/calls.h"
#include "commands/index_guard.h"
#include "commands/ledger.h"
#include "commands/ledger_sentences.h"
#include "filing/tasks.h"
#include "filing/title.h"
#include "filing_run/cloud_desk.h"
#include "filing_run/undo.h"
#include "store/ledger/detail.h"
#include "store/ledger/filing_asks.h"
#include "store/mail/owner.h"
#include "telemetry/run.h"
#include "text/codec.h"

namespace ovel::commands::ledger {
namespace {

using app::Answer;
using app::Call;
using app::Json;

struct UndoOvelFiling {
  static constexpr std::string_view kCommand = "undo_ovel_filing";
  std::string task_id;
  static constexpr auto kArgs = app::args(app::arg<"taskId">(&UndoOvelFiling::task_id));
};

struct FilingKinds {
  static constexpr std::string_view kCommand = "filing_kinds";
  std::string account;
  static constexpr auto kArgs = app::args(app::arg<"account">(&FilingKinds::account));
};

// Both values arrive as plain words; the handler in bind_filing turns them into a filing::Kind and
// a filing::Choice before the store sees them.
struct SetFilingChoice {
  static constexpr std::string_view kCommand = "set_filing_choice";
  std::string kind;
  std::string choice;
  static constexpr auto kArgs =
      app::args(app::arg<"kind">(&SetFilingChoice::kind), app::arg<"choice">(&SetFilingChoice::choice));
};

struct ObligationToTask {
  static constexpr std::string_view kCommand = "obligation_to_task";
  std::string id;
  static constexpr auto kArgs = app::args(app::arg<"id">(&ObligationToTask::id));
};

// The obligations being put on the task list right now. A second call for
// one of them (a double click) waits for the first, then reads the ledger
// afresh: "already on your task list" when the first made the task, a run of
// its own when the first failed.
class InFlight {
 public:
  // Holding a Claim is what keeps the id taken, and its destructor gives it back on every way out
  // of to_task, early errors included. Copying is deleted because the copy's destructor would
  // release the id while the original still relied on it.
  class Claim {
   public:
    Claim(InFlight& owner, std::string id) : owner_(owner), id_(std::move(id)) {}
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim() {
      {
        // The inner block lets go of the mutex before the notification, so a woken waiter does not
        // run straight into a lock this thread still holds.
        std::lock_guard lock(owner_.mu_);
        owner_.ids_.erase(id_);
      }
      // Waiters for different ids share one condition variable. Waking just one could pick a call
      // waiting for another id, which would go back to sleep and leave the right one waiting.
      owner_.cv_.notify_all();
    }

   private:
    InFlight& owner_;
    std::string id_;
  };

  // None when the wait was stopped.
  std::optional<Claim> claim(const std::string& id, std::stop_token stop) {
    std::unique_lock lock(mu_);
    // Each wake-up checks the set again under the lock. The wait gives false only when a stop was
    // requested and the id is still taken; if the id is free, the claim succeeds even with a stop
    // already requested.
    if (!cv_.wait(lock, stop, [&] { return !ids_.contains(id); })) return std::nullopt;
    // Inserted under the same lock as the check, so two calls cannot both find the id free.
    ids_.insert(id);
    lock.unlock();
    // Built in place because a Claim can be neither copied nor moved.
    return std::optional<Claim>(std::in_place, *this, id);
  }

 private:
  std::mutex mu_;
  // The _any variant is needed for the wait that takes a stop token; std::condition_variable has
  // none.
  std::condition_variable_any cv_;
  // Guarded by mu_. An id is in here from a successful claim until that Claim is destroyed.
  std::set<std::string> ids_;
};

InFlight& in_flight() {
  // One instance for the whole process, since calls on different workers must meet in the same
  // set. Its initialisation is thread-safe, and it outlives the claims that refer to it.
  static InFlight one;
  return one;
}

// Puts one obligation on the task list: claim the id, read the entry, work out the other party,
// create the task in the cloud, then write its id back to the ledger. The claim is held to the
// end, so a second call for the same id reads the entry only after the first has finished.
Answer to_task(store::Store& store, auth::AuthState& auth, const std::string& id, std::stop_token stop) {
  auto claim = in_flight().claim(id, stop);
  if (!claim) return app::answer_error("stopped");
  const text::ObligationId oid(id);
  auto entry = store::obligation(store, oid);
  if (!entry) return app::answer_error(entry.error());
  if (!*entry) return app::answer_error(std::string(sentence::kNoLongerInLedger));
  // This must come after the claim. Read earlier, it could miss the mark the first of two calls
  // was about to write, and a second task would be made.
  if ((*entry)->promoted_task_id) {
    return app::answer_error(fmt::format(fmt::runtime(sentence::kAlreadyOnTheList), *(*entry)->promoted_task_id));
  }
  auto addresses = store::owner_emails(store);
  if (!addresses) return app::answer_error(addresses.error());
  const noise::Owner owner(*addresses);
  auto sender = store::evidence_sender(store, oid);
  if (!sender) return app::answer_error(sender.error());
  // Stays empty when the store has no sender for the evidence; the counterparty is then worked out
  // without one.
  std::optional<filing::SenderFacts> facts;
  if (*sender) {
    const store::EvidenceSender& s = **sender;
    // Borrows the text without copying it, so the views in facts are good only while sender lives,
    // which it does until this function returns.
    const auto view = [](const std::optional<std::string>& v) {
      return v ? std::optional<std::string_view>(*v) : std::nullopt;
    };
    facts = filing::SenderFacts{.from_email = s.from_email,
                                .from_name = view(s.from_name),
                                .direction = view(s.direction),
                                .to_emails = view(s.to_emails)};
  }
  const std::optional<std::string> name =
      filing::counterparty((*entry)->ball_in_court, (*entry)->owed_by, facts, owner);
  auto created = cloud::create_task(auth, obligation_task(**entry, name, text::new_id()), stop);
  if (!created) return app::answer_error(created.error().text());
  // Marked with the id the cloud returned, and only once the creation has succeeded. This mark is
  // what a waiting second call finds as promoted_task_id.
  if (auto marked = store::mark_promoted(store, oid, created->id); !marked) return app::answer_error(marked.error());
  // Reached only when the task was made and the ledger marked, so failed attempts are not counted.
  telemetry::record(store, telemetry::Event::promoted, std::nullopt, 1);
  return app::answer(Json(created->id));
}

}  // namespace

// Takes the new id as an argument and reads no store, so it can be called with nothing but an
// entry. It sits outside the unnamed namespace because ledger.h declares it.
cloud::NewTask obligation_task(const store::LedgerEntry& entry, const std::optional<std::string>& counterparty,
                               std::string id) {
  const auto view = [](const std::optional<std::string>& v) {
    return v ? std::optional<std::string_view>(*v) : std::nullopt;
  };
  return cloud::NewTask{.id = std::move(id),
                        .title = filing::title(entry.action_text, view(counterparty), view(entry.evidence_subject)),
                        .description = std::nullopt,
                        .priority = std::nullopt,
                        .due_date = filing::due_date(entry.due_at)};
}

void bind_filing(app::Dispatcher& dispatcher) {
  app::Area<"commands/ledger"> area(dispatcher);
  area.bind<UndoOvelFiling>([](Call& call, UndoOvelFiling& a) {
    return on_index(call, [&](store::Store& s) {
      filing::Cloud desk(call.auth());
      auto undone = filing::undo(s, desk, a.task_id, call.stop());
      if (!undone) return app::answer_error(undone.error());
      return app::answer(Json(*undone));
    });
  });
  area.bind<FilingKinds>([](Call& call, FilingKinds& a) {
    return on_index(call, [&](store::Store& s) { return app::answer(store::filing_kinds(s, text::AccountId(a.account))); });
  });
  area.bind<SetFilingChoice>([](Call& call, SetFilingChoice& a) {
    // Both words are parsed before on_index, so a wrong one is answered without the index. The
    // kind goes first: when both are wrong, the answer names the kind.
    const std::optional<filing::Kind> kind = filing::parse_kind(a.kind);
    if (!kind) return app::answer_error(fmt::format(fmt::runtime(sentence::kNotAKind), a.kind));
    const std::optional<filing::Choice> choice = filing::parse_choice(a.choice);
    if (!choice) return app::answer_error(fmt::format(fmt::runtime(sentence::kNotAChoice), a.choice));
    return on_index(call, [&](store::Store& s) {
      return app::answer(store::set_filing_choice(s, *kind, *choice, call.stop()));
    });
  });
  area.bind<ObligationToTask>([](Call& call, ObligationToTask& a) {
    return on_index(call, [&](store::Store& s) { return to_task(s, call.auth(), a.id, call.stop()); });
  });
}

}  // namespace ovel::commands::ledger
