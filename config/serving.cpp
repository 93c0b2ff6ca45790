/*
 * Answers requests for embedded files: a path resolves to a table key, the stored brotli stream is
 * decompressed, and pages then get fresh nonces in place of their placeholders. The application's
 * policy is split into directives, extended with nonce and digest sources, and joined again, so
 * each request carries a policy matching its own nonces; other files skip that step.
 */
#include "config/serving.h"

#include <brotli/decode.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/http.h"

namespace tolvenar {
namespace {

constexpr std::string_view INDEX_KEY = "/index.html";

// Streams the whole input through one decoder in 16 KiB chunks, appending what each call produced;
// the loop goes on only while the decoder asks for more output room.
std::optional<std::string> decompress(std::span<const std::uint8_t> stream) {
  BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (decoder == nullptr) return std::nullopt;
  std::string out;
  const std::uint8_t* next_in = stream.data();
  std::size_t available_in = stream.size();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t chunk[16384];
    std::uint8_t* next_out = chunk;
    std::size_t available_out = sizeof chunk;
    result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - available_out);
  }
  BrotliDecoderDestroyInstance(decoder);
  // Anything but a finished stream fails: a truncated stream ends the loop with NEEDS_MORE_INPUT,
  // a damaged one with ERROR, and bytes left after the stream's end also reject it.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

// 8 bytes from the OS random source, as an unsigned 64-bit number in decimal.
std::string fresh_nonce() {
  std::uint64_t value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  std::size_t filled = 0;
  // getrandom may fill fewer bytes than asked, so the loop continues from where it stopped; an
  // interrupted call is retried.
  while (filled < sizeof value) {
    ssize_t got = getrandom(bytes + filled, sizeof value - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::abort();  // no random source: never serve a guessable nonce
    }
    filled += static_cast<std::size_t>(got);
  }
  return std::to_string(value);
}

// Replaces every occurrence of `placeholder` with its own fresh nonce; returns the nonces.
std::vector<std::string> fill_nonces(std::string& text, std::string_view placeholder) {
  std::vector<std::string> nonces;
  std::size_t pos = 0;
  // Searching resumes after the inserted nonce, so each placeholder gets its own nonce in document
  // order and the replacement text is never searched again.
  while ((pos = text.find(placeholder, pos)) != std::string::npos) {
    nonces.push_back(fresh_nonce());
    text.replace(pos, placeholder.size(), nonces.back());
    pos += nonces.back().size();
  }
  return nonces;
}

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::vector<Directive> split_policy(std::string_view policy) {
  std::vector<Directive> directives;
  while (!policy.empty()) {
    std::size_t semicolon = policy.find(';');
    std::string_view part = policy.substr(0, semicolon);
    policy =
        semicolon == std::string_view::npos ? std::string_view() : policy.substr(semicolon + 1);
    Directive directive;
    std::size_t i = 0;
    while (i < part.size()) {
      while (i < part.size() && is_blank(part[i])) ++i;
      std::size_t start = i;
      while (i < part.size() && !is_blank(part[i])) ++i;
      if (i == start) break;
      std::string token(part.substr(start, i - start));
      if (directive.name.empty()) {
        directive.name = std::move(token);
      } else {
        directive.sources.push_back(std::move(token));
      }
    }
    if (!directive.name.empty()) directives.push_back(std::move(directive));
  }
  return directives;
}

void add_sources(std::vector<Directive>& directives, std::string_view name,
                 const std::vector<std::string>& sources) {
  auto it = std::find_if(directives.begin(), directives.end(),
                         [&](const Directive& d) { return d.name == name; });
  if (it == directives.end()) {
    directives.push_back(Directive{std::string(name), {}});
    it = directives.end() - 1;
  }
  // 'self' is added once, ahead of the new sources, so a "script-src" created here reads
  // "script-src 'self' 'nonce-N'".
  if (std::find(it->sources.begin(), it->sources.end(), "'self'") == it->sources.end()) {
    it->sources.push_back("'self'");
  }
  it->sources.insert(it->sources.end(), sources.begin(), sources.end());
}

std::string join_policy(const std::vector<Directive>& directives) {
  std::string out;
  for (const Directive& directive : directives) {
    if (!out.empty()) out += "; ";
    out += directive.name;
    for (const std::string& source : directive.sources) out += " " + source;
  }
  return out;
}

std::string content_type_of(std::string_view key) {
  if (key.ends_with(".html")) return "text/html";
  if (key.ends_with(".png")) return "image/png";
  return "application/octet-stream";
}

}  // namespace

