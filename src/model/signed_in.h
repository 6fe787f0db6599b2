// The cloud relay's session from the managed sign-in state: each relayed
// call takes its bearer token from auth::access_token, which renews a stale
// one first.
//
//   model::Session session = model::signed_in(call.auth());
//   auto answer = model::execute(request, model::Route::ovel, base, &session, call.stop());
#pragma once

#include "auth/state.h"
#include "model/execute.h"

namespace ovel::model {

// A session over `state`, which must outlive every call made through it. An
// AuthError of kind NotSignedIn makes the relay Unavailable with its
// sentence; any other, Failed with its sentence.
Session signed_in(auth::AuthState& state);

}  // namespace ovel::model
