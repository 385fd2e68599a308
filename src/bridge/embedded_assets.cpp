/*
 * Serves the assets linked into the program as one table, built on the first call from an index
 * and a blob whose length is the distance between its two symbols.
 */
#include <cstdint>

#include "bridge/assets.h"

extern "C" const std::uint8_t mirn_assets_blob[];
extern "C" const std::uint8_t mirn_assets_blob_end[];

namespace mirn {
namespace {
#include "assets_index.inc"
}  // namespace

const AssetTable& embedded_assets() {
  static const AssetTable table(
      std::span<const AssetEntry>(kAssetEntries),
      std::span<const std::uint8_t>(mirn_assets_blob,
                                    static_cast<std::size_t>(mirn_assets_blob_end - mirn_assets_blob)),
      kScriptDigests);
  return table;
}

}  // namespace mirn
