#pragma once
// The off-screen board image: a QImage of the dialog's client size, white at start-up, with the
// bold 12 x 6 font of the labels beside the board and the larger bold font of the numbers over
// squares. Every drawing routine runs with drawlock (and, inside a redraw, uilock) held; the
// paint handler copies the image under uilock.
#include <QFont>
#include <QImage>

#include "report/draw.h"
#include "ui/picture.h"

class ImageCanvas : public BoardCanvas {
  public:
    ImageCanvas(int width, int height);

    void drawboard(BoardCells b, int mark) override;
    void drawnumbers(BoardCells b, CellNumbers upper, CellNumbers lower) override;
    void drawnumbers(BoardCells b, CellNumbers numbers) override;
    void drawpercents(BoardCells b, CellNumbers percents) override;
    void drawmargins(BoardCells b, CellNumbers margins) override;
    void drawdots(BoardCells b, CellNumbers squares) override;

    // Label text with its top-left corner at (x, y), in opaque colours.
    void drawtext(int x, int y, const std::string& text, uint32_t fg, uint32_t bg);
    // A number over a square, in the numbers' font.
    void drawtext(const PlacedText& t);

    void drawblack(int col, int row);
    void drawwhite(int col, int row);
    void drawmark(int col, int row);

    const QImage& image() const { return image_; }

  private:
    // A filled ellipse in the box [x1, x2) x [y1, y2), outlined with pen.
    void ellipse(int x1, int y1, int x2, int y2, uint32_t pen, uint32_t brush);
    void text(const QFont& font, int x, int y, const QString& s, uint32_t fg, uint32_t bg);
    QImage image_;
    QFont font_;
    QFont numberfont_;
};

// Maps the dialog's font names to the installed Japanese font; call once after the
// application object exists.
void installfonts();
