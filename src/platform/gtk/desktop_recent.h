#pragma once

#include <filesystem>

namespace mirn::platform {

// Notes a document in the desktop's recent files (recently-used.xbel under
// the user's data folder), where file choosers and the shell list it.
// Main thread; failures are silent, as for Mirn's own list.
void note_desktop_recent(const std::filesystem::path& path);

}  // namespace mirn::platform
