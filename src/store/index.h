// `Index`: the managed application state that holds the main Store, or the
// sentence that kept it from opening, so that every command and pass that
// needs the index can report why it is not there.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

class Index {
 public:
  // Neither store nor error: users are told the index was never opened.
  Index() = default;
  // Keeps the opened Store, or the sentence opening failed with.
  explicit Index(Result<Store> opened);
  // Store::open at `path`, kept either way.
  static Index open(const std::filesystem::path& path) { return Index(Store::open(path)); }

  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  // The store, or a copy of the kept sentence, or "the local index was never
  // opened". The pointer stays valid for the life of the Index.
  [[nodiscard]] Result<Store*> store();
  bool is_open() const { return store_.has_value(); }

  // The one mailbox sync allowed at a time (the sync commands and the launch
  // catch-up). While a SyncRun lives, another claim fails with "a sync is
  // already running".
  class SyncRun {
   public:
    SyncRun(SyncRun&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
    SyncRun& operator=(SyncRun&&) = delete;
    ~SyncRun() {
      if (flag_) flag_->store(false);
    }

   private:
    friend class Index;
    explicit SyncRun(std::atomic<bool>& flag) : flag_(&flag) {}
    std::atomic<bool>* flag_;
  };
  [[nodiscard]] Result<SyncRun> claim_sync();
  bool sync_running() const { return sync_running_.load(); }

 private:
  std::optional<Store> store_;
  std::optional<std::string> error_;
  std::atomic<bool> sync_running_{false};
};

}  // namespace ovel::store
