// The settle run (see run.h).
#include "settle/run.h"

#include <vector>

#include "settle/question.h"
#include "store/ledger/entries.h"
#include "store/ledger/rulings.h"
#include "store/mail/chains.h"
#include "store/mail/message.h"

namespace ovel::settle {
namespace {

// The open entries of every namespace, one from each in turn.
Result<std::vector<store::LedgerEntry>> candidates(store::Store& store, std::span<const std::string> namespaces) {
  std::vector<std::vector<store::LedgerEntry>> lists;
  for (const std::string& account : namespaces) {
    auto entries = store::ledger(store, text::AccountId(account), false, kLedgerRead);
    if (!entries) return fail(entries.error());
    lists.push_back(std::move(*entries));
  }
  std::vector<store::LedgerEntry> taken;
  // Each round takes the entry at index round from the lists that still have one, so a long ledger
  // can't crowd out the others. Lists of 4 and 1 entries give 2 in round 0 and 1 in each of rounds
  // 1 to 3; round 4 adds nothing and ends the loop with 5.
  for (std::size_t round = 0; taken.size() < kCandidates; ++round) {
    bool added = false;
    for (auto& list : lists) {
      if (round >= list.size() || taken.size() == kCandidates) continue;
      taken.push_back(std::move(list[round]));
      added = true;
    }
    if (!added) break;
  }
  return taken;
}

// One candidate's check; adds to the tally.
void check(store::Store& store, const store::LedgerEntry& entry, const ModelContext& context,
           const std::optional<std::string>& model, model::Route route, Tally& tally, std::stop_token stop) {
  auto accepts = store::accepts_automated_ruling(store, entry.id);
  if (!accepts || !*accepts) {
    ++tally.person_ruled;
    return;
  }
  // From here on a candidate ends in exactly one of closed, kept_open, unsupported or failed, so
  // these four add up to checked unless a stop cuts a model call off.
  ++tally.checked;
  auto evidence = store::message(store, entry.evidence_message_id);
  if (!evidence || !*evidence) {
    ++tally.kept_open;
    return;
  }
  auto since = store::chain_messages(store, entry.chain_id.view(), (*evidence)->received_at, kMessages);
  if (!since) {
    ++tally.failed;
    return;
  }
  if (since->empty()) {
    ++tally.kept_open;
    return;
  }
  // Two renderings of the same material: the model sees the fenced one, while its quote is looked
  // up in this plain one, which holds the mail without the wrapping.
  const std::string source = render(entry.action_text, entry.evidence_quote, *since, false);
  const model::Request request{.prompt = render(entry.action_text, entry.evidence_quote, *since, true),
                               .system = std::string(kSettleInstructions),
                               .model = model,
                               .max_tokens = 200,
                               .num_ctx = 8192,
                               .temperature = 0.1F};
  auto answer = model::execute(request, route, context.base, context.session, stop);
  // Tested before the answer is looked at, so a call ended by the stop is not counted as a
  // failure; the entry simply stays open.
  if (stop.stop_requested()) return;
  if (!answer) {
    ++tally.failed;
    return;
  }
  const Settled said = settled(answer->text, source);
  // Both ways a yes can fall short are ruled out before the write, so close_by_verification runs
  // only with a quote that was found in the source and does more than repeat the claim.
  if (said.kind == Settled::Kind::no) {
    ++tally.kept_open;
  } else if (said.kind == Settled::Kind::unsupported ||
             merely_restates(said.quote, entry.action_text, entry.evidence_quote)) {
    ++tally.unsupported;
  } else if (auto closed = store::close_by_verification(store, entry.id, said.quote); closed) {
    ++tally.closed;
  } else {
    ++tally.failed;
  }
}

}  // namespace

Result<Tally> run(store::Store& store, std::span<const std::string> namespaces, const ModelContext& context,
                  const std::optional<std::string>& model, model::Route route, std::stop_token stop) {
  auto taken = candidates(store, namespaces);
  if (!taken) return fail(taken.error());
  Tally tally;
  for (const store::LedgerEntry& entry : *taken) {
    if (stop.stop_requested()) break;
    check(store, entry, context, model, route, tally, stop);
  }
  return tally;
}

}  // namespace ovel::settle
