// The window capability: which shell operations ("plugin:" + group + "|" +
// operation) the embedded front end in the window "main" may call. The
// program's own UI commands are not checked against it.
#pragma once

#include <span>
#include <string_view>

namespace ovel::app {

// The 94 granted operations, each as its full name ("plugin:event|listen").
std::span<const std::string_view> granted_operations();

// True when the full operation name is granted to the window `label` for
// content the shell serves itself. Every grant names the window "main".
bool capability_admits(std::string_view operation, std::string_view window_label = "main");

}  // namespace ovel::app
