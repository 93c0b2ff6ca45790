/*
 * Tests how embedded files are found and served. It covers path resolution with its fallbacks, the
 * generated tables, and the rewrite of each page per response: each nonce placeholder is replaced
 * by a fresh number, and the policy header is extended with those nonces and the page's script
 * digests. The Serving fixture gives every test the real embedded assets and the base policy for a
 * fixed origin. Other tests build small EmbeddedAssets from local arrays and a brotli-compressed
 * page. directives_of and style_nonce_in_page turn a served header and body back into values the
 * assertions compare.
 */
#include "config/serving.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <vector>

#include "support/files.h"
#include "test_support.h"
#include "tools/page_embed.h"

namespace tolvenar {
namespace {

constexpr std::string_view ORIGIN = "https://site.test";

// The policy header as directive name -> sources, checking the directive names are unique.
std::map<std::string, std::vector<std::string>> directives_of(const std::string& header) {
  // Splits on "; " into directives, and each directive on single spaces. For example, "a b; c"
  // gives {a: [b], c: []}. A repeated name or an empty part fails the test, and an empty part also
  // stops the parsing.
  std::map<std::string, std::vector<std::string>> out;
  std::size_t pos = 0;
  // The <= lets a part that starts exactly at the end of the header be read, so a trailing "; "
  // shows up as an empty directive instead of being skipped.
  while (pos <= header.size()) {
    std::size_t end = header.find("; ", pos);
    std::string part = header.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < part.size()) {
      std::size_t space = part.find(' ', i);
      words.push_back(part.substr(i, space == std::string::npos ? std::string::npos : space - i));
      i = space == std::string::npos ? part.size() : space + 1;
    }
    EXPECT_FALSE(words.empty()) << header;
    if (words.empty()) break;
    EXPECT_FALSE(out.contains(words[0])) << header;
    out[words[0]] = std::vector<std::string>(words.begin() + 1, words.end());
    if (end == std::string::npos) break;
    pos = end + 2;
  }
  return out;
}

std::string style_nonce_in_page(const std::string& body) {
  std::smatch match;
  // Returns the first style nonce written as decimal digits, or an empty string when no style tag
  // has that form; callers treat the empty string as a failure.
  static const std::regex style_tag(R"re(<style nonce="(\d+)">)re");
  return std::regex_search(body, match, style_tag) ? match[1].str() : std::string();
}

class Serving : public ::testing::Test {
 protected:
  // gtest builds the fixture anew for each test, so each test starts with its own assets and
  // policy.
  EmbeddedAssets assets = embedded_assets();
  std::string policy = content_security_policy(ORIGIN);
};

TEST_F(Serving, TablesAreSortedAndHoldTheServedFilesOnly) {
  ASSERT_FALSE(EMBEDDED_PAGES.empty());
  std::set<std::string_view> keys;
  for (std::size_t i = 0; i < EMBEDDED_PAGES.size(); ++i) {
    if (i > 0) {
      // Strictly increasing keys means the table is sorted and holds no duplicates.
      EXPECT_LT(EMBEDDED_PAGES[i - 1].key, EMBEDDED_PAGES[i].key);
    }
    const std::string_view key = EMBEDDED_PAGES[i].key;
    // The icon is the only file allowed that is not a page.
    EXPECT_TRUE(key == "/icon.png" || (key.starts_with("/") && key.ends_with(".html"))) << key;
    keys.insert(key);
  }
  EXPECT_TRUE(keys.contains("/index.html"));
  EXPECT_TRUE(keys.contains("/icon.png"));
  // One digest per page, none for the image.
  for (std::string_view key : keys) {
    EXPECT_EQ(find_script_hashes(PAGE_SCRIPT_HASHES, key).size(), key.ends_with(".html") ? 1u : 0u)
        << key;
  }
  // The icon is the only key without a digest, so the digest table has exactly one entry per page.
  EXPECT_EQ(PAGE_SCRIPT_HASHES.size(), keys.size() - 1);
}

TEST_F(Serving, EveryPageCarriesTheDigestOfItsScriptAsServed) {
  for (const EmbeddedFile& file : EMBEDDED_PAGES) {
    if (!file.key.ends_with(".html")) continue;
    SCOPED_TRACE(std::string(file.key));
    std::optional<ServedAsset> served = serve_embedded(assets, policy, file.key);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->content_type, "text/html");

    // The digest is computed again from the script as served, so a page rewrite that touched the
    // script would no longer match the embedded table.
    const std::string script = test::inline_script(served->body);
    ASSERT_FALSE(script.empty());
    const std::string digest = "'sha256-" + test::sha256_base64(script) + "'";
    EXPECT_EQ(digest.size(), 53u);
    EXPECT_EQ(find_script_hashes(PAGE_SCRIPT_HASHES, file.key).front().source, digest);

    auto directives = directives_of(served->content_security_policy);
    ASSERT_EQ(directives.size(), 5u) << served->content_security_policy;
    EXPECT_EQ(directives["default-src"], (std::vector<std::string>{"'self'"}));
    // The page digest is appended after the base policy's sources, in that order.
    EXPECT_EQ(directives["script-src"],
              (std::vector<std::string>{"'self'", "'unsafe-inline'", digest}));
    const std::string nonce = style_nonce_in_page(served->body);
    ASSERT_FALSE(nonce.empty()) << "style element without a filled nonce";
    // style-src gains the nonce that was written into the body of this same response.
    EXPECT_EQ(directives["style-src"],
              (std::vector<std::string>{"'self'", "'unsafe-inline'", "'nonce-" + nonce + "'"}));
    EXPECT_EQ(directives["img-src"],
              (std::vector<std::string>{"'self'", "data:", std::string(ORIGIN)}));
    EXPECT_EQ(directives["connect-src"], (std::vector<std::string>{std::string(ORIGIN)}));
    // No placeholder may be left in the body.
    EXPECT_EQ(served->body.find(STYLE_NONCE_PLACEHOLDER), std::string::npos);
  }
}

