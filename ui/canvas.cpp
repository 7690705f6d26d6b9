/*
 * Paints the board, its pieces and the numbers over them into an image in memory. Nearly
 * everything goes through ellipse() and text(), which each take drawlock and open their own
 * painter. drawboard holds the same lock around its calls to them, so the lock has to be
 * re-entrant. It also fills the whole board area, so numbers and dots have to be drawn after it.
 */
#include "ui/canvas.h"

#include <QPainter>
#include <mutex>

#include "board/board.h"

namespace {

// Takes the colour as 0xRRGGBB: 0xFF8000 gives red 255, green 128, blue 0.
QColor rgb(uint32_t c) { return QColor((c >> 16) & 255, (c >> 8) & 255, c & 255); }

} // namespace

void installfonts() {
    QFont::insertSubstitutions(QStringLiteral("ＭＳ ゴシック"), {QStringLiteral("IPAGothic")});
    QFont::insertSubstitutions(QStringLiteral("MS UI Gothic"), {QStringLiteral("IPAGothic")});
}

ImageCanvas::ImageCanvas(int width, int height)
    : image_(width, height, QImage::Format_RGB32), font_(QStringLiteral("ＭＳ ゴシック")) {
    // A new QImage holds undefined pixels until it is filled.
    image_.fill(Qt::white);
    // 12 pixels high and bold; given in pixels so the screen's DPI does not move it.
    font_.setPixelSize(12);
    font_.setBold(true);
    font_.setStyleStrategy(QFont::NoAntialias);
    // The gothic face's zero is slashed, and at this size "1000" reads "1888": the numbers take
    // a face with a plain zero (a narrow one, so "-1000" fits a square), smoothed.
    numberfont_.setFamilies(
        {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("IPAPGothic")});
    numberfont_.setPixelSize(NUMBER_PX);
    numberfont_.setBold(true);
    numberfont_.setStyleStrategy(QFont::PreferAntialias);
}

