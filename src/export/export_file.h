#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/dialogs.h"

namespace mirn {

inline constexpr std::uint64_t kMaxExportBytes = 268'435'456;  // 256 MiB

// The name the export's save dialog proposes: a safe file name without the
// extension, trailing dots and spaces, or a device name on its own, then
// "." + `ext`.
std::string proposed_export_name(std::string_view suggested, std::string_view ext);

// A chosen address counts only as a "file" address on this computer (no
// host, or "localhost"); it gives the path it names.
std::optional<std::filesystem::path> local_path_from_address(std::string_view address);

// Asks where to write an export, in the document's folder when there is one.
// Nothing when cancelled; throws Failure("Choose a local destination.") for
// anything that is not a local file.
std::optional<std::filesystem::path> export_dialog(Dialogs& dialogs, const std::string& label,
                                                   const std::optional<std::filesystem::path>& folder,
                                                   std::string_view suggested, const std::string& filter_name,
                                                   const std::string& ext);

// Writes the bytes through a temporary ".tmp" + six letters or digits beside
// the path, flushed and renamed over it. Throws Failure with the sentence; an
// existing file at the path stays as it was on every failure.
void write_export_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace mirn
