// A SQLite VFS for tests that fails one chosen write or sync.
//
// It wraps the platform's VFS and becomes the default, so every connection
// opened after install() (the Store's writer and readers, the test's own)
// goes through it; until a fault is armed it only counts. arm() makes the
// Nth xWrite (or xSync) from then on, on any file (the database, its WAL,
// a journal), answer `code` instead of touching the file, as a full disk or
// a failing device would. A WAL commit is its frames' writes, so failing the
// last write of a call is failing its COMMIT.
#pragma once

#include <cstdint>

namespace ovel::store::testing {

enum class FaultAt { write, sync };

class FaultyVfs {
 public:
  // Registers the VFS as the default, once per process.
  static void install();

  // Counts from zero again; the `n`th (1-based) operation of `at` fails
  // with `code` (SQLITE_IOERR_WRITE, SQLITE_FULL, SQLITE_IOERR_FSYNC, ...).
  static void arm(FaultAt at, std::uint64_t n, int code);
  // Counts from zero again without failing anything.
  static void count();
  // Stops failing; answers whether the armed fault was hit.
  static bool disarm();

  // Operations of each kind since the last arm() or count().
  static std::uint64_t writes();
  static std::uint64_t syncs();
  // Statement journals opened as files (a journal SQLite keeps in memory
  // opens none).
  static std::uint64_t subjournals();
};

}  // namespace ovel::store::testing
