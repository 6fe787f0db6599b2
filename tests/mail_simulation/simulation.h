// A seeded simulation of the mail pass over the hostile IMAP server of the
// test kit: a mailbox, a schedule of faults drawn from the seed, the real
// ingest::pass into a real index, and the invariants checked after every
// pass and once the server heals.
//
// What the generator draws, pass by pass while the faults last: refusals of
// every text with and without a response code naming the server's state
// (SERVERBUG, UNAVAILABLE, LIMIT, a plain NO, BAD), texts dropped mid-answer,
// a folder too busy to open, single texts that stall, drop or trickle,
// envelopes that stall or drop, texts answered without their UID (alone, or
// two that cannot be told apart), unsolicited FETCH, EXISTS, RECENT and
// EXPUNGE, a UIDNEXT lagging for a pass (never two in a row: a replica
// catches up), no UIDNEXT with a UID invented far above the
// rest, new mail, expunged mail, a UIDVALIDITY change, a pass time limit of
// its own, the pass stopped at the k-th command the server receives, and the
// program killed between passes (the index closed and opened again, the
// source made anew). Some messages are bad for good: a text the server
// always refuses, an envelope without a sender or a date, or one the server
// refuses or garbles.
//
// The invariants:
// - a message's body failures count against it only in passes in which a
//   fault of its own was drawn (a message bad for good has one every pass),
//   at most once a pass; and in a pass in which the server sent no text at
//   all, none count;
// - nothing stored is deleted unless its folder's UIDVALIDITY changed, and
//   no stored text is lost;
// - the cursor never passes a UID the folder holds that is neither stored
//   nor listed among the messages left out;
// - each message is counted once: a pass's inserted count is the ids it
//   stored anew, its skipped count the entries it added to the list of
//   messages left out;
// - once the faults stop, the index holds no message of a generation the
//   server replaced, and within a bounded number of passes every message
//   on the server is stored with its text, or listed among those left out
//   for a reason of its own (bad for good, its envelope failed, or its text
//   failed in three passes of its own faults, when it rests a week); a week
//   later every good message's text is stored;
// - the process's peak memory stays within twice the largest message and
//   100 MiB above where it began.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ovel::simulation {

struct Options {
  // Passes with faults, then passes of a healed server; 0: drawn.
  int faulty_passes = 0;
  int healthy_passes = 5;
};

struct Outcome {
  std::uint64_t seed = 0;
  int passes = 0;
  std::vector<std::string> breaches;  // empty when every invariant held
  std::vector<std::string> faults;    // the faults drawn, one line a pass, for a replay
};

// Runs the simulation of one seed; the same seed draws the same schedule.
Outcome simulate(std::uint64_t seed, const Options& options = {});

}  // namespace ovel::simulation
