// The rule that decides an append-only log of rulings.
//
// Several records keep no status field but an append-only log of rulings,
// each made by a person or by the assistant (the founder memory, the
// obligation ledger), so that no automated writer can overturn what a person
// decided by writing a field. Every such log is decided by the same rule,
// kept here once: when a person ruled at all, the person's ruling with the
// greatest instant stands and the assistant's are ignored, however recent;
// otherwise the ruling with the greatest instant stands. Instants are the
// store's RFC 3339 text and are compared as text; of equal instants the one
// later in the log (appended later) stands.
#pragma once

#include <span>

namespace ovel::text {

template <class D>
struct Deciding {
  const D* ruling = nullptr;     // null only for an empty log
  bool by_person = false;        // a person's ruling stands (the log holds one)
};

// `log` in stored order (instant ascending, then append order); each element
// has a text `at` and a `source` that equals `person` for a person's ruling.
// The pointer is into `log`.
template <class D, class S>
Deciding<D> deciding_ruling(std::span<const D> log, const S& person) {
  Deciding<D> out;
  for (const D& d : log) {
    if (d.source == person) {
      out.by_person = true;
      break;
    }
  }
  for (const D& d : log) {
    if (out.by_person && !(d.source == person)) continue;
    // ">=" so that, among equal instants, the ruling appended last wins.
    if (!out.ruling || d.at >= out.ruling->at) out.ruling = &d;
  }
  return out;
}

}  // namespace ovel::text
