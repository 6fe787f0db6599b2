// The managed cloud sign-in state, as the builder registers it and the
// dispatcher injects it: the session module's AuthState (auth/state.h).
#pragma once

#include "auth/state.h"

namespace ovel::app {

using AuthState = auth::AuthState;

}  // namespace ovel::app
