// Helpers shared by the configuration tests.
#pragma once

#include <openssl/evp.h>

#include <string>
#include <string_view>

namespace tolvenar::test {

// Standard base64 of SHA-256(text), computed here so the tests do not trust the embedder.
inline std::string sha256_base64(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  unsigned char encoded[128];
  int length = EVP_EncodeBlock(encoded, digest, static_cast<int>(size));
  return std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(length));
}

// The text between "<script>" and "</script>" (the one inline script of a page).
inline std::string inline_script(std::string_view page) {
  std::size_t open = page.find("<script>");
  std::size_t close = page.find("</script>");
  if (open == std::string_view::npos || close == std::string_view::npos) return {};
  open += 8;
  return std::string(page.substr(open, close - open));
}

}  // namespace tolvenar::test
