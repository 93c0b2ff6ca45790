/*
 * Turns the embedded icon file into a square RGBA image: the directory is read, the entry closest
 * to the wanted size picked, its PNG or bitmap data decoded, alpha taken from the mask when the
 * image has none, and the result area-scaled when its size differs. Each step returns none on data
 * it cannot read, so a damaged file yields no icon. The edge limit is checked before any buffer is
 * sized from the file's numbers.
 */
#include "config/window_icon.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "config/embedded.h"

namespace tolvenar {
namespace {

constexpr int FALLBACK_ICON_SIZE = 32;
// Icon images are at most 256 pixels; anything past this is not an icon.
constexpr std::uint32_t MAX_IMAGE_EDGE = 1024;

// Little-endian reads with no bounds check of their own; each caller checks the data's size before
// reading.
std::uint16_t u16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}
std::uint32_t u32(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at]) | (static_cast<std::uint32_t>(d[at + 1]) << 8) |
         (static_cast<std::uint32_t>(d[at + 2]) << 16) |
         (static_cast<std::uint32_t>(d[at + 3]) << 24);
}

struct Entry {
  std::uint32_t size = 0;  // width as the directory gives it (0 means 256)
  std::uint16_t bits = 0;
  std::span<const std::uint8_t> data;
};

// An image as decoded: RGBA rows top to bottom, and the entry's mask (one flag per pixel,
// true where the mask bit is set) when the entry has one.
struct Decoded {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
  std::vector<bool> mask;
};

std::optional<std::vector<Entry>> read_directory(std::span<const std::uint8_t> ico) {
  // The header is 6 bytes: reserved 0, type 1, entry count; each entry follows as 16 bytes, so 3
  // entries need at least 54 bytes.
  if (ico.size() < 6 || u16(ico, 0) != 0 || u16(ico, 2) != 1) return std::nullopt;
  const std::size_t count = u16(ico, 4);
  if (count == 0 || ico.size() < 6 + 16 * count) return std::nullopt;
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + 16 * i;
    Entry entry;
    entry.size = ico[at] == 0 ? 256 : ico[at];
    entry.bits = u16(ico, at + 6);
    const std::uint64_t length = u32(ico, at + 8);
    const std::uint64_t offset = u32(ico, at + 12);
    // Offset and length are 64-bit so their sum cannot wrap; entries outside the file or empty are
    // skipped, and the directory fails only when none is left.
    if (offset + length > ico.size() || length == 0) continue;  // unreadable: not a candidate
    entry.data = ico.subspan(offset, length);
    entries.push_back(entry);
  }
  if (entries.empty()) return std::nullopt;
  return entries;
}

const Entry& best_fit(const std::vector<Entry>& entries, std::uint32_t wanted) {
  // Example with wanted 48 and sizes 32, 64, 256: 64 and 256 are large enough and 64 is smaller,
  // so 64 wins; with wanted 300 all are too small and 256 wins. The test is strict, so among equal
  // size and depth the first entry stays.
  auto better = [wanted](const Entry& a, const Entry& b) {  // is a a better fit than b?
    const bool a_big = a.size >= wanted, b_big = b.size >= wanted;
    if (a_big != b_big) return a_big;
    if (a.size != b.size) return a_big ? a.size < b.size : a.size > b.size;
    return a.bits > b.bits;
  };
  const Entry* best = &entries.front();
  for (const Entry& entry : entries) {
    if (better(entry, *best)) best = &entry;
  }
  return *best;
}

std::optional<Decoded> decode_png(std::span<const std::uint8_t> data) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return std::nullopt;
  if (image.width == 0 || image.height == 0 || image.width > MAX_IMAGE_EDGE ||
      image.height > MAX_IMAGE_EDGE) {
    png_image_free(&image);
    return std::nullopt;
  }
  // Asking for RGBA makes libpng convert any colour type and depth; PNG_IMAGE_SIZE then gives
  // width x height x 4 bytes, and a row stride of 0 means tightly packed rows.
  image.format = PNG_FORMAT_RGBA;
  Decoded decoded;
  decoded.width = image.width;
  decoded.height = image.height;
  decoded.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  png_image_free(&image);
  return decoded;
}

