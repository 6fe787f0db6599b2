// One run of the prepare pass (run.h).
#include "prepared/run.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "obligations/ask.h"
#include "prepared/drafts.h"
#include "prepared/gate.h"
#include "prepared/reply.h"
#include "prepared/sentences.h"
#include "store/ledger/entries.h"
#include "store/mail/accounts.h"
#include "store/mail/chains.h"
#include "store/mail/message.h"
#include "style/style.h"

namespace ovel::prepared {
namespace {

// Runs one prepare pass over a mailbox's open ledger and records the outcome of its asks in the
// drafts table. Run::go first sweeps rows that no longer fit, then sends the eligible entries
// through candidate, which filters them and lets decide choose whether a model call is due. draft
// makes that call and stores a reply, a decline or a failure. Counts, budget and ask shapes live
// in the Run object, so one object serves one pass. A store error ends the pass as an error, while
// a false result ends it early with the report intact.
std::unexpected<std::string> fail(std::string why) { return std::unexpected(std::move(why)); }

// The slots take the count, the plural ending and the verb: 1 gives "1 sentence naming ... was
// removed." and 2 gives "2 sentences naming ... were removed."
constexpr std::string_view kRemoved = "{} sentence{} naming a date or amount the thread does not contain {} removed.";

// What to do with a candidate whose check passed, given its row.
enum class Next { unchanged, edited, draft, draft_returning };

// Compares the stored row with the revision that check has just computed. No row means a first
// draft, and a changed revision means a new one, unless the founder's dismissal or edit says
// otherwise.
Next decide(const std::optional<PreparedDraft>& row, std::string_view revision) {
  if (!row) return Next::draft;
  bool returning = false;
  if (row->revision == revision) {
    // At the same revision only a failed row is tried again: with one attempt it goes on to a
    // draft, with two it stays as it is.
    if (!(row->state == kFailed && row->attempts < kAttemptsPerRevision)) return Next::unchanged;
  } else if (row->state == kDismissed) {
    // The row's own revision can differ from the one that was dismissed, so a dismissal still
    // holds while the thread matches dismissed_revision.
    if (row->dismissed_revision == revision) return Next::unchanged;
    returning = true;
  }
  // Tested before either draft result, so text the founder has edited is not replaced by a model
  // reply.
  if (row->edited()) return Next::edited;
  return returning ? Next::draft_returning : Next::draft;
}

// The thread the prompt shows: the last messages, the ask first when it is
// not among them.
std::vector<store::StoredMessage> shown_thread(std::vector<store::StoredMessage> all,
                                               const store::StoredMessage& ask) {
  // The size test also keeps end() minus eight from pointing before the start of a short vector.
  if (all.size() > kThreadShown) all.erase(all.begin(), all.end() - static_cast<std::ptrdiff_t>(kThreadShown));
  const bool has_ask = std::ranges::any_of(all, [&](const store::StoredMessage& m) { return m.id == ask.id; });
  // The ask comes on top of the eight. With twelve messages and the ask second, the first four are
  // erased, the ask goes back in front and nine are shown.
  if (!has_ask) all.insert(all.begin(), ask);
  return all;
}

// One run's work, its counts kept as it goes.
class Run {
 public:
  Run(store::Store& store, std::string_view account, const noise::Owner& owner, const ModelCall& call,
      std::stop_token stop)
      : store_(store), account_(account), owner_(owner), call_(call), stop_(std::move(stop)) {}

  Result<Report> go() {
    auto entries = store::ledger(store_, text::AccountId(account_), false, kLedgerLimit);
    if (!entries) return fail(std::move(entries.error()));
    const std::vector<store::LedgerEntry> waiting = eligible(*entries, owner_);
    report_.waiting = waiting.size();

    if (auto swept = sweep(waiting); !swept) return fail(std::move(swept.error()));
    auto gate = Gate::load(store_, text::AccountId(account_));
    if (!gate) return fail(std::move(gate.error()));
    // Takes every ledger entry that was read, not just the eligible ones in waiting.
    auto retired = retire_unanswerable(store_, *entries, *gate, stop_);
    if (!retired) return fail(std::move(retired.error()));
    report_.retired += *retired;

    for (const store::LedgerEntry& entry : waiting) {
      // candidate raises asks only after the gate and the duplicate test, so entries dropped there
      // do not use up the eight.
      if (report_.asks >= kAskLimit) break;
      auto more = candidate(entry, *gate);
      if (!more) return fail(std::move(more.error()));
      if (!*more) break;
    }
    return report_;
  }

