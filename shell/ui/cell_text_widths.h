#pragma once
// The widths a grid's cell texts take in its font, as QFontMetrics::horizontalAdvance gives them,
// without laying out each text. The characters numbers are written with are measured once per
// font, and a text made of them only is as wide as the sum of their advances, rounded as the
// layout rounds it; that holds when no pair of them is kerned or joined, which is checked once
// for the font. Any other text, or every text in a font where a pair is not the sum of its two,
// is laid out as QFontMetrics lays it out. Such a text is also drawn from its characters' glyphs,
// placed as the layout places them. Window thread only, as the fonts.

#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QRawFont>
#include <QString>
#include <array>

namespace velkor {

class CellTextWidths {
public:
    // Advances of the numbers' characters in the layout's unit (1/64 px); kNoAdvance for every
    // other character. sums: a text of them is the sum of its characters.
    struct Advances {
        static constexpr int kNoAdvance = -1;
        std::array<int, 128> advance64;
        std::array<quint32, 128> glyph;  // the character's glyph in the font
        bool sums = false;
    };

    explicit CellTextWidths(const QFont& font);

    // The whole pixels horizontalAdvance(text) gives in the font.
    int width(const QString& text) const;
    // The advance QFontMetricsF::horizontalAdvance(text) gives in the font, exactly.
    qreal advance(const QString& text) const;
    // The glyphs of a text of the numbers' characters, placed as its layout places them from the
    // origin on the baseline; false when the text must be laid out.
    bool glyphRun(const QString& text, QGlyphRun& run) const;
    // Whether texts of the numbers' characters are summed (false: every text is laid out).
    bool sumsAdvances() const { return advances_.sums; }
    const QFont& font() const { return font_; }

private:
    // The sum of the characters' advances in 1/64 px; -1 when a text must be laid out.
    int summed64(const QString& text) const;

    QFont font_;
    QFontMetrics metrics_;
    QRawFont raw_;
    const Advances& advances_;  // measured once per font, kept for the process
};

}  // namespace velkor
