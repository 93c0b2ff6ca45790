/*
 * Tests the reader that turns ICO data into a window icon. The reader picks the entry that best
 * fits a requested size and decodes a PNG or 32-bit bitmap entry into top-down RGBA. It takes
 * alpha from the mask when the bitmap has none, then scales to the requested size. Local helpers
 * build ICO files in memory, from PNGs made with libpng or from bitmap entries written by hand, so
 * each test controls every byte. The last tests check the embedded icon at the sizes the app
 * loads.
 */
#include "config/window_icon.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "config/embedded.h"

namespace tolvenar {
namespace {

using Bytes = std::vector<std::uint8_t>;
struct Pixel {
  std::uint8_t r, g, b, a;
};

// ICO and bitmap fields are little-endian, with the low byte first.
void put16(Bytes& out, unsigned v) {
  out.push_back(v & 0xff);
  out.push_back((v >> 8) & 0xff);
}
void put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xff);
}

// A PNG of one colour.
Bytes solid_png(unsigned size, Pixel colour) {
  std::vector<std::uint8_t> rgba;
  for (unsigned i = 0; i < size * size; ++i)
    rgba.insert(rgba.end(), {colour.r, colour.g, colour.b, colour.a});
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = size;
  image.height = size;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t length = 0;
  // libpng's simplified writer is called twice: first with a null buffer to learn the encoded
  // length, then to write into a buffer of that size. The final resize trims the buffer to the
  // length actually written.
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &length, 0, rgba.data(), 0, nullptr));
  Bytes out(length);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &length, 0, rgba.data(), 0, nullptr));
  out.resize(length);
  return out;
}

