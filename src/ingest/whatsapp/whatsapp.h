// The WhatsApp import: new messages from the chat database of the WhatsApp
// desktop client into the index's WhatsApp table, where every chat becomes
// the conversation chain "wa:{jid}" beside the mail.
//
// The import never touches the client's own files. It copies the database
// (and its write-ahead log and shared-memory file, when they are there) into
// a snapshot folder of its own, reads the copy read-only from the newest
// stored message on, and removes the copy again however the import ends. It
// runs only while the founder has the "whatsapp" integration switched on,
// and asks again after the copy, so a switch turned off meanwhile is obeyed
// before anything is read.
//
// The client does not run on this system: its container folder is wherever
// the founder put a copy of one (OVEL_WHATSAPP_CONTAINER), else the place the
// client keeps it under HOME, which is empty unless a container was copied
// there as it is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string_view>

#include "store/store.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::ingest::whatsapp {

// The integration's id in the index's consent table.
inline constexpr std::string_view kIntegration = "whatsapp";
// The client's database in its container, and its two companions.
inline constexpr std::string_view kDatabase = "ChatStorage.sqlite";
inline constexpr std::string_view kWal = "ChatStorage.sqlite-wal";
inline constexpr std::string_view kShm = "ChatStorage.sqlite-shm";
// The folder under the caller's scratch folder that holds one import's copy.
inline constexpr std::string_view kSnapshotFolder = "wa-snapshot";
// Names the container folder over the one under HOME.
inline constexpr std::string_view kContainerVariable = "OVEL_WHATSAPP_CONTAINER";
// The container folder under HOME, where the client keeps it.
inline constexpr std::string_view kHomeContainer = "Library/Group Containers/group.net.whatsapp.WhatsApp.shared";

// The answer of one import. JSON: {"permitted", "available", "scanned",
// "ingested"}, in that order.
struct WhatsAppPass {
  bool permitted = false;      // the integration is switched on
  bool available = false;      // the client's database is where it was looked for
  std::uint64_t scanned = 0;   // messages read and kept by the row rules
  std::uint64_t ingested = 0;  // of those, the ones new to the index

  friend bool operator==(const WhatsAppPass&, const WhatsAppPass&) = default;
};
void to_json(text::Json& j, const WhatsAppPass& p);

// The container folder, whether it exists or not: OVEL_WHATSAPP_CONTAINER
// when it holds more than white space (trimmed), else kHomeContainer under
// HOME; none when neither is set (an empty HOME counts as unset, so the
// current folder is never searched by accident). Read at every call.
std::optional<std::filesystem::path> container_path();

// True when the container is known and its database is a regular file
// (following links).
bool is_installed();

// One import from `container` (normally container_path()), copying into
// "wa-snapshot" under `scratch`. Answers the pass, or the sentence of the
// step that failed: the store's, the system's text for a folder or copy that
// failed, "no ChatStorage.sqlite in {container}" when the database vanished
// before its copy, SQLite's text when the copy cannot be read, a sentence of
// our own for a column of an unexpected type, or "stopped". A failed import
// stores nothing; messages stored by earlier imports stay.
//
// Imports run one at a time across the process (they share the snapshot
// folder): a second call waits for the first, or for `stop`. A stop also
// interrupts the read of the copy, and once it is requested nothing more is
// stored. Blocks while it copies and reads.
[[nodiscard]] Result<WhatsAppPass> run_from(store::Store& store, const std::filesystem::path& container,
                                            const std::filesystem::path& scratch, std::stop_token stop = {});

}  // namespace ovel::ingest::whatsapp