// A bitmap entry: a 40-byte (or longer) info header whose height counts the colour rows and
// the mask rows, bottom-up colour rows (BGR or BGRA), then the 1-bit mask rows, bottom-up.
std::optional<Decoded> decode_bitmap(std::span<const std::uint8_t> data) {
  if (data.size() < 40) return std::nullopt;
  const std::uint32_t header_size = u32(data, 0);
  const auto width = static_cast<std::int32_t>(u32(data, 4));
  // The stored height covers colour and mask rows, so it must be even and the image height is half
  // of it: 64 means 32 rows of each.
  const auto double_height = static_cast<std::int32_t>(u32(data, 8));
  const std::uint16_t bits = u16(data, 14);
  const std::uint32_t compression = u32(data, 16);
  const std::uint32_t colours_used = u32(data, 32);
  if (header_size < 40 || width <= 0 || double_height <= 0 || double_height % 2 != 0 ||
      (bits != 24 && bits != 32) || compression != 0 || colours_used > 256) {
    return std::nullopt;
  }
  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(double_height / 2);
  if (w > MAX_IMAGE_EDGE || h > MAX_IMAGE_EDGE) return std::nullopt;

  // Rows are padded to 4 bytes. Example: width 10 at 24 bits gives (240 + 31) / 32 * 4 = 32 bytes
  // per colour row, and (10 + 31) / 32 * 4 = 4 bytes per mask row.
  const std::size_t stride = ((static_cast<std::size_t>(w) * bits + 31) / 32) * 4;
  const std::size_t mask_stride = ((static_cast<std::size_t>(w) + 31) / 32) * 4;
  // Colour rows start after the header and one 4-byte palette entry per declared colour; the mask
  // rows follow all colour rows, so checking the mask's end covers every read below.
  const std::size_t pixels_at = static_cast<std::size_t>(header_size) + 4u * colours_used;
  const std::size_t mask_at = pixels_at + stride * h;
  if (mask_at + mask_stride * h > data.size()) return std::nullopt;

  Decoded decoded;
  decoded.width = w;
  decoded.height = h;
  decoded.rgba.resize(static_cast<std::size_t>(w) * h * 4);
  decoded.mask.resize(static_cast<std::size_t>(w) * h);
  const std::size_t bytes_per_pixel = bits / 8;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::size_t source_row = h - 1 - y;  // stored bottom-up
    const std::uint8_t* row = data.data() + pixels_at + source_row * stride;
    const std::uint8_t* mask_row = data.data() + mask_at + source_row * mask_stride;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = row + x * bytes_per_pixel;
      std::uint8_t* out = &decoded.rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      // Stored order is blue, green, red; 24-bit pixels get alpha 0 so that apply_mask_alpha takes
      // the mask instead.
      out[0] = p[2];
      out[1] = p[1];
      out[2] = p[0];
      out[3] = bits == 32 ? p[3] : 0;
      // The leftmost pixel is the high bit of each mask byte: x = 9 reads bit 0x40 of byte 1.
      decoded.mask[static_cast<std::size_t>(y) * w + x] =
          (mask_row[x / 8] & (0x80 >> (x % 8))) != 0;
    }
  }
  return decoded;
}

// Alpha from the mask when the image carries no alpha of its own.
void apply_mask_alpha(Decoded& image) {
  const std::size_t pixels = image.rgba.size() / 4;
  for (std::size_t i = 0; i < pixels; ++i) {
    // A single non-zero alpha byte means the image has alpha of its own, which is then kept as is;
    // PNG entries have no mask, so a fully transparent PNG stays so.
    if (image.rgba[i * 4 + 3] != 0) return;
  }
  if (image.mask.empty()) return;
  for (std::size_t i = 0; i < std::min(pixels, image.mask.size()); ++i) {
    image.rgba[i * 4 + 3] = image.mask[i] ? 0 : 255;
  }
}

// For each target index, the source indices it covers and how much of each.
struct Span {
  std::uint32_t first = 0;
  std::vector<double> weights;
};
std::vector<Span> cover(std::uint32_t source, std::uint32_t target) {
  std::vector<Span> spans(target);
  // Each target index covers step source units. Example: 48 to 32 gives step 1.5; target 1 covers
  // 1.5 to 3.0, so sources 1 and 2 with weights 0.5 and 1.0.
  const double step = static_cast<double>(source) / target;
  for (std::uint32_t i = 0; i < target; ++i) {
    const double lo = i * step, hi = (i + 1) * step;
    const auto first = static_cast<std::uint32_t>(std::floor(lo));
    const auto last = std::min(source, static_cast<std::uint32_t>(std::ceil(hi)));
    spans[i].first = first;
    for (std::uint32_t j = first; j < last; ++j) {
      spans[i].weights.push_back(std::min(hi, j + 1.0) - std::max(lo, static_cast<double>(j)));
    }
  }
  return spans;
}

