#include "shell/ui/cell_text_widths.h"

#include <QFontMetricsF>
#include <cmath>
#include <map>

namespace velkor {
namespace {

using Advances = CellTextWidths::Advances;

// What the number texts of the grids are made of: fixed and exponent notation, signs.
constexpr char kNumberCharacters[] = "0123456789+-.E";

// A laid-out width in the layout's unit; QFontMetricsF gives it exactly.
int advance64(const QFontMetricsF& metrics, const QString& text) {
    return static_cast<int>(std::lround(metrics.horizontalAdvance(text) * 64));
}

Advances measure(const QFont& font) {
    Advances advances;
    advances.advance64.fill(Advances::kNoAdvance);
    const QFontMetricsF exact(font);
    const auto of = [&](char c) -> int& { return advances.advance64[static_cast<unsigned char>(c)]; };
    advances.glyph.fill(0);
    const QRawFont raw = QRawFont::fromFont(font);
    for (const char* c = kNumberCharacters; *c; ++c) {
        of(*c) = advance64(exact, QString(QChar(*c)));
        const QList<quint32> glyphs = raw.glyphIndexesForString(QString(QChar(*c)));
        // Glyph 0 is the font's sign of a missing character: the layout would take another font.
        if (glyphs.size() == 1 && glyphs.front() != 0) advances.glyph[static_cast<unsigned char>(*c)] = glyphs.front();
        else of(*c) = Advances::kNoAdvance;
    }
    advances.sums = true;
    for (const char* a = kNumberCharacters; *a && advances.sums; ++a)
        for (const char* b = kNumberCharacters; *b && advances.sums; ++b) {
            const QChar pair[2] = {QChar(*a), QChar(*b)};
            advances.sums = advance64(exact, QString(pair, 2)) == of(*a) + of(*b);
        }
    return advances;
}

// Kept by the font's key: plain numbers, nothing of Qt's that would outlive the application.
const Advances& advancesOf(const QFont& font) {
    static std::map<QString, Advances> measured;
    const QString key = font.key();
    auto found = measured.find(key);
    if (found == measured.end()) found = measured.emplace(key, measure(font)).first;
    return found->second;
}

}  // namespace

CellTextWidths::CellTextWidths(const QFont& font)
    : font_(font), metrics_(font), raw_(QRawFont::fromFont(font)), advances_(advancesOf(font)) {}

bool CellTextWidths::glyphRun(const QString& text, QGlyphRun& run) const {
    if (summed64(text) < 0 || !raw_.isValid()) return false;
    QList<quint32> glyphs;
    QList<QPointF> positions;
    glyphs.reserve(text.size());
    positions.reserve(text.size());
    int x64 = 0;
    for (const QChar c : text) {
        glyphs.push_back(advances_.glyph[c.unicode()]);
        positions.push_back(QPointF(x64 / 64.0, 0));
        x64 += advances_.advance64[c.unicode()];
    }
    run.setRawFont(raw_);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    return true;
}

int CellTextWidths::summed64(const QString& text) const {
    if (!advances_.sums) return -1;
    int sum = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const int advance = u < advances_.advance64.size() ? advances_.advance64[u] : Advances::kNoAdvance;
        if (advance == Advances::kNoAdvance) return -1;
        sum += advance;
    }
    return sum;
}

int CellTextWidths::width(const QString& text) const {
    const int sum = summed64(text);
    // As the layout rounds its width: to the nearest pixel, halves up.
    return sum >= 0 ? (sum + 32) >> 6 : metrics_.horizontalAdvance(text);
}

qreal CellTextWidths::advance(const QString& text) const {
    const int sum = summed64(text);
    return sum >= 0 ? sum / 64.0 : QFontMetricsF(font_).horizontalAdvance(text);
}

}  // namespace velkor
