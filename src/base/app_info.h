#pragma once

namespace mirn::app {

inline constexpr const char* kName = "Mirn";
inline constexpr const char* kVersion = "0.1.0";
inline constexpr const char* kIdentifier = "com.vaun.mirn.windows";
// The desktop entry's name, the windows' class and the icon's name.
inline constexpr const char* kDesktopId = "com.vaun.mirn";

// The page's own origin and the command channel's scheme.
inline constexpr const char* kPageScheme = "mirn";
inline constexpr const char* kPageOrigin = "mirn://app";
inline constexpr const char* kChannelScheme = "ipc";
inline constexpr const char* kChannelEndpoint = "ipc://localhost/";

inline constexpr const char* kLabelPrefix = "doc-";

// Where the update check asks for the newest version, and where a user is
// sent when the server names no usable address.
inline constexpr const char* kUpdateHost = "updates.mirn.vaun.com";
inline constexpr const char* kHomePage = "https://mirn.vaun.com/";

}  // namespace mirn::app
