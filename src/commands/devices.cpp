// Handlers of devices_list, devices_remove and sync_status. The first two
// answer a CloudError ({"kind", "message"}) when they fail; sync_status a
// sentence.
#include "commands/devices.h"

#include <fmt/format.h>

#include "commands/index_guard.h"
#include "devices/api.h"
#include "devices/identity.h"
#include "devices/records.h"
#include "devices/registration.h"
#include "gensync/pass.h"
#include "hosts/hosts.h"
#include "store/settings.h"
#include "text/json_record.h"

namespace ovel::commands::devices {
namespace {

using cloud::CloudError;
using cloud::CloudErrorKind;

inline constexpr std::string_view kLocalOnly = "This install does not sign in to Ovel.";
inline constexpr std::string_view kThisComputer = "This is the computer you are using. Sign out here instead.";
inline constexpr std::string_view kNoSuchDevice = "Ovel has no such device for this account.";
inline constexpr std::string_view kUnreadableDevices = "could not read Ovel's devices: {}";

struct DevicesRemove {
  static constexpr std::string_view kCommand = "devices_remove";
  std::string id;
  static constexpr auto kArgs = app::args(app::arg<"id">(&DevicesRemove::id));
};

app::Answer refuse(CloudError e) { return std::unexpected(app::Json(e)); }

// The stored device id when it reads; none when absent or the read failed.
std::optional<std::string> stored_id(store::Store& store) {
  auto id = store::sync_get(store, ovel::devices::kDeviceIdKey);
  return id ? *id : std::nullopt;
}

app::Answer list(app::Call& call, store::Store& store) {
  // A registration that fails (no keychain, the cloud refusing) does not keep
  // the founder from seeing the list.
  (void)ovel::devices::register_device(call.auth(), store, call.stop());

  std::optional<std::string> current = stored_id(store);
  if (current && !ovel::devices::is_uuid(*current)) current.reset();
  const std::string path = current ? fmt::format("/v1/devices?device_id={}", *current) : "/v1/devices";
  auto answer = ovel::devices::send(call.auth(), "GET", path, std::nullopt, call.stop());
  if (!answer) return refuse(std::move(answer.error()));
  if (answer->status != 200) return refuse(cloud::classify(answer->status, answer->body));
  auto page = text::read_json<ovel::devices::DevicesPage>(answer->body);
  if (!page) return refuse(CloudError::other(fmt::format(kUnreadableDevices, page.error())));
  return app::answer(text::to_json(
      ovel::devices::DeviceList{ovel::devices::listed(page->devices, current), page->has_desktop}));
}

app::Answer remove(app::Call& call, store::Store& store, const std::string& id) {
  if (stored_id(store) == id) return refuse({CloudErrorKind::Refused, std::string(kThisComputer)});
  if (!ovel::devices::is_uuid(id)) return refuse({CloudErrorKind::NotFound, std::string(kNoSuchDevice)});
  auto answer = ovel::devices::send(call.auth(), "DELETE", fmt::format("/v1/devices/{}", id), std::nullopt, call.stop());
  if (!answer) return refuse(std::move(answer.error()));
  if (answer->status == 200 || answer->status == 204) return app::answer(nullptr);
  return refuse(cloud::classify(answer->status, answer->body));
}

// The index guard with its sentence as a CloudError.
template <class F>
app::Answer on_index_cloud(app::Call& call, F&& work) {
  auto store = index_store(call);
  if (!store) return refuse(CloudError::other(std::move(store.error())));
  return work(**store);
}

}  // namespace

void bind(app::Dispatcher& d, app::Application&) {
  app::Area<"commands/devices"> area(d);

  area.bind<"devices_list">([](app::Call& call) {
    if (hosts::local_only()) return refuse(CloudError::not_signed_in(std::string(kLocalOnly)));
    return on_index_cloud(call, [&](store::Store& s) { return list(call, s); });
  });
  area.bind<DevicesRemove>([](app::Call& call, DevicesRemove& a) {
    return on_index_cloud(call, [&](store::Store& s) { return remove(call, s, a.id); });
  });
  area.bind<"sync_status">([](app::Call& call) { return app::answer(gensync::sync_status(call.index())); });
}

}  // namespace ovel::commands::devices
