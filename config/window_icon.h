// The default window icon: the best-fitting image of the embedded icon file as RGBA.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "host/host.h"

namespace tolvenar {

// Decodes the image of the icon file `ico` that best fits `requested_size` (a size below 1
// means 32): the smallest image at least that large, else the largest; among equal sizes the
// deepest colour. PNG and 24/32-bit bitmap entries are read. The image is scaled to
// requested_size x requested_size when its size differs. When every alpha byte is 0 the
// alpha comes from the entry's mask (255 where the mask bit is clear, 0 where it is set);
// otherwise the image's own alpha is kept. Rows top to bottom, red-green-blue-alpha.
// None when the file or the chosen entry cannot be read.
std::optional<host::Image> load_window_icon(std::span<const std::uint8_t> ico, int requested_size);

// load_window_icon on the embedded ui/icons/icon.ico at the system's large-icon size; the
// desktops we run on report none, so 32 x 32.
std::optional<host::Image> load_default_window_icon();

// The sizes, past the default one, at which windows and the tray offer the icon too, so
// that a task switcher or a HiDPI panel draws it large without scaling the small one up.
inline constexpr int LARGER_WINDOW_ICON_SIZES[] = {128, 256};

// The embedded icon at each of LARGER_WINDOW_ICON_SIZES, in that order; a size that cannot be
// loaded is left out.
std::vector<host::Image> load_larger_window_icons();

}  // namespace tolvenar
