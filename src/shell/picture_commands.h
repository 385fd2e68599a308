#pragma once

#include "bridge/bridge.h"
#include "shell/registry.h"

namespace mirn {

// save_asset, local_image and read_picture: pictures kept beside a document.
void register_picture_commands(Dispatcher& dispatcher, Registry& registry);

}  // namespace mirn