// Area-average scaling with premultiplied alpha.
std::vector<std::uint8_t> scale(const std::vector<std::uint8_t>& rgba, std::uint32_t sw,
                                std::uint32_t sh, std::uint32_t size) {
  const std::vector<Span> columns = cover(sw, size), rows = cover(sh, size);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * size * 4);
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size; ++x) {
      double sum[4] = {0, 0, 0, 0}, area = 0;
      for (std::size_t j = 0; j < rows[y].weights.size(); ++j) {
        for (std::size_t i = 0; i < columns[x].weights.size(); ++i) {
          const double w = rows[y].weights[j] * columns[x].weights[i];
          const std::uint8_t* p =
              &rgba[((rows[y].first + j) * static_cast<std::size_t>(sw) + columns[x].first + i) *
                    4];
          // Colour is weighted by alpha as well as area, so transparent pixels add no colour:
          // averaging opaque red with a fully transparent pixel gives red at alpha 128, not dark
          // red.
          const double a = p[3] / 255.0;
          sum[0] += p[0] * a * w;
          sum[1] += p[1] * a * w;
          sum[2] += p[2] * a * w;
          sum[3] += a * w;
          area += w;
        }
      }
      std::uint8_t* o = &out[(static_cast<std::size_t>(y) * size + x) * 4];
      const double alpha = area > 0 ? sum[3] / area : 0;
      for (int c = 0; c < 3; ++c) {
        o[c] = sum[3] > 0
                   ? static_cast<std::uint8_t>(std::lround(std::clamp(sum[c] / sum[3], 0.0, 255.0)))
                   : 0;
      }
      o[3] = static_cast<std::uint8_t>(std::lround(std::clamp(alpha * 255.0, 0.0, 255.0)));
    }
  }
  return out;
}

}  // namespace

std::optional<host::Image> load_window_icon(std::span<const std::uint8_t> ico, int requested_size) {
  // Sizes below 1 mean 32; sizes past the edge limit give none before the file is read.
  const auto size =
      static_cast<std::uint32_t>(requested_size < 1 ? FALLBACK_ICON_SIZE : requested_size);
  if (size > MAX_IMAGE_EDGE) return std::nullopt;
  std::optional<std::vector<Entry>> entries = read_directory(ico);
  if (!entries) return std::nullopt;
  const Entry& entry = best_fit(*entries, size);

  static constexpr std::uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Entries starting with the PNG signature are decoded as PNG; all others are read as bitmap
  // data.
  const bool is_png =
      entry.data.size() >= 8 && std::equal(PNG_SIGNATURE, PNG_SIGNATURE + 8, entry.data.begin());
  std::optional<Decoded> decoded = is_png ? decode_png(entry.data) : decode_bitmap(entry.data);
  if (!decoded) return std::nullopt;
  apply_mask_alpha(*decoded);

  host::Image image;
  image.width = size;
  image.height = size;
  // An image already at the wanted size is moved as it is; any other size, larger, smaller or not
  // square, is scaled to size x size.
  image.rgba = decoded->width == size && decoded->height == size
                   ? std::move(decoded->rgba)
                   : scale(decoded->rgba, decoded->width, decoded->height, size);
  return image;
}

std::optional<host::Image> load_default_window_icon() {
  // No large-icon size is known on these desktops: the size rule then gives 32.
  constexpr int system_large_icon_size = 0;
  return load_window_icon(WINDOW_ICON_ICO, system_large_icon_size);
}

std::vector<host::Image> load_larger_window_icons() {
  std::vector<host::Image> icons;
  for (const int size : LARGER_WINDOW_ICON_SIZES) {
    if (std::optional<host::Image> icon = load_window_icon(WINDOW_ICON_ICO, size))
      icons.push_back(std::move(*icon));
  }
  return icons;
}

}  // namespace tolvenar