TEST_F(Serving, ServesTheFilesOfUiUnchangedButForTheNonce) {
  for (const EmbeddedFile& file : EMBEDDED_PAGES) {
    SCOPED_TRACE(std::string(file.key));
    // Once the filled nonce attribute is taken back out, the served body must equal the page file
    // on disk, so serving changes nothing else.
    const std::string source =
        test_support::read_fixture(std::string(TOLVENAR_UI_DIR) + std::string(file.key));
    std::optional<ServedAsset> served = serve_embedded(assets, policy, file.key);
    ASSERT_TRUE(served);
    static const std::regex nonce_attribute(R"re(<style nonce="\d+")re");
    // For example, <style nonce="123"> becomes <style> again. Files without such a tag are
    // compared as they are.
    EXPECT_EQ(std::regex_replace(served->body, nonce_attribute, "<style"), source);
  }
}

TEST_F(Serving, EachResponseGetsItsOwnNonce) {
  std::optional<ServedAsset> first = serve_embedded(assets, policy, "index.html");
  std::optional<ServedAsset> second = serve_embedded(assets, policy, "index.html");
  ASSERT_TRUE(first && second);
  const std::string a = style_nonce_in_page(first->body), b = style_nonce_in_page(second->body);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  // Each nonce appears in the header, so distinct nonces also make the two headers differ.
  EXPECT_NE(first->content_security_policy, second->content_security_policy);
}

TEST_F(Serving, ResolvesRequestPathsWithTheFallbacks) {
  // The query and fragment are dropped and a leading slash is added. ".html" is tried after a
  // miss, and anything still unknown falls back to the index page. A file key followed by more
  // path does not match that file.
  const std::pair<const char*, const char*> cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"index.html", "/index.html"},
      {"/index.html", "/index.html"},
      {"index.html?path=%2F", "/index.html"},
      {"/index.html?path=%2Fbuilds&patch=25.1#top", "/index.html"},
      {"/index", "/index.html"},  // ".html" appended
      {"icon.png", "/icon.png"},
      {"/icon.png?v=2", "/icon.png"},
      {"/nope", "/index.html"},
      {"/icon.png/x", "/index.html"},
      {"?x=1", "/index.html"},
  };
  for (const auto& [path, key] : cases) {
    std::optional<std::string_view> resolved = resolve_embedded_key(assets, path);
    ASSERT_TRUE(resolved) << path;
    EXPECT_EQ(*resolved, key) << path;
  }
}

TEST_F(Serving, DirectoryPathFallsBackToItsIndexPage) {
  const std::uint8_t unused[1] = {0};
  // Resolution never reads the bytes, so one dummy byte serves both files.
  const EmbeddedFile files[] = {{"/guide/index.html", unused}, {"/index.html", unused}};
  const EmbeddedAssets custom{files, {}, {}};
  // A path that names a directory resolves to its index page, but a trailing slash does not:
  // "guide/" falls back to the root index.
  EXPECT_EQ(resolve_embedded_key(custom, "/guide"), "/guide/index.html");
  EXPECT_EQ(resolve_embedded_key(custom, "guide/"), "/index.html");
  // Only the first file is kept, so there is no root index and an unknown path has nothing to fall
  // back to. Serving then returns no response.
  const EmbeddedAssets without_index{std::span(files, 1), {}, {}};
  EXPECT_FALSE(resolve_embedded_key(without_index, "/missing"));
  EXPECT_FALSE(serve_embedded(without_index, policy, "/missing"));
}

