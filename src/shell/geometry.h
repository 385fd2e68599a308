#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/window_shell.h"
#include "shell/shell_state.h"

namespace mirn {

inline constexpr double kDefaultWidth = 860;
inline constexpr double kDefaultHeight = 800;
inline constexpr int kCascadeStep = 28;

// "window.json" as written: compact, keys in order, sizes as floats.
std::string geometry_json(const Geometry& g);
// Gives nothing for text that is not such a record or holds sizes out of range.
std::optional<Geometry> parse_geometry(const std::string& text);

// "window.json" in the data folder.
std::filesystem::path geometry_file();
std::optional<Geometry> load_geometry(const std::filesystem::path& file);
// Errors are ignored: the next destroyed window tries again.
void save_geometry(const std::filesystem::path& file, const std::optional<Geometry>& g);

// The remembered geometry after a move or resize of some window.
std::optional<Geometry> note_move_or_resize(std::optional<Geometry> current, const WindowSample& sample);

// `monitors` is absent when the platform cannot list them.
Placement place_new_window(const std::optional<Geometry>& g, int open_count,
                           const std::optional<std::vector<Monitor>>& monitors);

}  // namespace mirn
