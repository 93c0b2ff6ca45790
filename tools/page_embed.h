// The page embedder's work, apart from reading and writing files: the page contract check,
// the style-nonce placeholder, the inline-script digest, compression and the generated source.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tolvenar {

struct PreparedPage {
  std::string text;         // the page as embedded: its style element carries the placeholder
  std::string script;       // the inline script's text as embedded
  std::string script_hash;  // "'sha256-...'" of `script`
};

// Checks that `html` keeps the page contract: exactly one inline script element without
// attributes, exactly one style element (not yet carrying a nonce), no style sheet loaded
// from elsewhere, no nonce placeholder of its own. Then writes the style-nonce placeholder
// into the style element's start tag and digests the script as it stands in the result.
// On a broken contract: the reason.
Result<PreparedPage> prepare_page(std::string_view html);

// "'sha256-" + standard base64 of SHA-256(text) + "'".
std::string script_hash_source(std::string_view text);

// A brotli stream of `data` at the best quality; `text` tunes it for UTF-8 text.
std::string brotli_compress(std::string_view data, bool text);

struct EmbeddedInput {
  std::string key;          // "/index.html"
  std::string data;         // file content as embedded (a prepared page's text)
  std::string script_hash;  // empty for files that are not pages
};

// The C++ source defining the tables declared in config/embedded.h. Files are compressed
// here and sorted by key; the window icon goes in as it is.
std::string generate_source(std::vector<EmbeddedInput> files, std::string_view window_icon);

}  // namespace tolvenar
