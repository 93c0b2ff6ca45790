#include "tools/page_embed.h"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "config/embedded.h"

namespace tolvenar {
namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool starts_with_ci(std::string_view text, std::size_t pos, std::string_view prefix) {
  if (text.size() - pos < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[pos + i]) != prefix[i]) return false;
  }
  return true;
}

// First position at or after `pos` where the end tag "</name" starts, case-insensitively.
std::size_t find_end_tag(std::string_view text, std::size_t pos, std::string_view name) {
  for (; pos < text.size(); ++pos) {
    if (text[pos] == '<' && pos + 1 < text.size() && text[pos + 1] == '/' &&
        starts_with_ci(text, pos + 2, name)) {
      std::size_t after = pos + 2 + name.size();
      if (after >= text.size() || is_space(text[after]) || text[after] == '>' ||
          text[after] == '/') {
        return pos;
      }
    }
  }
  return std::string_view::npos;
}

struct Attribute {
  std::string name;  // lower case
  std::string value;
};

struct StartTag {
  std::string name;  // lower case
  std::size_t name_end = 0;
  std::size_t close = 0;  // position of the tag's ">"
  std::vector<Attribute> attributes;
};

// Reads the start tag whose "<" is at `pos` (followed by a letter). None when it never ends.
std::optional<StartTag> read_start_tag(std::string_view text, std::size_t pos) {
  StartTag tag;
  std::size_t i = pos + 1;
  while (i < text.size() && !is_space(text[i]) && text[i] != '>' && text[i] != '/') {
    tag.name += lower(text[i++]);
  }
  tag.name_end = i;
  while (i < text.size()) {
    while (i < text.size() && (is_space(text[i]) || text[i] == '/')) ++i;
    if (i >= text.size()) break;
    if (text[i] == '>') {
      tag.close = i;
      return tag;
    }
    Attribute attribute;
    // A name runs up to white space, "/", ">" or "=" (an "=" can open a name).
    do {
      attribute.name += lower(text[i++]);
    } while (i < text.size() && !is_space(text[i]) && text[i] != '/' && text[i] != '>' &&
             text[i] != '=');
    while (i < text.size() && is_space(text[i])) ++i;
    if (i < text.size() && text[i] == '=') {
      ++i;
      while (i < text.size() && is_space(text[i])) ++i;
      if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
        char quote = text[i++];
        std::size_t end = text.find(quote, i);
        if (end == std::string_view::npos) return std::nullopt;
        attribute.value = std::string(text.substr(i, end - i));
        i = end + 1;
      } else {
        while (i < text.size() && !is_space(text[i]) && text[i] != '>') {
          attribute.value += text[i++];
        }
      }
    }
    tag.attributes.push_back(std::move(attribute));
  }
  return std::nullopt;
}

bool has_attribute(const StartTag& tag, std::string_view name) {
  return std::any_of(tag.attributes.begin(), tag.attributes.end(),
                     [&](const Attribute& a) { return a.name == name; });
}

// Whether a link's rel list names a style sheet.
bool links_style_sheet(const StartTag& tag) {
  for (const Attribute& a : tag.attributes) {
    if (a.name != "rel") continue;
    std::string rel;
    for (char c : a.value) rel += lower(c);
    std::size_t i = 0;
    while (i < rel.size()) {
      while (i < rel.size() && is_space(rel[i])) ++i;
      std::size_t start = i;
      while (i < rel.size() && !is_space(rel[i])) ++i;
      if (rel.substr(start, i - start) == "stylesheet") return true;
    }
  }
  return false;
}

}  // namespace