// A 32-bit bitmap entry from top-down pixels and top-down mask flags (true: bit set).
Bytes bitmap_entry(unsigned w, unsigned h, const std::vector<Pixel>& pixels,
                   const std::vector<bool>& mask) {
  Bytes out;
  // A 40-byte BITMAPINFOHEADER. The height is doubled because the mask rows follow the colour
  // rows. It gives one plane and 32 bits per pixel, with zero for compression and the five fields
  // after it.
  put32(out, 40);
  put32(out, w);
  put32(out, 2 * h);
  put16(out, 1);
  put16(out, 32);
  for (int i = 0; i < 6; ++i) put32(out, 0);
  // Rows are stored bottom-up, so the last top-down row is written first, and each pixel goes out
  // in BGRA byte order.
  for (unsigned row = h; row-- > 0;) {  // bottom-up
    for (unsigned x = 0; x < w; ++x) {
      const Pixel& p = pixels[row * w + x];
      out.insert(out.end(), {p.b, p.g, p.r, p.a});
    }
  }
  // Mask rows are padded to whole 32-bit words: a width of 2 gives 4 bytes per row, a width of 40
  // gives 8.
  const unsigned mask_stride = ((w + 31) / 32) * 4;
  for (unsigned row = h; row-- > 0;) {
    Bytes line(mask_stride, 0);
    for (unsigned x = 0; x < w; ++x) {
      // The leftmost pixel of each mask byte is its most significant bit.
      if (mask[row * w + x]) line[x / 8] |= 0x80 >> (x % 8);
    }
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

struct IcoImage {
  unsigned size;
  Bytes data;
};
// A six-byte header (reserved 0, type 1 for an icon, image count), then one 16-byte directory
// entry per image, then the image data in order. The first data offset is 6 + 16 * count, for
// example 54 for three images.
Bytes ico(const std::vector<IcoImage>& images) {
  Bytes out;
  put16(out, 0);
  put16(out, 1);
  put16(out, static_cast<unsigned>(images.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (const IcoImage& image : images) {
    // In the ICO directory, a width or height byte of 0 stands for 256.
    out.push_back(image.size >= 256 ? 0 : image.size);
    out.push_back(image.size >= 256 ? 0 : image.size);
    out.push_back(0);
    out.push_back(0);
    put16(out, 1);
    put16(out, 32);
    put32(out, static_cast<std::uint32_t>(image.data.size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(image.data.size());
  }
  for (const IcoImage& image : images) out.insert(out.end(), image.data.begin(), image.data.end());
  return out;
}

Pixel pixel_at(const host::Image& image, unsigned x, unsigned y) {
  // Rows are top-down with four bytes per pixel, so pixel (x, y) starts at (y * width + x) * 4.
  const std::uint8_t* p = &image.rgba[(y * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Comparing as ints makes a failure print numbers rather than raw bytes shown as characters.
#define EXPECT_RGBA(pixel, R, G, B, A)                                                     \
  do {                                                                                     \
    const Pixel p_ = (pixel);                                                              \
    EXPECT_EQ((std::vector<int>{p_.r, p_.g, p_.b, p_.a}), (std::vector<int>{R, G, B, A})); \
  } while (0)

const Pixel RED{255, 0, 0, 255}, GREEN{0, 255, 0, 255}, BLUE{0, 0, 255, 255};

TEST(WindowIcon, PicksTheBestFittingImageAndScalesIt) {
  const Bytes file =
      ico({{16, solid_png(16, RED)}, {32, solid_png(32, BLUE)}, {48, solid_png(48, GREEN)}});
  struct Case {
    int requested;
    unsigned size;
    Pixel colour;
  };
  // Sizes below 1 count as 32. Otherwise the smallest entry at least the requested size is chosen,
  // or the largest entry when none is big enough. The result is scaled to exactly the requested
  // size.
  const Case cases[] = {
      {32, 32, BLUE},   // exact
      {0, 32, BLUE},    // no size known: 32
      {-5, 32, BLUE},   // below 1: 32
      {16, 16, RED},    // exact, smallest
      {20, 20, BLUE},   // the smallest image at least as large, scaled down
      {40, 40, GREEN},  //
      {64, 64, GREEN},  // none large enough: the largest, scaled up
      {8, 8, RED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    std::optional<host::Image> image = load_window_icon(file, c.requested);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, c.size);
    EXPECT_EQ(image->height, c.size);
    ASSERT_EQ(image->rgba.size(), std::size_t(c.size) * c.size * 4);
    // Steps of size - 1 visit only 0 and size - 1, so the four corners are checked. Each entry has
    // one colour, so the corner colour shows which entry was chosen.
    for (unsigned y = 0; y < c.size; y += c.size - 1) {
      for (unsigned x = 0; x < c.size; x += c.size - 1) {
        EXPECT_RGBA(pixel_at(*image, x, y), c.colour.r, c.colour.g, c.colour.b, 255);
      }
    }
  }
}

TEST(WindowIcon, AlphaComesFromTheMaskWhenTheImageHasNone) {
  // 2 x 2, top-down: blue, red / green, white; all alpha 0; mask set on the top right only.
  const std::vector<Pixel> pixels = {
      {0, 0, 255, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {255, 255, 255, 0}};
  const std::vector<bool> mask = {false, true, false, false};
  std::optional<host::Image> image =
      load_window_icon(ico({{2, bitmap_entry(2, 2, pixels, mask)}}), 2);
  ASSERT_TRUE(image);
  EXPECT_RGBA(pixel_at(*image, 0, 0), 0, 0, 255, 255);  // pure blue reads as (0, 0, 255, 255)
  EXPECT_RGBA(pixel_at(*image, 1, 0), 255, 0, 0, 0);    // mask set: transparent
  EXPECT_RGBA(pixel_at(*image, 0, 1), 0, 255, 0, 255);
  EXPECT_RGBA(pixel_at(*image, 1, 1), 255, 255, 255, 255);
}

TEST(WindowIcon, OwnAlphaIsKeptAndTheMaskIgnored) {
  const std::vector<Pixel> pixels = {
      {0, 0, 255, 255}, {255, 0, 0, 0}, {0, 255, 0, 128}, {9, 9, 9, 1}};
  const std::vector<bool> mask = {true, true, true, true};
  std::optional<host::Image> image =
      load_window_icon(ico({{2, bitmap_entry(2, 2, pixels, mask)}}), 2);
  ASSERT_TRUE(image);
  EXPECT_RGBA(pixel_at(*image, 0, 0), 0, 0, 255, 255);
  EXPECT_RGBA(pixel_at(*image, 1, 0), 255, 0, 0, 0);
  EXPECT_RGBA(pixel_at(*image, 0, 1), 0, 255, 0, 128);
  EXPECT_RGBA(pixel_at(*image, 1, 1), 9, 9, 9, 1);
}

TEST(WindowIcon, MaskRowsFollowTheColourRowsOnWideBitmaps) {
  // 40 x 40: each mask row spans two 32-bit words. Set bits at (33, 0) and (2, 39).
  const unsigned n = 40;
  std::vector<Pixel> pixels(n * n, Pixel{10, 20, 30, 0});
  // The first pixel checks that BGRA storage comes back in RGBA order.
  pixels[0] = Pixel{0, 0, 255, 0};
  std::vector<bool> mask(n * n, false);
  mask[33] = true;
  // Index 39 * 40 + 2 lies in the bottom row, which the bottom-up mask writes first. Index 33 lies
  // in the second 32-bit word of the top row.
  mask[39 * n + 2] = true;
  std::optional<host::Image> image =
      load_window_icon(ico({{n, bitmap_entry(n, n, pixels, mask)}}), n);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, n);
  EXPECT_RGBA(pixel_at(*image, 0, 0), 0, 0, 255, 255);
  for (unsigned y = 0; y < n; ++y) {
    for (unsigned x = 0; x < n; ++x) {
      const bool masked = (x == 33 && y == 0) || (x == 2 && y == 39);
      EXPECT_EQ(pixel_at(*image, x, y).a, masked ? 0 : 255) << x << "," << y;
    }
  }
}

// Each input must fail: empty data, a header that announces no images, a file cut short, an ICO
// header of type 2, and a PNG with a damaged header byte.
TEST(WindowIcon, UnreadableFilesGiveNoIcon) {
  const Bytes good = ico({{16, solid_png(16, RED)}});
  Bytes truncated = good;
  truncated.resize(good.size() - 10);
  Bytes bad_type = good;
  bad_type[2] = 2;  // a cursor file
  Bytes corrupt_png = good;
  // The only image starts at 6 + 16. Byte 20 of a PNG is the first byte of the IHDR height.
  corrupt_png[6 + 16 + 20] ^= 0xff;  // inside the image header
  for (const Bytes& file : {Bytes{}, Bytes{0, 0, 1, 0, 0, 0}, truncated, bad_type, corrupt_png}) {
    EXPECT_FALSE(load_window_icon(file, 32));
  }
}

TEST(WindowIcon, DefaultIconIsTheEmbeddedMarkAt32) {
  std::optional<host::Image> image = load_default_window_icon();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 32u);
  EXPECT_EQ(image->height, 32u);
  ASSERT_EQ(image->rgba.size(), 32u * 32u * 4u);
  // Rounded tile: transparent corner, opaque centre.
  EXPECT_EQ(pixel_at(*image, 0, 0).a, 0);
  EXPECT_EQ(pixel_at(*image, 16, 16).a, 255);
  // Asking the same embedded data for size 256 gives a full-size image with an opaque centre.
  std::optional<host::Image> large = load_window_icon(WINDOW_ICON_ICO, 256);
  ASSERT_TRUE(large);
  EXPECT_EQ(large->width, 256u);
  EXPECT_EQ(pixel_at(*large, 128, 128).a, 255);
}

// The larger sizes windows and the tray offer beside it: the same mark, each at its size.
TEST(WindowIcon, LargerIconsAreTheEmbeddedMarkAt128And256) {
  const std::vector<host::Image> icons = load_larger_window_icons();
  // The expected order is 128 first, then 256.
  const unsigned sizes[] = {128, 256};
  ASSERT_EQ(icons.size(), std::size(sizes));
  for (std::size_t i = 0; i < icons.size(); ++i) {
    const host::Image& icon = icons[i];
    const unsigned size = sizes[i];
    EXPECT_EQ(icon.width, size);
    EXPECT_EQ(icon.height, size);
    ASSERT_EQ(icon.rgba.size(), std::size_t{size} * size * 4);
    EXPECT_EQ(pixel_at(icon, 0, 0).a, 0);
    EXPECT_EQ(pixel_at(icon, size / 2, size / 2).a, 255);
  }
}

}  // namespace
}  // namespace tolvenar