 private:
  // Invalidates one row and raises retired only when the store reports a change, so a call that
  // alters nothing leaves the count alone.
  Status count_invalidated(const ObligationId& id, std::string_view reason) {
    auto changed = invalidate(store_, id, reason, stop_);
    if (!changed) return fail(std::move(changed.error()));
    if (*changed) ++report_.retired;
    return {};
  }

  // Live rows of another mailbox, or whose obligation no longer waits.
  Status sweep(const std::vector<store::LedgerEntry>& waiting) {
    auto rows = live(store_, stop_);
    if (!rows) return fail(std::move(rows.error()));
    // Holds views into the entries' ids, so waiting must outlive the set.
    std::unordered_set<std::string_view> ids;
    for (const store::LedgerEntry& e : waiting) ids.insert(e.id.view());
    for (const PreparedDraft& d : *rows) {
      std::string_view reason;
      // The mailbox is tested first, so a row from another mailbox gets that reason even when its
      // obligation has also stopped waiting.
      if (d.account != account_) {
        reason = sentence::kWrongMailbox;
      } else if (!ids.contains(d.obligation_id)) {
        reason = sentence::kNoLongerWaiting;
      } else {
        continue;
      }
      if (auto s = count_invalidated(ObligationId(d.obligation_id), reason); !s) return s;
    }
    return {};
  }

  // One eligible entry; false when the run ends here.
  Result<bool> candidate(const store::LedgerEntry& entry, const Gate& gate) {
    auto ask = store::message(store_, entry.evidence_message_id);
    if (!ask) return fail(std::move(ask.error()));
    // The outer result carries a store error, which ends the run; an empty inner value means the
    // message is gone, which skips just this entry.
    if (!*ask) {
      ++report_.skipped;
      return true;
    }
    auto cls = message_class(store_, entry.evidence_message_id, stop_);
    if (!cls) return fail(std::move(cls.error()));
    if (const auto refused = gate.allows(entry, **ask, *cls)) {
      ++report_.skipped;
      auto changed = retire(store_, entry.id, *refused, stop_);
      if (!changed) return fail(std::move(changed.error()));
      if (*changed) ++report_.retired;
      return true;
    }
    auto shape = obligations::AskShape::of((*ask)->from_email, entry.chain_id.view(), entry.evidence_quote,
                                           entry.action_text, (*ask)->received_at);
    // Entries come in ledger order, so the first of several equal asks is kept and the later ones
    // are invalidated.
    for (const obligations::AskShape& earlier : shapes_) {
      if (obligations::same_ask(earlier, shape)) {
        ++report_.skipped;
        if (auto s = count_invalidated(entry.id, sentence::kSameAskElsewhere); !s) return fail(std::move(s.error()));
        return true;
      }
    }
    shapes_.push_back(std::move(shape));
    ++report_.asks;

    auto later = store::chain_messages(store_, entry.chain_id.view(), (*ask)->received_at, kLaterLimit);
    if (!later) return fail(std::move(later.error()));
    auto row = get(store_, entry.id, stop_);
    if (!row) return fail(std::move(row.error()));
    // Yields either the target, with the revision that decide needs, or the reason no reply fits.
    // That reason is stored only if a row exists.
    auto target = check(entry, **ask, *later, owner_);
    if (!target) {
      ++report_.skipped;
      if (*row) {
        if (auto s = count_invalidated(entry.id, target.error()); !s) return fail(std::move(s.error()));
      }
      return true;
    }
    switch (decide(*row, target->revision)) {
      case Next::unchanged:
        ++report_.unchanged;
        return true;
      case Next::edited:
        if (auto s = count_invalidated(entry.id, sentence::kMovedSinceEdit); !s) return fail(std::move(s.error()));
        return true;
      case Next::draft:
        return draft(entry, **ask, *target, false);
      case Next::draft_returning:
        return draft(entry, **ask, *target, true);
    }
    return true;
  }

