// Serving the embedded files to the web views.
//
// Every request decompresses the stored file afresh. A page gets a fresh nonce (8 bytes from
// the OS random source, written as an unsigned 64-bit decimal) for each nonce placeholder in
// it, and a "Content-Security-Policy" header: the application's policy with "'self'"
// ensured and the nonce sources added to "style-src", and the page's script digests (after
// any script nonces) added to "script-src". Other files go out typed by their kind with no
// policy header.
#pragma once

#include <optional>
#include <string_view>

#include "config/app_context.h"
#include "config/embedded.h"
#include "host/host.h"

namespace tolvenar {

using ServedAsset = host::AppConfig::Asset;

// The table key a request path resolves to: query and fragment dropped; "" and "/" mean
// "/index.html"; otherwise the path with one leading "/", then that with ".html" appended,
// then followed by "/index.html", and finally "/index.html". None when nothing matches.
std::optional<std::string_view> resolve_embedded_key(const EmbeddedAssets& assets,
                                                     std::string_view path);

// Answers one request path from `assets` under `policy`. None when the path resolves to no
// file or the stored stream is damaged.
std::optional<ServedAsset> serve_embedded(const EmbeddedAssets& assets, std::string_view policy,
                                          std::string_view path);
// The same from the context's tables and policy (what the host's serve_asset calls).
std::optional<ServedAsset> serve_embedded(const AppContext& context, std::string_view path);
// The same from the generated tables and the policy for the current site origin.
std::optional<ServedAsset> serve_embedded(std::string_view path);

}  // namespace tolvenar
