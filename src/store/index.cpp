// The managed state holding the main Store (see index.h).
#include "store/index.h"

#include "store/sentences.h"

namespace ovel::store {

// Keeps how opening went, as either store_ or error_, for store() to answer later.
Index::Index(Result<Store> opened) {
  if (opened) {
    store_.emplace(std::move(*opened));
  } else {
    error_ = std::move(opened.error());
  }
}

Result<Store*> Index::store() {
  if (store_) return &*store_;
  if (error_) return fail(*error_);
  return fail(std::string(sentence::kNeverOpened));
}

Result<Index::SyncRun> Index::claim_sync() {
  bool expected = false;
  // Test and set are one atomic step, so of two simultaneous claims one wins; the SyncRun's
  // destructor clears the flag.
  if (!sync_running_.compare_exchange_strong(expected, true)) return fail(std::string(sentence::kSyncRunning));
  return SyncRun(sync_running_);
}

}  // namespace ovel::store
