#include "ui/canvas.h"

#include <QPainter>
#include <mutex>

namespace {

QColor rgb(uint32_t c) { return QColor((c >> 16) & 255, (c >> 8) & 255, c & 255); }

} // namespace

void installfonts() {
    QFont::insertSubstitutions(QStringLiteral("ＭＳ ゴシック"), {QStringLiteral("IPAGothic")});
    QFont::insertSubstitutions(QStringLiteral("MS UI Gothic"), {QStringLiteral("IPAGothic")});
}

ImageCanvas::ImageCanvas(int width, int height)
    : image_(width, height, QImage::Format_RGB32), font_(QStringLiteral("ＭＳ ゴシック")) {
    image_.fill(Qt::white);
    // 12 pixels high and bold; given in pixels so the screen's DPI does not move it.
    font_.setPixelSize(12);
    font_.setBold(true);
    font_.setStyleStrategy(QFont::NoAntialias);
}

void ImageCanvas::ellipse(int x1, int y1, int x2, int y2, uint32_t pen, uint32_t brush) {
    std::lock_guard<CriticalSection> d(drawlock);
    QPainter p(&image_);
    p.setPen(rgb(pen));
    p.setBrush(rgb(brush));
    p.drawEllipse(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
}

void ImageCanvas::drawblack(int col, int row) {
    ellipse(140 + 40 * col, 40 + 40 * row, 180 + 40 * col, 80 + 40 * row, BLACKCOLOUR, BLACKCOLOUR);
}

void ImageCanvas::drawwhite(int col, int row) {
    ellipse(140 + 40 * col, 40 + 40 * row, 180 + 40 * col, 80 + 40 * row, BLACKCOLOUR, WHITECOLOUR);
}

void ImageCanvas::drawmark(int col, int row) {
    ellipse(150 + 40 * col, 50 + 40 * row, 170 + 40 * col, 70 + 40 * row, MARKCOLOUR, MARKCOLOUR);
}

void ImageCanvas::drawboard(const Board& b, Pos mark) {
    std::lock_guard<CriticalSection> d(drawlock);
    {
        QPainter p(&image_);
        p.fillRect(QRect(180, 80, 320, 320), rgb(BOARDCOLOUR));
        p.setPen(rgb(BLACKCOLOUR));
        for (int x = 180; x <= 500; x += 40) p.drawLine(x, 80, x, 399);
        for (int y = 80; y <= 400; y += 40) p.drawLine(180, y, 499, y);
    }
    for (int row = 1; row <= 8; ++row)
        for (int col = 1; col <= 8; ++col) {
            const int v = b[row * 9 + col] & 3;
            if (v == BLACK) drawblack(col, row);
            if (v == WHITE) drawwhite(col, row);
        }
    for (int i = 1; i <= 8; ++i) {
        drawtext(197 + 40 * (i - 1), 62, std::string(1, static_cast<char>(64 + i)), BLACKCOLOUR,
                 WHITECOLOUR);
        drawtext(160, 94 + 40 * (i - 1), std::to_string(i), BLACKCOLOUR, WHITECOLOUR);
    }
    const int col = mark % 9, row = mark / 9;
    if (col >= 1 && col <= 8 && row >= 1 && row <= 8) drawmark(col, row);
}

void ImageCanvas::drawtext(int x, int y, const std::string& text, uint32_t fg, uint32_t bg) {
    std::lock_guard<CriticalSection> d(drawlock);
    QPainter p(&image_);
    p.setFont(font_);
    const QString s = QString::fromUtf8(text.c_str());
    const QFontMetrics m(font_);
    // An opaque text box, its top-left corner at (x, y).
    const QRect box(x, y, m.horizontalAdvance(s), m.height());
    p.fillRect(box, rgb(bg));
    p.setPen(rgb(fg));
    p.drawText(x, y + m.ascent(), s);
}
