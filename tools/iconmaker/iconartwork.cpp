#include "iconartwork.h"

#include <QPainter>
#include <QPainterPath>
#include <QRect>
#include <algorithm>
#include <stdexcept>

namespace korvani::iconmaker {

namespace {

constexpr int kGridCells = 16;

const QColor kPaper(0xff, 0xff, 0xff);
const QColor kOutline(0x3c, 0x46, 0x50);
const QColor kFold(0xd5, 0xdc, 0xe3);
const QColor kText(0x7b, 0x87, 0x94);
const QColor kStrike(0xd9, 0x26, 0x26);

// Grid rows (top cell) and the first and one-past-last cell of each line of text.
struct TextLine
{
    int row;
    int first;
    int end;
};

// The top line stops short of the folded corner; the third is the one struck out.
constexpr std::array<TextLine, 5> kTextLines{{
    {4, 4, 9},
    {6, 4, 12},
    {8, 4, 12},
    {10, 4, 11},
    {12, 4, 10},
}};
constexpr int kStruckLine = 2;

// The page spans cells 2 to 13 across and 1 to 14 down; its top right corner is folded over.
constexpr int kPageLeft = 2;
constexpr int kPageTop = 1;
constexpr int kPageRight = 14;
constexpr int kPageBottom = 15;
constexpr int kFoldCells = 4;

} // namespace

QImage drawIcon(int size)
{
    if (size <= 0 || size % kGridCells != 0)
        throw std::invalid_argument("the icon size must be a positive multiple of 16");

    const int cell = size / kGridCells;
    // Thin enough not to swallow the page at 256 pixels, never thinner than one pixel.
    const int outline = std::max(1, (size + 16) / 32);

    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);

    QPainter painter(&image);
    // Below three pixels a cell, smoothing turns the fold's diagonal into a grey smear; a hard
    // staircase reads better there.
    painter.setRenderHint(QPainter::Antialiasing, cell >= 3);

    const qreal left = kPageLeft * cell;
    const qreal top = kPageTop * cell;
    const qreal right = kPageRight * cell;
    const qreal bottom = kPageBottom * cell;
    const qreal fold = kFoldCells * cell;

    QPainterPath page;
    page.moveTo(left, top);
    page.lineTo(right - fold, top);
    page.lineTo(right, top + fold);
    page.lineTo(right, bottom);
    page.lineTo(left, bottom);
    page.closeSubpath();

    QPainterPath flap;
    flap.moveTo(right - fold, top);
    flap.lineTo(right - fold, top + fold);
    flap.lineTo(right, top + fold);
    flap.closeSubpath();

    // Outlines are stroked twice as wide and clipped to their shape, so that they lie wholly
    // inside its cells and the page keeps its size at every outline width.
    const QPen outlinePen(kOutline, 2.0 * outline, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    painter.setClipPath(page);
    painter.fillPath(page, kPaper);
    painter.fillPath(flap, kFold);
    // At one pixel a cell the flap has no room for edges of its own: the page's diagonal and
    // the flap's colour alone set it off.
    if (cell > 1) {
        painter.setClipPath(flap);
        painter.strokePath(flap, outlinePen);
        painter.setClipPath(page);
    }
    painter.strokePath(page, outlinePen);
    painter.setClipping(false);

    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const TextLine &line : kTextLines) {
        painter.fillRect(
            QRect(line.first * cell, line.row * cell, (line.end - line.first) * cell, cell), kText);
    }

    // The strike reaches past both ends of its line. Where a cell has room, a band of the text
    // stays visible above and below it, so the line reads as crossed out rather than recoloured;
    // where it has not, the strike runs on over the page's edges instead.
    const TextLine &struck = kTextLines[kStruckLine];
    const int inset = cell >= 3 ? std::max(1, cell / 4) : 0;
    const int reach = cell == 1 ? 2 : 1;
    painter.fillRect(QRect((struck.first - reach) * cell, struck.row * cell + inset,
                           (struck.end - struck.first + 2 * reach) * cell, cell - 2 * inset),
                     kStrike);

    painter.end();
    return image;
}

} // namespace korvani::iconmaker
