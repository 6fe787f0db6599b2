// Handlers of prepared_list, prepared_edit, prepared_dismiss, style_status,
// style_set_enabled and style_exclude.
//
// Drafts and style samples belong to the mailbox store::mail_account names;
// with none there is nothing to show (an empty list, no samples). The edit
// and the dismissal find their draft by obligation id alone, as the pass
// stored it.
#include "commands/prepared.h"

#include "commands/index_guard.h"
#include "noise/owner.h"
#include "prepared/drafts.h"
#include "store/mail/accounts.h"
#include "store/mail/owner.h"
#include "store/settings.h"

namespace ovel::commands::prepared {
namespace {

using app::Answer;
using app::Call;
using app::Json;

struct PreparedEdit {
  static constexpr std::string_view kCommand = "prepared_edit";
  std::string id;
  std::string subject;
  std::string body;
  static constexpr auto kArgs = app::args(app::arg<"id">(&PreparedEdit::id),
                                          app::arg<"subject">(&PreparedEdit::subject),
                                          app::arg<"body">(&PreparedEdit::body));
};

struct PreparedDismiss {
  static constexpr std::string_view kCommand = "prepared_dismiss";
  std::string id;
  static constexpr auto kArgs = app::args(app::arg<"id">(&PreparedDismiss::id));
};

struct StyleSetEnabled {
  static constexpr std::string_view kCommand = "style_set_enabled";
  bool on = false;
  static constexpr auto kArgs = app::args(app::arg<"on">(&StyleSetEnabled::on));
};

struct StyleExclude {
  static constexpr std::string_view kCommand = "style_exclude";
  std::string id;
  static constexpr auto kArgs = app::args(app::arg<"id">(&StyleExclude::id));
};

// The drafts to show, each with the name its recipient goes by ("toName",
// null when none is known) after the draft's own keys.
Result<Json> listed(store::Store& store, std::string_view account) {
  auto drafts = ovel::prepared::ready(store, account);
  if (!drafts) return std::unexpected(std::move(drafts.error()));
  auto names = ovel::prepared::recipient_names(store, *drafts);
  if (!names) return std::unexpected(std::move(names.error()));
  Json out = Json::array();
  for (std::size_t i = 0; i < drafts->size(); ++i) {
    Json d = text::to_json((*drafts)[i]);
    d["toName"] = text::nullable((*names)[i]);
    out.push_back(std::move(d));
  }
  return out;
}

// The status of the style samples; a setting that cannot be read counts as
// off, any other store failure passes on.
Result<StyleStatus> style_status(store::Store& store) {
  StyleStatus status;
  auto setting = store::sync_get(store, style::kEnabledKey);
  status.enabled = setting && *setting && **setting == style::kOn;
  auto account = store::mail_account(store);
  if (!account) return fail(std::move(account.error()));
  auto emails = store::owner_emails(store);
  if (!emails) return fail(std::move(emails.error()));
  if (!*account || emails->empty()) return status;
  auto samples = style::pool(store, **account, noise::Owner(*emails));
  if (!samples) return fail(std::move(samples.error()));
  status.available = static_cast<std::int64_t>(samples->size());
  for (const style::Sample* s : style::pick(*samples, "")) status.preview.push_back(*s);
  return status;
}

}  // namespace

void bind(app::Dispatcher& dispatcher, app::Application&) {
  app::Area<"commands/prepared"> area(dispatcher);

  area.bind<"prepared_list">([](Call& call) {
    return on_index(call, [](store::Store& s) -> Answer {
      auto account = store::mail_account(s);
      if (!account) return app::answer_error(std::move(account.error()));
      if (!*account) return app::answer(Json::array());
      return app::answer(listed(s, **account));
    });
  });
  area.bind<PreparedEdit>([](Call& call, PreparedEdit& a) {
    return on_index(call, [&](store::Store& s) {
      return app::answer(ovel::prepared::edit(s, text::ObligationId(a.id), a.subject, a.body));
    });
  });
  area.bind<PreparedDismiss>([](Call& call, PreparedDismiss& a) {
    return on_index(call,
                    [&](store::Store& s) { return app::answer(ovel::prepared::dismiss(s, text::ObligationId(a.id))); });
  });
  area.bind<"style_status">([](Call& call) {
    return on_index(call, [](store::Store& s) { return app::answer(style_status(s)); });
  });
  area.bind<StyleSetEnabled>([](Call& call, StyleSetEnabled& a) {
    return on_index(call, [&](store::Store& s) {
      return app::answer(store::sync_set(s, style::kEnabledKey, a.on ? "1" : "0", call.stop()));
    });
  });
  area.bind<StyleExclude>([](Call& call, StyleExclude& a) {
    return on_index(call, [&](store::Store& s) { return app::answer(style::exclude(s, a.id)); });
  });
}

}  // namespace ovel::commands::prepared
