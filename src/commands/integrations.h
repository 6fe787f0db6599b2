// The outside sources Ovel may read with the founder's consent (WhatsApp
// today): their status, the consent, the import on demand and forgetting.
#pragma once

#include "app/dispatch.h"

namespace ovel::commands::integrations {

void bind(app::Dispatcher& dispatcher, app::Application& app);

}  // namespace ovel::commands::integrations
