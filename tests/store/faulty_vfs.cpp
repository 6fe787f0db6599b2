/*
 * Forwards SQLite's file operations to the platform's VFS, counts the writes, syncs and
 * statement-journal opens that pass, and answers one chosen write or sync with an error code.
 * install() must come first, since it finds the parent VFS that x_open hands files on to. x_open
 * gives an opened file the method table kMethods, which routes later calls on it through the x_
 * functions. The counters and the armed fault are process-wide atomics, so all connections share
 * one count: arm() and count() reset it, fails() advances and checks it, and disarm() reports the
 * outcome.
 */
#include "faulty_vfs.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include <sqlite3.h>

namespace ovel::store::testing {
namespace {

std::atomic<std::uint64_t> g_writes{0}, g_syncs{0}, g_subjournals{0};
std::atomic<std::uint64_t> g_fail_at{0};  // 0: nothing armed
std::atomic<int> g_kind{0};               // FaultAt as int
std::atomic<int> g_code{SQLITE_IOERR};
std::atomic<bool> g_hit{false};

sqlite3_vfs* g_parent = nullptr;
// SQLite keeps the pointer it is given at registration, so this has static storage.
sqlite3_vfs g_vfs;

// `base` must stay first: SQLite sees only a sqlite3_file*, and the casts back to File rely on
// both having the same address.
struct File {
  sqlite3_file base;
  sqlite3_file* real;  // the parent's file, allocated just after this struct
};

sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

// True when this operation is the armed one.
bool fails(FaultAt at) {
  // fetch_add answers the old value, so the first operation gets n = 1. Counting comes before the
  // armed check, so unarmed operations count too.
  const std::uint64_t n = (at == FaultAt::write ? g_writes : g_syncs).fetch_add(1) + 1;
  // Equality makes the fault one-shot: with n = 3 the third operation fails and the fourth goes
  // through, even before disarm().
  if (g_fail_at.load() == 0 || g_kind.load() != static_cast<int>(at) || n != g_fail_at.load()) return false;
  g_hit = true;
  return true;
}

int x_close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
int x_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
  return real(f)->pMethods->xRead(real(f), buf, n, off);
}
int x_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
  if (fails(FaultAt::write)) return g_code.load();
  return real(f)->pMethods->xWrite(real(f), buf, n, off);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
int x_sync(sqlite3_file* f, int flags) {
  if (fails(FaultAt::sync)) return g_code.load();
  return real(f)->pMethods->xSync(real(f), flags);
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
int x_lock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int x_unlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int x_check_reserved(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int x_file_control(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int x_sector_size(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int x_device(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int x_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int x_shm_unmap(sqlite3_file* f, int del) { return real(f)->pMethods->xShmUnmap(real(f), del); }
int x_fetch(sqlite3_file* f, sqlite3_int64 off, int n, void** out) {
  return real(f)->pMethods->xFetch(real(f), off, n, out);
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 off, void* p) { return real(f)->pMethods->xUnfetch(real(f), off, p); }

// Positional, so the order must follow sqlite3_io_methods. Version 3 tells SQLite that the
// shared-memory and fetch slots are filled.
const sqlite3_io_methods kMethods = {
    3,          x_close,         x_read,         x_write,          x_truncate,  x_sync,
    x_file_size, x_lock,         x_unlock,       x_check_reserved, x_file_control, x_sector_size,
    x_device,   x_shm_map,       x_shm_lock,     x_shm_barrier,    x_shm_unmap, x_fetch,
    x_unfetch,
};

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  File* file = reinterpret_cast<File*>(f);
  // The room behind File exists because install() adds the parent's szOsFile to sizeof(File).
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  if (flags & SQLITE_OPEN_SUBJOURNAL) ++g_subjournals;
  const int rc = g_parent->xOpen(g_parent, name, file->real, flags, out_flags);
  // SQLite calls xClose only when pMethods is set, so a failed open sets none.
  file->base.pMethods = file->real->pMethods != nullptr ? &kMethods : nullptr;
  return rc;
}

}  // namespace

void FaultyVfs::install() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_parent = sqlite3_vfs_find(nullptr);
    // Copying the parent keeps its entries for deleting, access checks, time and the rest; only
    // opening is replaced.
    g_vfs = *g_parent;
    g_vfs.zName = "ovel-faulty";
    g_vfs.szOsFile = static_cast<int>(sizeof(File)) + g_parent->szOsFile;
    g_vfs.xOpen = x_open;
    g_vfs.pNext = nullptr;
    sqlite3_vfs_register(&g_vfs, 1);
  });
}

void FaultyVfs::arm(FaultAt at, std::uint64_t n, int code) {
  g_kind = static_cast<int>(at);
  g_code = code;
  g_hit = false;
  g_writes = 0;
  g_syncs = 0;
  g_subjournals = 0;
  // Stored last, so the new n takes effect once the counters, kind and code are in place.
  g_fail_at = n;
}

// With n = 0 fails() never matches, so the kind and code passed here have no effect.
void FaultyVfs::count() { arm(FaultAt::write, 0, SQLITE_IOERR); }

bool FaultyVfs::disarm() {
  g_fail_at = 0;
  return g_hit.load();
}

std::uint64_t FaultyVfs::writes() { return g_writes.load(); }
std::uint64_t FaultyVfs::syncs() { return g_syncs.load(); }
std::uint64_t FaultyVfs::subjournals() { return g_subjournals.load(); }

}  // namespace ovel::store::testing