Result<PreparedPage> prepare_page(std::string_view html) {
  if (html.find(STYLE_NONCE_PLACEHOLDER) != std::string_view::npos ||
      html.find(SCRIPT_NONCE_PLACEHOLDER) != std::string_view::npos) {
    return Error{"the page already contains a nonce placeholder"};
  }

  int scripts = 0, styles = 0;
  std::size_t script_start = 0, script_end = 0, style_name_end = 0;
  std::size_t pos = 0;
  while (pos < html.size()) {
    if (html.compare(pos, 4, "<!--") == 0) {
      // "<!-->" and "<!--->" end where they stand, as the HTML parser reads them.
      if (html.compare(pos + 4, 1, ">") == 0) {
        pos += 5;
        continue;
      }
      if (html.compare(pos + 4, 2, "->") == 0) {
        pos += 6;
        continue;
      }
      std::size_t end = html.find("-->", pos + 4);
      if (end == std::string_view::npos) return Error{"a comment is never closed"};
      pos = end + 3;
      continue;
    }
    if (html[pos] != '<' || pos + 1 >= html.size() ||
        !std::isalpha(static_cast<unsigned char>(html[pos + 1]))) {
      ++pos;
      continue;
    }
    std::optional<StartTag> tag = read_start_tag(html, pos);
    if (!tag) return Error{"a start tag is never closed"};
    pos = tag->close + 1;
    if (tag->name == "script") {
      if (++scripts > 1) return Error{"more than one script element"};
      if (!tag->attributes.empty()) {
        return Error{"the script element has attributes (an inline script has none)"};
      }
      std::size_t end = find_end_tag(html, pos, "script");
      if (end == std::string_view::npos) return Error{"the script element is never closed"};
      script_start = pos;
      script_end = end;
      pos = end;
    } else if (tag->name == "style") {
      if (++styles > 1) return Error{"more than one style element"};
      if (has_attribute(*tag, "nonce")) return Error{"the style element already has a nonce"};
      std::size_t end = find_end_tag(html, pos, "style");
      if (end == std::string_view::npos) return Error{"the style element is never closed"};
      std::string_view css = html.substr(pos, end - pos);
      std::string css_lower;
      for (char c : css) css_lower += lower(c);
      if (css_lower.find("@import") != std::string::npos) {
        return Error{"the style element imports a style sheet"};
      }
      style_name_end = tag->name_end;
      pos = end;
    } else if (tag->name == "link" && links_style_sheet(*tag)) {
      return Error{"a style sheet is loaded from elsewhere"};
    }
  }
  if (scripts != 1) return Error{"no inline script element"};
  if (styles != 1) return Error{"no style element"};

  const std::string attribute = " nonce=\"" + std::string(STYLE_NONCE_PLACEHOLDER) + "\"";
  PreparedPage page;
  page.text = std::string(html.substr(0, style_name_end)) + attribute +
              std::string(html.substr(style_name_end));
  if (style_name_end <= script_start) {
    script_start += attribute.size();
    script_end += attribute.size();
  }
  page.script = page.text.substr(script_start, script_end - script_start);
  page.script_hash = script_hash_source(page.script);
  return page;
}

std::string script_hash_source(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &digest_size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  std::string encoded(4 * ((digest_size + 2) / 3) + 1, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), digest,
                               static_cast<int>(digest_size));
  encoded.resize(static_cast<std::size_t>(length));
  return "'sha256-" + encoded + "'";
}

std::string brotli_compress(std::string_view data, bool text) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  std::size_t size = out.size();
  if (out.empty() ||
      !BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                             text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

namespace {

void append_bytes(std::string& out, std::string_view name, std::string_view bytes) {
  out += "constexpr std::uint8_t " + std::string(name) + "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) out += "\n   ";
    char cell[8];
    std::snprintf(cell, sizeof cell, " 0x%02x,", static_cast<unsigned char>(bytes[i]));
    out += cell;
  }
  out += "\n};\n\n";
}

// A C++ string literal for a key or digest (printable ASCII only).
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c < 0x20 || c > 0x7e) throw std::runtime_error("key or digest is not printable ASCII");
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string generate_source(std::vector<EmbeddedInput> files, std::string_view window_icon) {
  std::sort(files.begin(), files.end(),
            [](const EmbeddedInput& a, const EmbeddedInput& b) { return a.key < b.key; });
  for (std::size_t i = 1; i < files.size(); ++i) {
    if (files[i].key == files[i - 1].key) throw std::runtime_error("duplicate key " + files[i].key);
  }
  if (files.empty()) throw std::runtime_error("no files to embed");
  if (window_icon.empty()) throw std::runtime_error("the window icon is empty");

  std::string out =
      "// Generated by tolvenar-embed from the files of ui/. Do not edit.\n"
      "#include \"config/embedded.h\"\n\n"
      "namespace tolvenar {\nnamespace {\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    const bool text = files[i].key.ends_with(".html");
    out += "// " + files[i].key + ", " + std::to_string(files[i].data.size()) + " bytes served\n";
    append_bytes(out, "file_" + std::to_string(i), brotli_compress(files[i].data, text));
  }
  append_bytes(out, "window_icon", window_icon);

  out += "constexpr EmbeddedFile pages[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out += "    {" + literal(files[i].key) + ", file_" + std::to_string(i) + "},\n";
  }
  out += "};\n\n";

  bool any_hash = false;
  std::string hashes = "constexpr PageScriptHash hashes[] = {\n";
  for (const EmbeddedInput& file : files) {
    if (file.script_hash.empty()) continue;
    any_hash = true;
    hashes += "    {" + literal(file.key) + ", " + literal(file.script_hash) + "},\n";
  }
  hashes += "};\n\n";
  if (any_hash) out += hashes;

  out += "}  // namespace\n\n";
  out += "constinit const std::span<const EmbeddedFile> EMBEDDED_PAGES{pages};\n";
  out += any_hash ? "constinit const std::span<const PageScriptHash> PAGE_SCRIPT_HASHES{hashes};\n"
                  : "constinit const std::span<const PageScriptHash> PAGE_SCRIPT_HASHES{};\n";
  out += "constinit const std::span<const std::uint8_t> WINDOW_ICON_ICO{window_icon};\n";
  out += "\n}  // namespace tolvenar\n";
  return out;
}

}  // namespace tolvenar
