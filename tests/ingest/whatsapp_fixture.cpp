#include "whatsapp_fixture.h"

#include <stdexcept>

#include "ingest/whatsapp/client_tables.h"
#include "ingest/whatsapp/whatsapp.h"

namespace ovel::ingest::testing {
namespace {

constexpr std::string_view kJournal = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA wal_autocheckpoint = 0;
)sql";

void check(const Status& s) {
  if (!s) throw std::runtime_error(s.error());
}

}  // namespace

WaDatabase::WaDatabase(const std::filesystem::path& folder) : path_(folder / whatsapp::kDatabase) {
  std::filesystem::create_directories(folder);
  auto conn = store::Conn::open(path_.string());
  if (!conn) throw std::runtime_error(conn.error());
  conn_.emplace(std::move(*conn));
  check(conn_->exec(kJournal));
  check(conn_->exec(whatsapp::kClientTables));
}

std::int64_t WaDatabase::chat(std::optional<std::string> jid, std::optional<std::string> partner_name) {
  auto n = conn_->run("INSERT INTO ZWACHATSESSION (ZCONTACTJID, ZPARTNERNAME) VALUES (?1, ?2)", jid, partner_name);
  if (!n) throw std::runtime_error(n.error());
  return conn_->last_insert_rowid();
}

std::int64_t WaDatabase::member(std::optional<std::string> jid, std::optional<std::string> contact_name,
                                std::optional<std::string> first_name) {
  auto n = conn_->run("INSERT INTO ZWAGROUPMEMBER (ZMEMBERJID, ZCONTACTNAME, ZFIRSTNAME) VALUES (?1, ?2, ?3)", jid,
                      contact_name, first_name);
  if (!n) throw std::runtime_error(n.error());
  return conn_->last_insert_rowid();
}

void WaDatabase::push_name(const std::string& jid, const std::string& name) {
  auto n = conn_->run("INSERT INTO ZWAPROFILEPUSHNAME (ZJID, ZPUSHNAME) VALUES (?1, ?2)", jid, name);
  if (!n) throw std::runtime_error(n.error());
}

void WaDatabase::message(const Message& m) {
  auto st = conn_->prepare(
      "INSERT INTO ZWAMESSAGE (ZSTANZAID, ZCHATSESSION, ZMESSAGEDATE, ZTEXT, ZMESSAGETYPE, ZISFROMME, ZGROUPMEMBER) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  if (!st) throw std::runtime_error(st.error());
  st->bind_all(m.stanza_id, m.chat, nullptr, m.text, m.type, m.from_me, m.member);
  if (const auto* d = std::get_if<double>(&m.date)) st->bind(3, *d);
  if (const auto* t = std::get_if<std::string>(&m.date)) st->bind(3, *t);
  check(st->run());
}

void WaDatabase::exec(std::string_view sql) { check(conn_->exec(sql)); }

void WaDatabase::checkpoint() { check(conn_->exec("PRAGMA wal_checkpoint(TRUNCATE)")); }

void WaDatabase::close() { conn_.reset(); }

}  // namespace ovel::ingest::testing
