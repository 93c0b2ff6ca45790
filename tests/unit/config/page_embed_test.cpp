/*
 * Tests the build step that prepares each HTML page for embedding, and the generator of the source
 * that holds the embedded files. prepare_page adds a nonce placeholder to the page's single style
 * element, pulls out its single inline script and digests it. generate_source then writes the
 * files sorted by key, with a digest table for the pages only. Each page is built by joining the
 * shared HEAD, STYLE and SCRIPT fragments. The rejection cases spell out the page contract that
 * prepare_page enforces.
 */
#include "tools/page_embed.h"

#include <gtest/gtest.h>

#include "config/embedded.h"
#include "test_support.h"

namespace tolvenar {
namespace {

const std::string HEAD = "<!DOCTYPE html><html lang=\"en\"><head>\n";
const std::string STYLE = "<style>\n  body { margin: 0; }\n</style>\n";
const std::string SCRIPT = "<script>\n  document.title = \"x\";\n</script>\n";

// Only the style tag changes: the placeholder attribute is inserted, and everything else,
// including the script element, is copied byte for byte.
TEST(PageEmbed, AddsTheNoncePlaceholderAndDigestsTheScript) {
  const std::string page = HEAD + STYLE + "</head><body>\n" + SCRIPT + "</body></html>\n";
  const Result<PreparedPage> page_result = prepare_page(page);
  ASSERT_TRUE(page_result.ok()) << page_result.error();
  const PreparedPage& prepared = page_result.value();
  EXPECT_EQ(prepared.text, HEAD + "<style nonce=\"" + std::string(STYLE_NONCE_PLACEHOLDER) +
                               "\">\n  body { margin: 0; }\n</style>\n</head><body>\n" + SCRIPT +
                               "</body></html>\n");
  EXPECT_EQ(prepared.script, "\n  document.title = \"x\";\n");
  // The hash is computed separately in the test. The 53 characters are the 8 of "'sha256-", the 44
  // base64 characters of a 32-byte digest, and the closing quote.
  EXPECT_EQ(prepared.script_hash, "'sha256-" + test::sha256_base64(prepared.script) + "'");
  EXPECT_EQ(prepared.script_hash.size(), 53u);
}

// Tag names match whatever their case and may have trailing spaces. Text inside a script or a
// comment is not read as markup, and a link that is not a style sheet is allowed.
TEST(PageEmbed, ScriptBeforeStyleAndUnusualSpellingsAreAccepted) {
  const std::string page =
      HEAD + "<SCRIPT >let a = '<style>';</SCRIPT>\n<!-- <script src=x></script> -->" +
      "<Style media=\"screen\">p{}</stylE>" + "<link rel=\"icon\" href=\"icon.png\"></head>";
  const Result<PreparedPage> page_result = prepare_page(page);
  ASSERT_TRUE(page_result.ok()) << page_result.error();
  const PreparedPage& prepared = page_result.value();
  EXPECT_EQ(prepared.script, "let a = '<style>';");
  // The nonce attribute goes right after the tag name, ahead of the element's own attributes.
  EXPECT_NE(prepared.text.find("<Style nonce=\"" + std::string(STYLE_NONCE_PLACEHOLDER) +
                               "\" media=\"screen\">"),
            std::string::npos);
}

TEST(PageEmbed, PagesThatBreakTheContractAreRejected) {
  // Each case breaks one rule. A page must have exactly one inline script without src or type, and
  // exactly one style element without its own nonce. It must have no linked or imported style
  // sheet and no placeholder already present, and every comment and tag must be closed.
  const std::pair<std::string, std::string> cases[] = {
      {"two scripts", HEAD + STYLE + SCRIPT + SCRIPT},
      {"no script", HEAD + STYLE},
      {"script with src", HEAD + STYLE + "<script src=\"app.js\"></script>"},
      {"external script beside the inline one",
       HEAD + STYLE + SCRIPT + "<script src=a.js></script>"},
      {"script with type", HEAD + STYLE + "<script type=\"module\">1</script>"},
      {"script never closed", HEAD + STYLE + "<script>1"},
      {"two styles", HEAD + STYLE + STYLE + SCRIPT},
      {"no style", HEAD + SCRIPT},
      {"style with a nonce", HEAD + "<style nonce=\"abc\">p{}</style>" + SCRIPT},
      {"external style sheet", HEAD + STYLE + "<link rel=\"stylesheet\" href=\"a.css\">" + SCRIPT},
      {"external style sheet, other spelling",
       HEAD + STYLE + "<LINK REL='alternate StyleSheet' href=a.css>" + SCRIPT},
      {"imported style sheet", HEAD + "<style>@import url(a.css);</style>" + SCRIPT},
      {"placeholder already there",
       HEAD + STYLE + "<script>\"" + std::string(STYLE_NONCE_PLACEHOLDER) + "\"</script>"},
      {"comment never closed", HEAD + STYLE + SCRIPT + "<!-- x"},
      // "<!-->" and "<!--->" are whole (empty) comments: what follows them is markup.
      {"script after an abrupt comment",
       HEAD + STYLE + SCRIPT + "<!--><script src=a.js></script><!-- -->"},
      {"script after an abrupt comment, other form",
       HEAD + STYLE + SCRIPT + "<!---><script src=a.js></script><!-- -->"},
      {"tag never closed", HEAD + STYLE + SCRIPT + "<div class=\"x"},
  };
  for (const auto& [name, page] : cases) {
    const Result<PreparedPage> prepared = prepare_page(page);
    EXPECT_FALSE(prepared.ok()) << name;
    if (!prepared.ok()) {
      // The error message is read only when the call failed, so a wrong success is reported once
      // and never reads an error from a success.
      EXPECT_FALSE(prepared.error().empty()) << name;
    }
  }
}

TEST(PageEmbed, GeneratedSourceSortsKeysAndListsDigestsOfPagesOnly) {
  // Entries are given out of key order, and the image has an empty digest string.
  const std::string source = generate_source({{"/share.html", "s", "'sha256-S='"},
                                              {"/icon.png", "png", ""},
                                              {"/index.html", "i", "'sha256-I='"}},
                                             "ico");
  const std::size_t icon = source.find("{\"/icon.png\", file_");
  const std::size_t index = source.find("{\"/index.html\", file_");
  const std::size_t share = source.find("{\"/share.html\", file_");
  ASSERT_NE(icon, std::string::npos);
  ASSERT_NE(index, std::string::npos);
  ASSERT_NE(share, std::string::npos);
  EXPECT_LT(icon, index);
  EXPECT_LT(index, share);
  EXPECT_NE(source.find("{\"/index.html\", \"'sha256-I='\"}"), std::string::npos);
  // An empty digest string produces no entry in the digest table.
  EXPECT_EQ(source.find("{\"/icon.png\", \"'"), std::string::npos);
  // Two entries with the same key make generation throw instead of writing a table with a
  // duplicate.
  EXPECT_THROW(generate_source({{"/a.html", "x", "h"}, {"/a.html", "y", "h"}}, "ico"),
               std::runtime_error);
}

}  // namespace
}  // namespace tolvenar