std::optional<std::string_view> resolve_embedded_key(const EmbeddedAssets& assets,
                                                     std::string_view path) {
  // Example: "/about?x=1#top" becomes "/about", tried as "/about", "/about.html",
  // "/about/index.html", then "/index.html".
  path = path.substr(0, path.find_first_of("?#"));
  auto lookup = [&](std::string_view key) -> std::optional<std::string_view> {
    const EmbeddedFile* file = find_embedded_file(assets.pages, key);
    if (file == nullptr) return std::nullopt;
    // Returns the table's own key: the candidate strings are locals that end with this call, while
    // the table view stays valid.
    return file->key;
  };
  if (!path.empty() && path != "/") {
    std::string key(path);
    if (key.front() != '/') key.insert(key.begin(), '/');
    for (const std::string& candidate : {key, key + ".html", key + "/index.html"}) {
      if (auto found = lookup(candidate)) return found;
    }
  }
  // Every unmatched path falls back to the index page, so none comes back only when the table has
  // no "/index.html".
  return lookup(INDEX_KEY);
}

std::optional<ServedAsset> serve_embedded(const EmbeddedAssets& assets, std::string_view policy,
                                          std::string_view path) {
  std::optional<std::string_view> key = resolve_embedded_key(assets, path);
  if (!key) return std::nullopt;
  const EmbeddedFile* stored = find_embedded_file(assets.pages, *key);
  if (stored == nullptr) return std::nullopt;
  std::optional<std::string> body = decompress(stored->data);
  if (!body) return std::nullopt;

  ServedAsset asset;
  asset.status = 200;
  asset.content_type = content_type_of(*key);
  if (!key->ends_with(".html")) {
    asset.body = std::move(*body);
    return asset;
  }

  std::vector<Directive> directives = split_policy(policy);

  std::vector<std::string> script_sources;
  // Script nonces are gathered first, so in "script-src" they come before the page's digests and
  // then the digests for every page.
  for (std::string& nonce : fill_nonces(*body, SCRIPT_NONCE_PLACEHOLDER)) {
    script_sources.push_back("'nonce-" + nonce + "'");
  }
  for (const PageScriptHash& hash : find_script_hashes(assets.script_hashes, *key)) {
    script_sources.emplace_back(hash.source);
  }
  for (std::string_view hash : assets.global_script_hashes) script_sources.emplace_back(hash);
  // A directive is only touched when there is something to add; a page with no nonces or digests
  // gets the policy as given, re-joined.
  if (!script_sources.empty()) add_sources(directives, "script-src", script_sources);

  std::vector<std::string> style_sources;
  for (std::string& nonce : fill_nonces(*body, STYLE_NONCE_PLACEHOLDER)) {
    style_sources.push_back("'nonce-" + nonce + "'");
  }
  if (!style_sources.empty()) add_sources(directives, "style-src", style_sources);

  asset.body = std::move(*body);
  asset.content_security_policy = join_policy(directives);
  return asset;
}

std::optional<ServedAsset> serve_embedded(const AppContext& context, std::string_view path) {
  return serve_embedded(context.assets, context.config.content_security_policy, path);
}

std::optional<ServedAsset> serve_embedded(std::string_view path) {
  return serve_embedded(embedded_assets(), content_security_policy(site_origin()), path);
}

}  // namespace tolvenar