TEST_F(Serving, ImageIsServedAsPngWithoutPolicy) {
  std::optional<ServedAsset> served = serve_embedded(assets, policy, "icon.png");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_EQ(served->content_type, "image/png");
  EXPECT_TRUE(served->content_security_policy.empty());
  ASSERT_GT(served->body.size(), 24u);
  // The standard eight-byte PNG signature.
  EXPECT_EQ(served->body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // 128 x 128, 8-bit RGBA.
  const auto be32 = [&](std::size_t at) {
    return (std::uint32_t(std::uint8_t(served->body[at])) << 24) |
           (std::uint32_t(std::uint8_t(served->body[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(served->body[at + 2])) << 8) |
           std::uint32_t(std::uint8_t(served->body[at + 3]));
  };
  // The IHDR width and height are big-endian at byte offsets 16 and 20. Offsets 24 and 25 hold the
  // bit depth and the colour type, where 6 means RGBA.
  EXPECT_EQ(be32(16), 128u);
  EXPECT_EQ(be32(20), 128u);
  EXPECT_EQ(served->body[24], 8);
  EXPECT_EQ(served->body[25], 6);
}

TEST_F(Serving, ScriptNoncesComeBeforeDigestsAndSelfIsEnsured) {
  const std::string page = "<style nonce=\"" + std::string(STYLE_NONCE_PLACEHOLDER) +
                           "\"></style>" + "<p data-a=\"" + std::string(SCRIPT_NONCE_PLACEHOLDER) +
                           "\" data-b=\"" + std::string(SCRIPT_NONCE_PLACEHOLDER) +
                           "\"></p><script>go()</script>";
  // Embedded files are stored compressed, so the page is compressed before it goes into the table.
  const std::string stored = brotli_compress(page, true);
  const EmbeddedFile files[] = {
      {"/index.html",
       std::span(reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size())}};
  const PageScriptHash hashes[] = {{"/index.html", "'sha256-abc='"}};
  const std::string_view global[] = {"'sha256-all='"};
  const EmbeddedAssets custom{files, hashes, global};

  std::optional<ServedAsset> served =
      serve_embedded(custom, "default-src 'none'; script-src 'unsafe-inline'", "/");
  ASSERT_TRUE(served);
  std::smatch match;
  static const std::regex pair(R"re(data-a="(\d+)" data-b="(\d+)")re");
  ASSERT_TRUE(std::regex_search(served->body, match, pair)) << served->body;
  const std::string a = match[1], b = match[2];
  // Each script placeholder gets its own nonce, even within one page.
  EXPECT_NE(a, b);
  const std::string style = style_nonce_in_page(served->body);
  ASSERT_FALSE(style.empty());

  auto directives = directives_of(served->content_security_policy);
  // default-src is left as the policy gives it; 'self' is not forced into it.
  EXPECT_EQ(directives["default-src"], (std::vector<std::string>{"'none'"}));
  // The order is: the policy's own sources, then 'self' if it was missing, then the nonces in page
  // order, then the page's digest, and last the global digests.
  EXPECT_EQ(directives["script-src"],
            (std::vector<std::string>{"'unsafe-inline'", "'self'", "'nonce-" + a + "'",
                                      "'nonce-" + b + "'", "'sha256-abc='", "'sha256-all='"}));
  // A directive the policy lacks is added with "'self'" first.
  EXPECT_EQ(directives["style-src"], (std::vector<std::string>{"'self'", "'nonce-" + style + "'"}));
}

TEST_F(Serving, DamagedStreamIsNotServed) {
  // These bytes do not form a valid compressed stream, so decoding fails and no response is
  // served, not even a partial page.
  const std::uint8_t damaged[] = {0x1b, 0xff, 0x00, 0x12, 0x34};
  const EmbeddedFile files[] = {{"/index.html", damaged}};
  EXPECT_FALSE(serve_embedded(EmbeddedAssets{files, {}, {}}, policy, "/"));
}

}  // namespace
}  // namespace tolvenar
