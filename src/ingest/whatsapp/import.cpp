// One WhatsApp import: the consent check, the copy into the snapshot folder,
// the read of the copy and the one write into the index (see whatsapp.h).
#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>

#include "ingest/whatsapp/read.h"
#include "ingest/whatsapp/sentences.h"
#include "ingest/whatsapp/whatsapp.h"
#include "store/mail/accounts.h"
#include "store/mail/whatsapp.h"

namespace ovel::ingest::whatsapp {

namespace fs = std::filesystem;

void to_json(text::Json& j, const WhatsAppPass& p) {
  j = text::Json::object();
  j["permitted"] = p.permitted;
  j["available"] = p.available;
  j["scanned"] = p.scanned;
  j["ingested"] = p.ingested;
}

namespace {

// The process's one turn to import. Imports share the snapshot folder, and
// the first to end would remove the other's copy while it is being read, so
// a second import waits here, or until its caller stops it. The wait is on a
// condition variable rather than a held mutex, so that it can be stopped.
class Turn {
 public:
  [[nodiscard]] static Result<Turn> take(const std::stop_token& stop) {
    Gate& g = gate();
    std::unique_lock lock(g.mutex);
    if (!g.free.wait(lock, stop, [&] { return !g.busy; })) return fail(std::string(sentence::kStopped));
    g.busy = true;
    return Turn();
  }

  Turn(Turn&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  Turn& operator=(Turn&&) = delete;
  ~Turn() {
    if (!held_) return;
    Gate& g = gate();
    {
      std::lock_guard lock(g.mutex);
      g.busy = false;
    }
    g.free.notify_one();
  }

 private:
  struct Gate {
    std::mutex mutex;
    std::condition_variable_any free;
    bool busy = false;
  };
  static Gate& gate() {
    static Gate g;
    return g;
  }
  Turn() = default;
  bool held_ = true;
};

// Removes the snapshot folder, with whatever it holds, when the import ends
// by any path; an error while removing is of no use to the caller.
class SnapshotFolder {
 public:
  explicit SnapshotFolder(fs::path path) : path_(std::move(path)) {}
  SnapshotFolder(const SnapshotFolder&) = delete;
  SnapshotFolder& operator=(const SnapshotFolder&) = delete;
  ~SnapshotFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// Copies `name` from the container into the snapshot folder, readable and
// writable by us alone whatever its mode was: the chats are private, and
// SQLite must be able to rebuild a stale shared-memory file of the copy.
// Answers false, copying nothing, when the file is not there (or went
// between the look and the copy); the system's text when a copy fails.
Result<bool> copy_in(const fs::path& container, const fs::path& snapshot, std::string_view name) {
  const fs::path from = container / name;
  if (!present(from)) return false;
  std::error_code ec;
  const fs::path to = snapshot / name;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    if (!present(from)) return false;
    return fail(ec.message());
  }
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  if (ec) return fail(ec.message());
  return true;
}

}  // namespace

Result<WhatsAppPass> run_from(store::Store& store, const fs::path& container, const fs::path& scratch,
                              std::stop_token stop) {
  auto turn = Turn::take(stop);
  if (!turn) return fail(turn.error());
  if (stop.stop_requested()) return fail(std::string(sentence::kStopped));

  auto permitted = store::integration_enabled(store, kIntegration);
  if (!permitted) return fail(permitted.error());
  const bool available = regular_file(container / kDatabase);
  if (!*permitted) return WhatsAppPass{.permitted = false, .available = available};
  if (!available) return WhatsAppPass{.permitted = true, .available = false};

  // From the moment the folder is made it goes again however the import
  // ends, a failed copy included, so no partial copy of the chats stays
  // behind. Whatever an import that never reached its end left there goes
  // first: a stale write-ahead log beside a new copy would be read into it.
  const fs::path snapshot_path = scratch / kSnapshotFolder;
  std::error_code ec;
  fs::remove_all(snapshot_path, ec);
  fs::create_directories(snapshot_path, ec);
  if (ec) return fail(ec.message());
  const SnapshotFolder snapshot(snapshot_path);

  auto main_copied = copy_in(container, snapshot.path(), kDatabase);
  if (!main_copied) return fail(main_copied.error());
  if (!*main_copied) return fail(fmt::format(fmt::runtime(sentence::kNoDatabase), kDatabase, container.string()));
  for (std::string_view companion : {kWal, kShm}) {
    auto copied = copy_in(container, snapshot.path(), companion);
    if (!copied) return fail(copied.error());
  }

  // The founder may have switched the integration off while the copy ran.
  permitted = store::integration_enabled(store, kIntegration);
  if (!permitted) return fail(permitted.error());
  const fs::path copy = snapshot.path() / kDatabase;
  const bool copied = regular_file(copy);
  if (!*permitted) return WhatsAppPass{.permitted = false, .available = copied};
  if (!copied) return WhatsAppPass{.permitted = true, .available = false};

  auto newest = store::wa_watermark(store);
  if (!newest) return fail(newest.error());
  auto messages = read_messages(copy, watermark_date(*newest), stop);
  if (!messages) return fail(messages.error());

  if (stop.stop_requested()) return fail(std::string(sentence::kStopped));
  auto stored = store::upsert_wa_messages(store, *messages);
  if (!stored) return fail(stored.error());
  return WhatsAppPass{.permitted = true,
                      .available = true,
                      .scanned = messages->size(),
                      .ingested = static_cast<std::uint64_t>(stored->added)};
}

}  // namespace ovel::ingest::whatsapp
