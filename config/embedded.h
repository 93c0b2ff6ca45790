// The files of ui/ as the build embeds them.
//
// The build's page embedder (tools/) writes the tables below into a generated source file:
// every served file brotli-compressed under its key ("/index.html", "/icon.png", ...), the
// digest source of each page's one inline script, and the icon file the default window icon
// is decoded from. The tables live in read-only data and are sorted by key, so a lookup is a
// binary search with no allocation.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tolvenar {

// Written by the embedder into each page's style element as its nonce attribute, and
// replaced by a fresh nonce every time the page is served.
inline constexpr std::string_view STYLE_NONCE_PLACEHOLDER = "__TOLVENAR_STYLE_NONCE__";
// Replaced the same way in script elements; the embedded pages carry none.
inline constexpr std::string_view SCRIPT_NONCE_PLACEHOLDER = "__TOLVENAR_SCRIPT_NONCE__";

struct EmbeddedFile {
  std::string_view key;                // "/index.html"
  std::span<const std::uint8_t> data;  // brotli stream
};

struct PageScriptHash {
  std::string_view page;    // "/index.html"
  std::string_view source;  // "'sha256-<base64 of the SHA-256 of the inline script>'"
};

// Generated tables, sorted by key.
extern const std::span<const EmbeddedFile> EMBEDDED_PAGES;
extern const std::span<const PageScriptHash> PAGE_SCRIPT_HASHES;
// ui/icons/icon.ico, uncompressed; not a served file.
extern const std::span<const std::uint8_t> WINDOW_ICON_ICO;

// The asset value the application context owns: the page table, the per-page script
// digests and the digests that apply to every page (none).
struct EmbeddedAssets {
  std::span<const EmbeddedFile> pages;
  std::span<const PageScriptHash> script_hashes;
  std::span<const std::string_view> global_script_hashes;
};

// The generated tables wrapped as the asset value.
EmbeddedAssets embedded_assets();

// The entry stored under `key`, or null (the table is sorted by key).
const EmbeddedFile* find_embedded_file(std::span<const EmbeddedFile> pages, std::string_view key);
// The digest sources of one page, in table order (empty when it has none).
std::span<const PageScriptHash> find_script_hashes(std::span<const PageScriptHash> hashes,
                                                   std::string_view page);

}  // namespace tolvenar
