// Simulation counts of conversation chains (see simulation.h).
#include "store/mail/simulation.h"

#include "noise/simulated.h"

namespace ovel::store {

// Runs two prepared statements for each chain id under one reader: one counts the chain's
// messages, the other walks the subjects holding a "[" and lets noise::simulated decide which are
// marked. Both statements serve the whole loop, so each is reset before it is bound to the next
// id. The first failure ends the call and drops the counts gathered so far.
Result<std::map<std::string, SimulationCount>> simulation_counts(Store& store,
                                                                 std::span<const std::string> chain_ids) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  Conn& conn = reader->conn();
  auto count = conn.prepare("SELECT COUNT(*) FROM messages WHERE chain_id = ?1");
  if (!count) return fail(count.error());
  // Only a subject holding "[" can carry a tag; no other subject is fetched.
  auto subjects = conn.prepare("SELECT subject FROM messages WHERE chain_id = ?1 AND subject LIKE '%[%'");
  if (!subjects) return fail(subjects.error());

  std::map<std::string, SimulationCount> out;
  for (const std::string& chain : chain_ids) {
    SimulationCount c;
    count->reset();
    count->bind(1, chain);
    auto row = count->step();
    if (!row) return fail(row.error());
    if (*row) c.messages = count->get<std::uint64_t>(0).value_or(0);

    subjects->reset();
    subjects->bind(1, chain);
    auto walked = subjects->rows([&](const Stmt& r) {
      const auto subject = r.text(0);
      if (subject && noise::simulated(*subject)) ++c.simulated;
    });
    if (!walked) return fail(walked.error());
    // A repeated id is counted again and overwrites its own entry.
    out.insert_or_assign(chain, c);
  }
  return out;
}

}  // namespace ovel::store
