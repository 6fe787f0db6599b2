// The folder tools: list_files and read_file look at what the founder keeps
// in the attached folder, write_doc, read_doc and list_docs manage the
// documents the assistant writes under docs/, and ask_claude hands a
// question about the folder to the Claude command-line tool working inside
// it.
//
// Every path goes through the workspace: resolve checks the name, and the
// file is opened through its confined open, so a link swapped in after the
// check cannot lead out of the folder. read_file refuses files over 40,000
// bytes rather than reading part of one.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "text/json.h"
#include "tools/outcome.h"
#include "workspace/workspace.h"

namespace ovel::tools {

// list_files: subfolder (trimmed; blank is the whole folder).
Outcome list_files(const workspace::Workspace& folder, const text::Json& arguments);
// read_file: path (trimmed; sentences quote it as given).
Outcome read_file(const workspace::Workspace& folder, const text::Json& arguments);

// write_doc, read_doc, list_docs and ask_claude; any other name is "there is
// no tool called `{}`". `claude_model`, when given, goes to the Claude tool
// as its model.
Outcome workspace_dispatch(const workspace::Workspace& folder, std::string_view name, const text::Json& arguments,
                           const std::optional<std::string>& claude_model, std::stop_token stop = {});

}  // namespace ovel::tools
