// Handlers of memory_list, memory_read and memory_forget.
//
// The founder memory is kept under the chief of staff's account
// (store::primary_account), not under the mailbox scope; without a chief of
// staff there is no founder memory to show or change, whatever entries other
// accounts hold.
#include "commands/memory.h"

#include "commands/index_guard.h"
#include "store/assistant/founder_memory.h"
#include "store/assistant/rehome.h"

namespace ovel::commands::memory {
namespace {

using app::Answer;
using app::Call;
using app::Json;

struct MemoryRead {
  static constexpr std::string_view kCommand = "memory_read";
  std::string path;
  static constexpr auto kArgs = app::args(app::arg<"path">(&MemoryRead::path));
};

struct MemoryForget {
  static constexpr std::string_view kCommand = "memory_forget";
  std::string id;
  static constexpr auto kArgs = app::args(app::arg<"id">(&MemoryForget::id));
};

}  // namespace

void bind(app::Dispatcher& dispatcher, app::Application&) {
  app::Area<"commands/memory"> area(dispatcher);

  area.bind<"memory_list">([](Call& call) {
    return on_founder(call, Json::array(), [&](store::Store& s, const text::AccountId& account) {
      return app::answer(store::memory_where(s, account, std::nullopt, call.stop()));
    });
  });
  area.bind<MemoryRead>([](Call& call, MemoryRead& a) {
    return on_founder(call, Json(nullptr), [&](store::Store& s, const text::AccountId& account) -> Answer {
      auto entry = store::memory_entry(s, account, a.path);
      if (!entry) return app::answer_error(std::move(entry.error()));
      return app::answer(*entry ? Json(**entry) : Json(nullptr));
    });
  });
  area.bind<MemoryForget>([](Call& call, MemoryForget& a) {
    return on_founder(call, Json(nullptr), [&](store::Store& s, const text::AccountId& account) -> Answer {
      auto forgotten = store::forget_memory(s, account, a.id);
      if (!forgotten) return app::answer_error(std::move(forgotten.error()));
      return app::answer(Json(nullptr));
    });
  });
}

}  // namespace ovel::commands::memory
