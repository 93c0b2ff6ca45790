/*
 * Wraps the generated tables as the asset value and looks entries up by binary search, so every
 * lookup relies on the tables being sorted by key and allocates nothing.
 */
#include "config/embedded.h"

#include <algorithm>

namespace tolvenar {

EmbeddedAssets embedded_assets() { return EmbeddedAssets{EMBEDDED_PAGES, PAGE_SCRIPT_HASHES, {}}; }

const EmbeddedFile* find_embedded_file(std::span<const EmbeddedFile> pages, std::string_view key) {
  // lower_bound finds the first entry not below key; the equality check then rejects the neighbour
  // it lands on when the key is absent.
  auto it =
      std::lower_bound(pages.begin(), pages.end(), key,
                       [](const EmbeddedFile& file, std::string_view k) { return file.key < k; });
  if (it == pages.end() || it->key != key) return nullptr;
  return &*it;
}

std::span<const PageScriptHash> find_script_hashes(std::span<const PageScriptHash> hashes,
                                                   std::string_view page) {
  struct ByPage {
    bool operator()(const PageScriptHash& h, std::string_view p) const { return h.page < p; }
    bool operator()(std::string_view p, const PageScriptHash& h) const { return p < h.page; }
  };
  auto [first, last] = std::equal_range(hashes.begin(), hashes.end(), page, ByPage{});
  return {first, last};
}

}  // namespace tolvenar
