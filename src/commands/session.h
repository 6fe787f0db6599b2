// The founder's way into the cloud account from the window, and where the
// window stands with it: sign_in and create_account start the browser's
// sign-in (the deep link back completes it, auth/completion.h), open_signup
// opens the web app's sign-up page, and session tells the window whether
// the founder is signed in, offline or local-only, keeping the chief of
// staff in place on the way. sign_out stays with the shell.
#pragma once

#include <functional>
#include <string_view>

#include "app/dispatch.h"
#include "text/result.h"

namespace ovel::commands::session {

// What the commands reach beyond their call.
struct Reach {
  // Opens an address in the founder's default browser; the failure's text.
  std::function<Status(std::string_view)> open_uri;
};

// The program's: platform::open_uri.
Reach reach();

void bind(app::Dispatcher& dispatcher, app::Application& app);
void bind(app::Dispatcher& dispatcher, app::Application& app, Reach reach);

}  // namespace ovel::commands::session
