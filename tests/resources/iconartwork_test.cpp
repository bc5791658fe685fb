// The icon's pixels: the bitmaps in the ICO must show the committed PNGs, with AND masks that
// agree with their alpha, and the committed PNGs must be what the generator draws today.

#include "iconartwork.h"
#include "resources/icolayout.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvani::test {
namespace {

const std::string kResources = KORVANI_RESOURCES_DIR;

QImage committedPng(int size)
{
    const QString path =
        QString::fromStdString(kResources) + QStringLiteral("/icons/korvani-%1.png").arg(size);
    QImage image(path);
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32);
}

std::string at(int x, int y)
{
    return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

// Image index in the ICO (0-based) for each bitmap size; the 256 px PNG comes first.
struct BitmapImage
{
    int index;
    int size;
};

void PrintTo(const BitmapImage &image, std::ostream *out)
{
    *out << image.size << " px";
}

class IcoBitmap : public ::testing::TestWithParam<BitmapImage>
{
protected:
    void SetUp() override
    {
        m_ico = readFileBytes(kResources + "/korvani.ico");
        const IcoDirectory dir = readIcoDirectory(m_ico);
        ASSERT_GT(dir.entries.size(), static_cast<std::size_t>(GetParam().index));
        m_dib = icoImage(m_ico, dir.entries[static_cast<std::size_t>(GetParam().index)]);
        ASSERT_EQ(m_dib.size(), dibImageBytes(GetParam().size));
        m_png = committedPng(GetParam().size);
        ASSERT_FALSE(m_png.isNull());
        ASSERT_EQ(m_png.width(), GetParam().size);
        ASSERT_EQ(m_png.height(), GetParam().size);
    }

    // Bitmap rows run from the bottom up; each pixel is stored as B, G, R, A.
    QRgb dibPixel(int x, int y) const
    {
        const int n = GetParam().size;
        const std::size_t at = 40 + (static_cast<std::size_t>(n - 1 - y) * n + x) * 4;
        return qRgba(m_dib[at + 2], m_dib[at + 1], m_dib[at], m_dib[at + 3]);
    }

    bool maskBit(int x, int y) const
    {
        const int n = GetParam().size;
        const std::size_t row = 40 + static_cast<std::size_t>(n) * n * 4 +
                                static_cast<std::size_t>(n - 1 - y) * andMaskRowBytes(n);
        return (m_dib[row + x / 8] >> (7 - x % 8) & 1) != 0;
    }

    std::vector<std::uint8_t> m_ico;
    std::span<const std::uint8_t> m_dib;
    QImage m_png;
};

TEST_P(IcoBitmap, ShowsTheCommittedPng)
{
    const int n = GetParam().size;
    int wrong = 0;
    for (int y = 0; y < n && wrong < 5; ++y) {
        for (int x = 0; x < n && wrong < 5; ++x) {
            if (dibPixel(x, y) != m_png.pixel(x, y)) {
                ++wrong;
                ADD_FAILURE() << at(x, y) << ": ICO " << std::hex << dibPixel(x, y) << ", PNG "
                              << m_png.pixel(x, y) << "; run tools/make-icon.sh";
            }
        }
    }
}

// Systems that ignore the alpha channel draw through the mask: fully transparent pixels must be
// masked out and opaque ones kept.
TEST_P(IcoBitmap, MasksExactlyTheTransparentPixels)
{
    const int n = GetParam().size;
    int wrong = 0;
    for (int y = 0; y < n && wrong < 5; ++y) {
        for (int x = 0; x < n && wrong < 5; ++x) {
            const int alpha = qAlpha(dibPixel(x, y));
            const bool masked = maskBit(x, y);
            if ((alpha == 0 && !masked) || (alpha == 255 && masked)) {
                ++wrong;
                ADD_FAILURE() << at(x, y) << ": alpha " << alpha << " but mask bit " << masked;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, IcoBitmap,
                         ::testing::Values(BitmapImage{1, 128}, BitmapImage{2, 64},
                                           BitmapImage{3, 48}, BitmapImage{4, 32},
                                           BitmapImage{5, 16}),
                         [](const auto &instance) { return std::to_string(instance.param.size); });

class CommittedPng : public ::testing::TestWithParam<int>
{
};

TEST_P(CommittedPng, IsWhatTheGeneratorDraws)
{
    const int size = GetParam();
    const QImage committed = committedPng(size);
    ASSERT_FALSE(committed.isNull());
    const QImage drawn = iconmaker::drawIcon(size).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(drawn.size(), committed.size());
    EXPECT_TRUE(drawn == committed)
        << "resources/icons/korvani-" << size << ".png is not what korvani-iconmaker draws; run "
        << "tools/make-icon.sh and commit its output";
}

INSTANTIATE_TEST_SUITE_P(Sizes, CommittedPng, ::testing::ValuesIn(iconmaker::kIconSizes),
                         [](const auto &instance) { return std::to_string(instance.param); });

TEST(IconArtwork, RefusesSizesOffTheGrid)
{
    EXPECT_THROW(iconmaker::drawIcon(24), std::invalid_argument);
    EXPECT_THROW(iconmaker::drawIcon(0), std::invalid_argument);
}

// The artwork's own promise at every size, the smallest above all: a page on a clear background
// and one red strike, a single band of rows far wider than it is tall.
class Artwork : public ::testing::TestWithParam<int>
{
};

TEST_P(Artwork, IsAPageWithOneRedStrike)
{
    const int size = GetParam();
    const QImage icon = iconmaker::drawIcon(size);
    ASSERT_EQ(icon.size(), QSize(size, size));
    EXPECT_TRUE(icon.hasAlphaChannel());
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(icon.pixel(size - 1, size - 1)), 0);
    EXPECT_EQ(qAlpha(icon.pixel(size / 2, size / 2)), 255);

    int top = size;
    int bottom = -1;
    int left = size;
    int right = -1;
    std::vector<bool> rowHasRed(static_cast<std::size_t>(size), false);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const QRgb p = icon.pixel(x, y);
            if (qAlpha(p) == 255 && qRed(p) > 160 && qGreen(p) < 80 && qBlue(p) < 80) {
                rowHasRed[static_cast<std::size_t>(y)] = true;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    ASSERT_GE(bottom, 0) << "no red strike at " << size << " px";
    for (int y = top; y <= bottom; ++y)
        EXPECT_TRUE(rowHasRed[static_cast<std::size_t>(y)]) << "the strike is split at row " << y;
    EXPECT_GT(right - left + 1, size / 2);
    EXPECT_LE(bottom - top + 1, size / 16);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Artwork, ::testing::ValuesIn(iconmaker::kIconSizes),
                         [](const auto &instance) { return std::to_string(instance.param); });

} // namespace
} // namespace korvani::test