void ImageCanvas::ellipse(int x1, int y1, int x2, int y2, uint32_t pen, uint32_t brush) {
    std::lock_guard<CriticalSection> d(drawlock);
    QPainter p(&image_);
    p.setPen(rgb(pen));
    p.setBrush(rgb(brush));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, hence the - 1.
    // For x1 = 10 and x2 = 50 the width is 39 and the pixels painted are 10 to 49.
    p.drawEllipse(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
}

void ImageCanvas::drawblack(int col, int row) {
    const int x = squareleft(col), y = squaretop(row);
    ellipse(x, y, x + SQUARE_PX, y + SQUARE_PX, BLACKCOLOUR, BLACKCOLOUR);
}

void ImageCanvas::drawwhite(int col, int row) {
    const int x = squareleft(col), y = squaretop(row);
    ellipse(x, y, x + SQUARE_PX, y + SQUARE_PX, BLACKCOLOUR, WHITECOLOUR);
}

void ImageCanvas::drawmark(int col, int row) {
    // The middle half of the square.
    const int x = squareleft(col) + SQUARE_PX / 4, y = squaretop(row) + SQUARE_PX / 4;
    ellipse(x, y, x + SQUARE_PX / 2, y + SQUARE_PX / 2, MARKCOLOUR, MARKCOLOUR);
}

void ImageCanvas::drawboard(BoardCells b, int mark) {
    constexpr int SIDE = 8 * SQUARE_PX, RIGHT = BOARD_LEFT + SIDE, BOTTOM = BOARD_TOP + SIDE;
    std::lock_guard<CriticalSection> d(drawlock);
    {
        // The inner block ends this painter before the pieces are drawn, because ellipse() opens
        // another and a QImage takes only one at a time.
        QPainter p(&image_);
        p.fillRect(QRect(BOARD_LEFT, BOARD_TOP, SIDE, SIDE), rgb(BOARDCOLOUR));
        p.setPen(rgb(BLACKCOLOUR));
        // Eight squares need nine lines, so the loop includes RIGHT, one pixel beyond the filled
        // area. drawLine paints both end points, hence BOTTOM - 1.
        for (int x = BOARD_LEFT; x <= RIGHT; x += SQUARE_PX)
            p.drawLine(x, BOARD_TOP, x, BOTTOM - 1);
        for (int y = BOARD_TOP; y <= BOTTOM; y += SQUARE_PX)
            p.drawLine(BOARD_LEFT, y, RIGHT - 1, y);
    }
    for (int row = 1; row <= 8; ++row)
        for (int col = 1; col <= 8; ++col) {
            // Only the low two bits are compared, so higher bits set in a cell do not hide its
            // piece.
            const int v = b[posof(row, col)] & 3;
            if (v == BLACK) drawblack(col, row);
            if (v == WHITE) drawwhite(col, row);
        }
    // Column letters above the board, row numbers left of it.
    for (int i = 1; i <= 8; ++i) {
        // 64 + i is the ASCII capital: 1 gives A, 8 gives H.
        drawtext(squareleft(i) + 17, BOARD_TOP - 18, std::string(1, static_cast<char>(64 + i)),
                 BLACKCOLOUR, WHITECOLOUR);
        drawtext(BOARD_LEFT - 20, squaretop(i) + 14, std::to_string(i), BLACKCOLOUR, WHITECOLOUR);
    }
    // A mark is row * 9 + column: 39 is row 4, column 3. Zero gives column 0 and fails the range
    // test, so it draws no mark. Coming last, the mark lies on top of a piece.
    const int col = mark % 9, row = mark / 9;
    if (col >= 1 && col <= 8 && row >= 1 && row <= 8) drawmark(col, row);
}

void ImageCanvas::drawnumbers(BoardCells b, CellNumbers upper, CellNumbers lower) {
    for (const PlacedText& t : numbertexts(b, upper, lower)) drawtext(t);
}

void ImageCanvas::drawnumbers(BoardCells b, CellNumbers numbers) {
    for (const PlacedText& t : numbertexts(b, numbers)) drawtext(t);
}

void ImageCanvas::drawpercents(BoardCells b, CellNumbers percents) {
    for (const PlacedText& t : percenttexts(b, percents)) drawtext(t);
}

void ImageCanvas::drawmargins(BoardCells b, CellNumbers margins) {
    for (const PlacedText& t : margintexts(b, margins)) drawtext(t);
}

void ImageCanvas::drawdots(BoardCells b, CellNumbers squares) {
    // These positions use the same row * 9 + column numbering, and the margin left over in the
    // square is halved to centre the dot.
    for (const Pos p : dotsquares(b, squares)) {
        const int x = squareleft(p % 9) + (SQUARE_PX - DOT_PX) / 2;
        const int y = squaretop(p / 9) + (SQUARE_PX - DOT_PX) / 2;
        ellipse(x, y, x + DOT_PX + 1, y + DOT_PX + 1, DOTCOLOUR, DOTCOLOUR);
    }
}

void ImageCanvas::text(const QFont& font, int x, int y, const QString& s, uint32_t fg,
                       uint32_t bg) {
    std::lock_guard<CriticalSection> d(drawlock);
    QPainter p(&image_);
    p.setFont(font);
    const QFontMetrics m(font);
    // An opaque text box, its top-left corner at (x, y).
    const QRect box(x, y, m.horizontalAdvance(s), m.height());
    // The box is only as wide as this text, so a shorter text drawn over a longer one leaves the
    // end of the old one visible.
    p.fillRect(box, rgb(bg));
    p.setPen(rgb(fg));
    // drawText takes the baseline, not the top, so the ascent is added to y.
    p.drawText(x, y + m.ascent(), s);
}

void ImageCanvas::drawtext(int x, int y, const std::string& s, uint32_t fg, uint32_t bg) {
    text(font_, x, y, QString::fromUtf8(s.c_str()), fg, bg);
}

void ImageCanvas::drawtext(const PlacedText& t) {
    const QString s = QString::fromUtf8(t.text.c_str());
    // A copy, so that shrinking one long number leaves the next at full size. It loses a pixel at
    // a time, three at most; a text still too wide then is drawn as it is.
    QFont f = numberfont_;
    // Clear of the grid lines on both sides.
    while (QFontMetrics(f).horizontalAdvance(s) > SQUARE_PX - 4 && f.pixelSize() > NUMBER_PX - 3)
        f.setPixelSize(f.pixelSize() - 1);
    // Measured after the shrinking, or the text would sit off centre. A width of 30 centred on 100
    // starts at 85.
    const int x = t.centred ? t.x - QFontMetrics(f).horizontalAdvance(s) / 2 : t.x;
    text(f, x, t.y, s, t.fg, t.bg);
}
