// The reply drafts the prepare pass wrote and the founder's writing-style
// samples, as the page asks for them: the drafts to show, the founder's edit
// and dismissal, and the style switch with its preview and exclusions.
#pragma once

#include <cstdint>
#include <vector>

#include "app/dispatch.h"
#include "style/style.h"
#include "text/json_record.h"

namespace ovel::commands::prepared {

// The answer of style_status: whether drafts may use the samples, how many
// the founder's sent mail gives, and the ones a draft would be shown.
struct StyleStatus {
  bool enabled = false;
  std::int64_t available = 0;
  std::vector<style::Sample> preview;

  friend bool operator==(const StyleStatus&, const StyleStatus&) = default;
};

constexpr auto json_shape(text::Tag<StyleStatus>) {
  return text::shape<StyleStatus>("StyleStatus", text::member("enabled", &StyleStatus::enabled),
                                  text::member("available", &StyleStatus::available),
                                  text::member("preview", &StyleStatus::preview));
}

void bind(app::Dispatcher& dispatcher, app::Application& app);

}  // namespace ovel::commands::prepared
