#pragma once

// The artwork of Korvani's icon: a text page whose middle line is struck out in red. It is laid
// out on a grid of 16 x 16 cells, and every size the icon comes in is a multiple of 16, so each
// cell is a whole number of pixels and the 16-pixel image stays as sharp as the large ones.

#include <QImage>
#include <array>

namespace korvani::iconmaker {

/// The edge lengths, in pixels, of the icon's images, largest first (the order of the ICO).
inline constexpr std::array<int, 6> kIconSizes{256, 128, 64, 48, 32, 16};

/// Draws the icon as a square RGBA image of @p size pixels on a transparent background.
/// @p size must be a positive multiple of 16.
QImage drawIcon(int size);

} // namespace korvani::iconmaker