  // Asks the model for the candidate's reply and writes the outcome; false
  // when the run ends here (the call budget is spent, a stop, the mailbox
  // changed).
  Result<bool> draft(const store::LedgerEntry& entry, const store::StoredMessage& ask, const ReplyTarget& target,
                     bool returning) {
    if (calls_ >= kCallLimit) return false;
    // Counted before the work starts, so a call that fails spends the budget as well.
    ++calls_;
    auto all = store::chain_messages(store_, entry.chain_id.view(), std::nullopt, kThreadRead);
    if (!all) return fail(std::move(all.error()));
    const std::vector<store::StoredMessage> thread = shown_thread(std::move(*all), ask);
    auto style = style::for_draft(store_, account_, owner_, target.to_email);
    if (!style) return fail(std::move(style.error()));
    model::Request request = draft_request(build_prompt(entry, thread, owner_, *style));
    // The style text is not part of the source, so a date or amount the model copies from a style
    // example finds no support there.
    const std::string source = thread_text(thread, owner_, false);

    auto answer = call_(std::move(request), stop_);
    // Must come before the answer's error is examined, or a call cut short by a stop would be
    // stored as a failed attempt.
    if (stop_.stop_requested()) return false;
    auto current = store::mail_account(store_);
    if (!current) return fail(std::move(current.error()));
    // The mailbox is read again because it can change during the call; a reply written for the old
    // one must not be stored.
    if (!*current || **current != account_) return false;

    if (!answer) {
      if (auto s = put_failed(store_, entry, account_, target.revision, sentence::kUnreachable, stop_); !s) {
        return fail(std::move(s.error()));
      }
      ++report_.failed;
      return true;
    }
    const Answered read = read_answer(answer->text, source);
    if (const auto* no = std::get_if<Answered::NoReply>(&read.outcome)) {
      if (auto s = put_declined(store_, entry, account_, target.revision, no->why, stop_); !s) {
        return fail(std::move(s.error()));
      }
      ++report_.declined;
    } else if (const auto* d = std::get_if<Answered::Draft>(&read.outcome)) {
      const auto note = review_note(d->drafted.note, d->drafted.removed, returning);
      if (auto s = put_prepared(store_, entry, account_, target.revision, target.to_email, target.subject,
                                d->drafted.body, note, answer->model, stop_);
          !s) {
        return fail(std::move(s.error()));
      }
      ++report_.drafted;
    } else {
      // The model did answer here, so the reason differs from the unreachable case, though both
      // count as failed.
      if (auto s = put_failed(store_, entry, account_, target.revision, sentence::kNoUsableReply, stop_); !s) {
        return fail(std::move(s.error()));
      }
      ++report_.failed;
    }
    return true;
  }

  store::Store& store_;
  std::string account_;
  // Held by reference, like the store and the call, so all three must outlive the run; the account
  // name is copied.
  const noise::Owner& owner_;
  const ModelCall& call_;
  std::stop_token stop_;
  Report report_;
  // The asks admitted so far in this run, against which later entries are compared.
  std::vector<obligations::AskShape> shapes_;
  std::uint64_t calls_ = 0;
};

}  // namespace

model::Request draft_request(std::string prompt) {
  return model::Request{.prompt = std::move(prompt),
                        .system = std::string(kSystemPrompt),
                        .model = std::nullopt,
                        .max_tokens = kMaxTokens,
                        .num_ctx = kContext,
                        .temperature = kTemperature};
}

std::optional<std::string> review_note(const std::optional<std::string>& model_note, std::size_t removed,
                                       bool back_after_dismissal) {
  // Builds outwards from the model's note. "Check the fee." with one removal on a returning draft
  // becomes the back-after-dismissal sentence, then "Check the fee.", then "1 sentence naming ...
  // was removed."
  std::optional<std::string> note = model_note;
  if (removed > 0) {
    std::string said =
        fmt::format(fmt::runtime(kRemoved), removed, removed == 1 ? "" : "s", removed == 1 ? "was" : "were");
    note = note ? fmt::format("{} {}", *note, said) : std::move(said);
  }
  if (back_after_dismissal) {
    note = note ? fmt::format("{} {}", sentence::kBackAfterDismissal, *note)
                : std::string(sentence::kBackAfterDismissal);
  }
  return note;
}

Result<Report> run(store::Store& store, std::string_view account, const noise::Owner& owner, const ModelCall& call,
                   std::stop_token stop) {
  return Run(store, account, owner, call, std::move(stop)).go();
}

}  // namespace ovel::prepared
