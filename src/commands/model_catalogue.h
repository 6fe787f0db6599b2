// The model_catalogue command answers the providers' catalogue; the names
// stay here for the command and its callers.
#pragma once

#include "providers/catalogue.h"

namespace ovel::commands {

using providers::CatalogueModel;
using providers::catalogue_json;
using providers::claude_models;
using providers::openai_models;

}  // namespace ovel::commands
