// Fonts and text: logical fonts become Qt fonts, a run of text becomes a coverage mask, and the mask is
// written into the target at any depth in the text colour: blended by coverage on direct surfaces, without
// antialiasing (a pixel is in or out) on indexed and mono ones. Metrics come from Qt's font metrics.
// Qt shapes each run; the mask is composed from glyphs Qt rasterised alone and kept, exactly as Qt would
// draw the line itself, or drawn by Qt whole where composing could not give the same pixels (underline,
// strike-out, faces of 64 pixels and more, right-to-left text, glyphs of a fallback face).
#include "platform/graphics/graphics_internal.h"
#include "platform/text.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace gfx {
namespace {

constexpr BYTE kNonAntialiasedQuality = 3;

struct FontMetricsOf {
    int ascent, descent, pixelSize, leading, averageWidth, maxWidth;
};
// Glyphs of one face as Qt rasterised them, each alone, by glyph index and the sixty-fourths of a pixel its
// origin lies past a whole pixel across and down: a line of glyphs seen before is composed from them.
struct GlyphImage {
    int left = 0, top = 0;               // the ink's box from the glyph's origin, in whole pixels
    int width = 0, height = 0;           // of the ink; 0 without ink
    int stride = 0;                      // bytes a row: the width rounded up to eight, padded with 0
    std::unique_ptr<uint8_t[]> coverage; // stride x height
    // false for a glyph too large to be taken alone: lines holding it are drawn by Qt whole
    bool alone = true;
};
struct GlyphSet {
    QRawFont face; // the font's own face (a line with glyphs of a fallback face is drawn by Qt whole)
    std::unordered_map<uint64_t, GlyphImage> glyphs;
};
constexpr size_t kGlyphsKeptLimit = 16384; // glyphs kept of every face before the sets start again
size_t g_glyphsKept = 0;

struct FontPair {
    QFont smooth, sharp;
    std::string key; // the description it was made from
    GlyphSet smoothGlyphs, sharpGlyphs;
    // glyphs alone compose to what Qt draws of a whole line (no underline or strike-out, under 64 pixels)
    bool composable = false;
    std::optional<FontMetricsOf> metrics; // the smooth font's, once asked for
    uint64_t serial = 0;                  // numbers the pairs made, never given twice: the runs' keys
};
// Qt fonts by the logical font they were made from: a font made again with the same description (a button
// makes its font at each drawing) finds the Qt font and its glyph cache already there.
std::unordered_map<std::string, FontPair> g_fonts;
constexpr size_t kFontCacheLimit = 256; // distinct descriptions kept before the cache starts again
uint64_t g_fontsGeneration = 1;         // counts the times the cache started again
uint64_t g_fontSerial = 0;              // the serial of the last pair made

// The key of a description, written into storage kept from call to call.
const std::string &FontKey(const LOGFONT &log) {
    static std::string key;
    LOGFONT bytes = log;
    size_t face = strnlen(bytes.lfFaceName, LF_FACESIZE);
    std::memset(bytes.lfFaceName + face, 0, LF_FACESIZE - face);
    static_assert(sizeof(LOGFONT) == 5 * 4 + 8 + LF_FACESIZE, "no padding inside the key");
    key.assign(reinterpret_cast<const char *>(&bytes), sizeof bytes);
    return key;
}

bool HaveQt() { return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr; }

QString ToQt(const char *text, int length) {
    return QString::fromStdString(AnsiToUtf8(std::string_view(text, size_t(std::max(0, length)))));
}

FontPair MakeFonts(const LOGFONT &log) {
    QFont font;
    std::string face(log.lfFaceName, strnlen(log.lfFaceName, LF_FACESIZE));
    if (face.empty() || face == "System")
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    else
        font.setFamily(QString::fromStdString(AnsiToUtf8(face)));
    int height = log.lfHeight;
    if (height < 0)
        font.setPixelSize(-height);
    else {
        // a cell height: find the character size whose ascent and descent add up to it
        int cell = height == 0 ? 16 : height;
        font.setPixelSize(100);
        QFontMetrics probe(font);
        int probeCell = std::max(1, probe.ascent() + probe.descent());
        int size = std::max(1, int((int64_t(cell) * 100 + probeCell / 2) / probeCell));
        // metrics round per size, so the estimate can miss by a pixel: take the largest size within 3 of it
        // whose cell is no taller than asked (the cell asked for itself when one gives it). The cell grows
        // with the size, so the sizes are walked from the estimate, up while they fit or down until one
        // does; each size measured is a face the toolkit looks up.
        auto cellOf = [&](int pixels) {
            font.setPixelSize(pixels);
            QFontMetrics m(font);
            return m.ascent() + m.descent();
        };
        int lowest = std::max(1, size - 3), highest = size + 3, best = 0;
        if (cellOf(size) <= cell) {
            best = size;
            while (best < highest && cellOf(best + 1) <= cell) best++;
        } else {
            for (int tried = size - 1; tried >= lowest && !best; tried--)
                if (cellOf(tried) <= cell) best = tried;
        }
        font.setPixelSize(best ? best : lowest);
    }
    font.setWeight(QFont::Weight(std::clamp(log.lfWeight == 0 ? 400 : int(log.lfWeight), 100, 900)));
    font.setItalic(log.lfItalic != 0);
    font.setUnderline(log.lfUnderline != 0);
    font.setStrikeOut(log.lfStrikeOut != 0);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferFullHinting);
    // Qt draws glyphs of 64 pixels and more as outlines of the whole line, and the lines of underline and
    // strike-out over its glyphs: those lines are drawn by Qt whole
    bool composable = !log.lfUnderline && !log.lfStrikeOut && font.pixelSize() < 64;
    QFont sharp = font;
    sharp.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
    if (log.lfQuality == kNonAntialiasedQuality)
        font = sharp;
    else
        font.setStyleStrategy(QFont::NoSubpixelAntialias);
    FontPair made{font, sharp, {}, {}, {}, composable, std::nullopt};
    return made;
}

void ClearFonts();

// A font object remembers the pair it found, until the cache starts again.
FontPair &FontsOf(Dc *dc) {
    FontObject *f = FindFont(dc->s.font);
    if (!f) f = FindFont(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)));
    if (f->made && f->madeGeneration == g_fontsGeneration)
        return *static_cast<FontPair *>(const_cast<void *>(f->made));
    // a font made anew with the description of the last one found (each button of a card makes its font
    // at each drawing) is that one's pair
    static LOGFONT lastLog{};
    static FontPair *last = nullptr;
    static uint64_t lastGeneration = 0;
    if (last && lastGeneration == g_fontsGeneration && std::memcmp(&lastLog, &f->log, sizeof lastLog) == 0) {
        f->made = last;
        f->madeGeneration = g_fontsGeneration;
        return *last;
    }
    auto it = g_fonts.find(FontKey(f->log));
    if (it == g_fonts.end()) {
        if (g_fonts.size() >= kFontCacheLimit) ClearFonts();
        FontPair made = MakeFonts(f->log);
        made.key = FontKey(f->log);
        made.serial = ++g_fontSerial;
        it = g_fonts.emplace(made.key, std::move(made)).first;
    }
    f->made = &it->second;
    f->madeGeneration = g_fontsGeneration;
    lastLog = f->log, last = &it->second, lastGeneration = g_fontsGeneration;
    return it->second;
}

// Runs of text as Qt shaped and rasterised them, by font, antialiasing and text: a card shows the same
// names at each visit, so each is measured and rasterised once. Both caches start again when full.
struct TextRun {
    int left = 0, top = 0;               // where the ink's box lies in the run's cell
    int width = 0, height = 0;           // the ink's box
    std::unique_ptr<uint8_t[]> coverage; // width x height, 0 outside the glyphs, 255 inside; none without ink
    bool allOrNothing = false;           // every coverage value is 0 or 255 (glyphs without antialiasing)
};
// Both are kept by the serial of the font pair, the antialiasing and the text, and looked up by a view of
// the text, so a lookup copies nothing.
struct RunKey {
    uint64_t fonts;
    bool smooth;
    std::string text;
};
struct RunKeyView {
    uint64_t fonts;
    bool smooth;
    std::string_view text;
};
struct RunKeyHash {
    using is_transparent = void;
    size_t operator()(const RunKeyView &k) const {
        return std::hash<std::string_view>{}(k.text) ^ ((k.fonts * 2 + k.smooth) * 0x9E3779B97F4A7C15ull);
    }
    size_t operator()(const RunKey &k) const { return (*this)(RunKeyView{k.fonts, k.smooth, k.text}); }
};
struct RunKeyEqual {
    using is_transparent = void;
    template <class A, class B> bool operator()(const A &a, const B &b) const {
        return a.fonts == b.fonts && a.smooth == b.smooth &&
               std::string_view(a.text) == std::string_view(b.text);
    }
};
std::unordered_map<RunKey, TextRun, RunKeyHash, RunKeyEqual> g_runs;
std::unordered_map<RunKey, SIZE, RunKeyHash, RunKeyEqual> g_extents;
constexpr size_t kRunCacheLimit = 2048;
uint64_t g_runsGeneration = 1; // counts the times the runs kept started again

void ClearRuns() {
    g_runs.clear();
    g_runsGeneration++;
}

// The runs and extents are kept by the pairs they were made with, so they go with them.
void ClearFonts() {
    ClearRuns();
    g_extents.clear();
    g_fonts.clear();
    g_fontsGeneration++;
}

// The run found last, by its font pair, antialiasing and text: a line drawn is looked up again at once (for
// its extent, then for its pixels), and the names of a card's buttons mostly come one at a time.
struct LastRun {
    const void *fonts = nullptr;
    uint64_t fontsGeneration = 0, runsGeneration = 0;
    bool smooth = false;
    std::string text;
    const TextRun *run = nullptr;
};
LastRun g_lastRun;

const TextRun *LastRunFor(const void *fonts, bool smooth, const char *text, int length) {
    const LastRun &l = g_lastRun;
    if (!g_drawingShortcuts || !l.run || l.fonts != fonts || l.smooth != smooth ||
        l.fontsGeneration != g_fontsGeneration || l.runsGeneration != g_runsGeneration ||
        l.text.size() != size_t(std::max(0, length)) ||
        (length > 0 && std::memcmp(l.text.data(), text, size_t(length)) != 0))
        return nullptr;
    return l.run;
}

const TextRun &RememberRun(const void *fonts, bool smooth, const char *text, int length, const TextRun &run) {
    LastRun &l = g_lastRun;
    l.fonts = fonts, l.smooth = smooth, l.fontsGeneration = g_fontsGeneration;
    l.runsGeneration = g_runsGeneration;
    l.text.assign(text, size_t(std::max(0, length)));
    l.run = &run;
    return run;
}

bool AllOrNothing(const uint8_t *coverage, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (coverage[i] != 0 && coverage[i] != 255) return false;
    return true;
}

RunKeyView KeyOfRun(const FontPair &fonts, bool smooth, const char *text, int length) {
    return RunKeyView{fonts.serial, smooth, std::string_view(text, size_t(std::max(0, length)))};
}
RunKey OwnKey(const RunKeyView &k) { return RunKey{k.fonts, k.smooth, std::string(k.text)}; }

// A string without line breaks or other control characters but tabs lays out as one line.
bool OneLine(const QString &string) {
    return std::none_of(string.begin(), string.end(),
                        [](QChar c) { return c.unicode() < 0x20 && c != u'\t'; });
}

// The mask runs are drawn into, kept from run to run so that its paint engine is made once; grown as
// needed. It is clear: a run is drawn inside its own box and clears the box again as it is read.
QImage &RunMask(int width, int height) {
    static QImage mask;
    if (mask.width() < width || mask.height() < height) {
        mask = QImage(std::max(width, mask.width()), std::max(height, mask.height()),
                      QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
    }
    return mask;
}

// Every glyph kept, of every face
void ForgetGlyphs() {
    for (auto &[key, fonts] : g_fonts) {
        fonts.smoothGlyphs.glyphs.clear();
        fonts.sharpGlyphs.glyphs.clear();
    }
    g_glyphsKept = 0;
}

bool g_composeRuns = true; // runs are composed from kept glyphs where they can be
size_t g_runsComposed = 0;

// The scratch image glyphs are drawn into alone, square, each one's origin at a third of each side: large
// enough for any glyph of a face smaller than 64 pixels, which Qt draws from its glyph cache (a glyph whose
// ink reaches an edge is not taken). The painter is begun at a line's first new glyph and ended with the
// line; the image is clear between glyphs.
struct GlyphScratch {
    QImage *image = nullptr; // kept from line to line, grown as needed
    uchar *pixels = nullptr; // the image's pixels, taken before the painter begins
    qsizetype rowBytes = 0;
    int third = 0, side = 0;
    QPainter painter;
    bool smooth = false;

    GlyphScratch(const QRawFont &face, bool antialiased) : smooth(antialiased) {
        static QImage kept;
        third = int(std::ceil(face.pixelSize())) + 8, side = 3 * third;
        if (kept.width() < side) {
            kept = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
            kept.fill(Qt::transparent);
        }
        image = &kept;
        pixels = kept.bits();
        rowBytes = kept.bytesPerLine();
    }
    QRgb *Row(int row) const { return reinterpret_cast<QRgb *>(pixels + row * rowBytes); }
    void Begin() {
        if (painter.isActive()) return;
        painter.begin(image);
        painter.setPen(Qt::white);
        painter.setRenderHint(QPainter::TextAntialiasing, smooth);
    }
};

// The glyph drawn alone by Qt at the fraction of a pixel given (sixty-fourths, across and down), as it is
// drawn within a line: its coverage and its ink's box from its origin.
const GlyphImage *GlyphOf(GlyphSet &set, GlyphScratch &scratch, uint32_t index, int across, int down) {
    uint64_t key = uint64_t(index) | uint64_t(across) << 32 | uint64_t(down) << 40;
    auto it = set.glyphs.find(key);
    if (it != set.glyphs.end()) return &it->second;
    if (g_glyphsKept >= kGlyphsKeptLimit) ForgetGlyphs();
    const int third = scratch.third, side = scratch.side;
    scratch.Begin();
    QGlyphRun glyph;
    glyph.setRawFont(set.face);
    glyph.setGlyphIndexes({index});
    glyph.setPositions({QPointF(across / 64.0, down / 64.0)});
    scratch.painter.drawGlyphRun(QPointF(third, third), glyph);
    static const std::vector<QRgb> clearRow(1024);
    int top = side, bottom = 0, left = side, right = 0;
    for (int row = 0; row < side; row++) {
        const QRgb *line = scratch.Row(row);
        if (size_t(side) <= clearRow.size() && std::memcmp(line, clearRow.data(), 4 * size_t(side)) == 0)
            continue;
        int first = 0, last = side;
        while (first < side && !line[first]) first++;
        if (first == side) continue;
        while (!line[last - 1]) last--;
        top = std::min(top, row), bottom = row + 1;
        left = std::min(left, first), right = std::max(right, last);
    }
    GlyphImage image;
    if (top < bottom && (top == 0 || left == 0 || bottom == side || right == side)) {
        for (int row = 0; row < side; row++) std::memset(scratch.Row(row), 0, 4 * size_t(side));
        image.alone = false;
    } else if (top < bottom) {
        image.left = left - third, image.top = top - third;
        image.width = right - left, image.height = bottom - top;
        image.stride = (image.width + 7) & ~7;
        image.coverage.reset(new uint8_t[size_t(image.stride) * size_t(image.height)]());
        for (int row = 0; row < image.height; row++) {
            QRgb *line = scratch.Row(top + row) + left;
            uint8_t *out = image.coverage.get() + size_t(row) * size_t(image.stride);
            for (int i = 0; i < image.width; i++) out[i] = uint8_t(qAlpha(line[i]));
            std::memset(line, 0, 4 * size_t(image.width));
        }
    }
    g_glyphsKept++;
    return &set.glyphs.emplace(key, std::move(image)).first->second;
}

// A glyph's coverage c over the coverage d already in a line's mask, as Qt's raster engine draws a glyph
// in opaque white into a clear image: d becomes c + d (255 - c) / 255, with its rounding (which leaves d as
// it is where c is 0). n is a multiple of eight.
void ComposeGlyphRow(const uint8_t *glyph, uint8_t *mask, int n) {
    int k = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), k255 = _mm_set1_epi16(255), k128 = _mm_set1_epi16(128);
    for (; k + 8 <= n; k += 8) {
        __m128i c = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(glyph + k)), zero);
        __m128i d = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(mask + k)), zero);
        __m128i t = _mm_mullo_epi16(d, _mm_sub_epi16(k255, c)); // at most 65025
        t = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), k128), 8);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(mask + k), _mm_packus_epi16(_mm_add_epi16(c, t), zero));
    }
#endif
    for (; k < n; k++) {
        uint32_t c = glyph[k], t = uint32_t(mask[k]) * (255 - c);
        mask[k] = uint8_t(c + ((t + (t >> 8) + 128) >> 8));
    }
}

// The mask lines are composed in: a clear byte a pixel, with a margin on each side wider than any glyph so
// that glyphs reaching past the run's cell need no clipping across (what falls in the margins is dropped).
// Grown as needed; clear between runs.
struct LineMask {
    std::vector<uint8_t> bytes;
    int stride = 0, margin = 0, rows = 0;
};
LineMask &LineMaskFor(int width, int height, int margin) {
    static LineMask mask;
    int stride = (width + 2 * margin + 7) & ~7;
    if (stride > mask.stride || height > mask.rows || margin > mask.margin) {
        mask.margin = std::max(margin, mask.margin);
        mask.stride = std::max((width + 2 * mask.margin + 7) & ~7, mask.stride);
        mask.rows = std::max(height, mask.rows);
        mask.bytes.assign(size_t(mask.stride) * size_t(mask.rows), 0);
    }
    return mask;
}

bool RightToLeftIn(const QString &string) {
    return std::any_of(string.begin(), string.end(), [](QChar c) {
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
        case QChar::DirFSI: return true;
        default: return false;
        }
    });
}

// The run of a laid-out line composed from its glyphs, as Qt would draw the line at (0, originY) into a
// clear mask of width x height: each glyph taken from the face's set, laid over what is there in the line's
// order. False when the line holds what composing cannot give alike (a glyph of another face, one too large
// to take alone), and the line is drawn by Qt whole.
bool ComposeRun(GlyphSet &set, const QFont &font, bool smooth, const QTextLine &line, qreal originY,
                int width, int height, TextRun *run) {
    if (!set.face.isValid()) set.face = QRawFont::fromFont(font);
    QList<QGlyphRun> glyphRuns = line.glyphRuns();
    for (const QGlyphRun &glyphs : glyphRuns) {
        if (glyphs.rawFont() != set.face || glyphs.isRightToLeft() || glyphs.overline() ||
            glyphs.underline() || glyphs.strikeOut())
            return false;
    }
    GlyphScratch scratch(set.face, smooth);
    LineMask &mask = LineMaskFor(width, height, scratch.side);
    // the rows and columns glyphs were laid in (mask coordinates), to find the ink in and clear after
    int top = height, bottom = 0, left = mask.stride, right = 0;
    bool composed = true;
    for (const QGlyphRun &glyphs : glyphRuns) {
        QList<quint32> indexes = glyphs.glyphIndexes();
        QList<QPointF> positions = glyphs.positions();
        for (qsizetype i = 0; i < indexes.size() && composed; i++) {
            // where Qt places the glyph: its origin to the nearest sixty-fourth
            int x = qRound(positions[i].x() * 64), y = qRound((originY + positions[i].y()) * 64);
            const GlyphImage *glyph = GlyphOf(set, scratch, indexes[i], x & 63, y & 63);
            if (!glyph->alone) {
                composed = false;
                break;
            }
            if (!glyph->coverage) continue;
            int gx = (x >> 6) + glyph->left + mask.margin, gy = (y >> 6) + glyph->top;
            if (gx < 0 || gx + glyph->stride > mask.stride) {
                composed = false;
                break;
            }
            int first = std::max(0, gy), last = std::min(height, gy + glyph->height);
            if (first >= last) continue;
            for (int row = first; row < last; row++)
                ComposeGlyphRow(glyph->coverage.get() + size_t(row - gy) * size_t(glyph->stride),
                                mask.bytes.data() + size_t(row) * size_t(mask.stride) + size_t(gx),
                                glyph->stride);
            top = std::min(top, first), bottom = std::max(bottom, last);
            left = std::min(left, gx), right = std::max(right, gx + glyph->stride);
        }
    }
    // the ink's box within the cell, then the coverage inside it, the mask cleared behind
    int inkTop = height, inkBottom = 0, inkLeft = width, inkRight = 0;
    const int cellLeft = std::max(left, mask.margin), cellRight = std::min(right, mask.margin + width);
    for (int row = top; composed && row < bottom && cellLeft < cellRight; row++) {
        const uint8_t *bytes = mask.bytes.data() + size_t(row) * size_t(mask.stride);
        int first = cellLeft, last = cellRight;
        while (first < last && !bytes[first]) first++;
        if (first == last) continue;
        while (!bytes[last - 1]) last--;
        inkTop = std::min(inkTop, row), inkBottom = row + 1;
        inkLeft = std::min(inkLeft, first - mask.margin), inkRight = std::max(inkRight, last - mask.margin);
    }
    if (composed && inkTop < inkBottom) {
        run->left = inkLeft, run->top = inkTop, run->width = inkRight - inkLeft,
        run->height = inkBottom - inkTop;
        run->coverage.reset(new uint8_t[size_t(run->width) * size_t(run->height)]);
        for (int row = 0; row < run->height; row++)
            std::memcpy(run->coverage.get() + size_t(row) * size_t(run->width),
                        mask.bytes.data() + size_t(inkTop + row) * size_t(mask.stride) +
                            size_t(mask.margin + inkLeft),
                        size_t(run->width));
    }
    for (int row = top; row < bottom; row++)
        std::memset(mask.bytes.data() + size_t(row) * size_t(mask.stride) + size_t(left), 0,
                    size_t(right - left));
    return composed;
}

// advance: the run's width in the smooth font as MeasureText gives it, when the caller has it, or -1. A
// run on one line is shaped once, for its width (a smooth one's kept as MeasureText's answer) and its glyphs.
const TextRun &RasterisedRun(FontPair &fonts, bool smooth, const char *text, int length, int advance) {
    if (const TextRun *last = LastRunFor(&fonts, smooth, text, length)) return *last;
    const RunKeyView view = KeyOfRun(fonts, smooth, text, length);
    auto it = g_runs.find(view);
    if (it != g_runs.end()) return RememberRun(&fonts, smooth, text, length, it->second);
    if (g_runs.size() >= kRunCacheLimit) ClearRuns();
    TextRun run;
    const QFont &font = smooth ? fonts.smooth : fonts.sharp;
    QFontMetrics m(font);
    QString string = ToQt(text, length);
    QTextLayout layout;
    QTextLine line;
    qreal layoutAscent = 0;
    bool oneLine = OneLine(string), laidOut = smooth && oneLine;
    bool composing = g_composeRuns && fonts.composable && oneLine && !RightToLeftIn(string);
    if (laidOut || composing) {
        layout.setText(string);
        layout.setFont(font);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        line = layout.createLine();
        layout.endLayout();
        layoutAscent = line.ascent();
    }
    if (laidOut) {
        advance = qRound(line.horizontalAdvance());
        if (g_extents.size() >= kRunCacheLimit) g_extents.clear();
        if (!g_extents.contains(view))
            g_extents.emplace(OwnKey(view), SIZE{advance, m.ascent() + m.descent()});
    } else if (composing) {
        advance = qRound(line.horizontalAdvance()); // indexed targets use the sharp font
    } else if (!smooth || advance < 0) {
        advance = m.horizontalAdvance(string);
    }
    int width = advance + m.maxWidth() / 2 + 2; // room for italic overhang
    int height = m.ascent() + m.descent();
    if (composing && width > 0 && height > 0 && width <= 32767 &&
        ComposeRun(smooth ? fonts.smoothGlyphs : fonts.sharpGlyphs, font, smooth, line,
                   m.ascent() - layoutAscent, width, height, &run)) {
        g_runsComposed++;
        run.allOrNothing = AllOrNothing(run.coverage.get(), size_t(run.width) * size_t(run.height));
        return RememberRun(&fonts, smooth, text, length,
                           g_runs.emplace(OwnKey(view), std::move(run)).first->second);
    }
    run = TextRun{};
    if (width > 0 && height > 0 && width <= 32767) {
        QImage &mask = RunMask(width, height);
        {
            QPainter painter(&mask);
            painter.setClipRect(QRect(0, 0, width, height));
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.setRenderHint(QPainter::TextAntialiasing, smooth);
            if (laidOut)
                layout.draw(&painter, QPointF(0, m.ascent() - layoutAscent));
            else
                painter.drawText(QPointF(0, m.ascent()), string);
        }
        // the box of the rows and columns with ink, then the alpha of each pixel inside it, the mask
        // cleared behind (outside the box it is clear already)
        int top = height, bottom = 0, left = width, right = 0;
        for (int row = 0; row < height; row++) {
            const QRgb *line = reinterpret_cast<const QRgb *>(mask.constScanLine(row));
            int first = 0, last = width;
            while (first < width && !line[first]) first++;
            if (first == width) continue;
            while (!line[last - 1]) last--;
            top = std::min(top, row), bottom = row + 1;
            left = std::min(left, first), right = std::max(right, last);
        }
        if (top < bottom) {
            run.left = left, run.top = top, run.width = right - left, run.height = bottom - top;
            run.coverage.reset(new uint8_t[size_t(run.width) * size_t(run.height)]);
            for (int row = 0; row < run.height; row++) {
                QRgb *line = reinterpret_cast<QRgb *>(mask.scanLine(top + row)) + left;
                uint8_t *out = run.coverage.get() + size_t(row) * size_t(run.width);
                int i = 0;
#if defined(__SSE2__)
                for (; i + 16 <= run.width; i += 16) { // sixteen alphas a step
                    auto alphas = [&](int at) {
                        return _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(line + at)),
                                              24);
                    };
                    __m128i low = _mm_packs_epi32(alphas(i), alphas(i + 4));
                    __m128i high = _mm_packs_epi32(alphas(i + 8), alphas(i + 12));
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(low, high));
                }
#endif
                for (; i < run.width; i++) out[i] = uint8_t(qAlpha(line[i]));
                std::memset(line, 0, 4 * size_t(run.width));
            }
        }
    }
    if (run.coverage)
        run.allOrNothing = AllOrNothing(run.coverage.get(), size_t(run.width) * size_t(run.height));
    return RememberRun(&fonts, smooth, text, length,
                       g_runs.emplace(OwnKey(view), std::move(run)).first->second);
}

} // namespace

void ComposeRunsFromGlyphs(bool on) {
    g_composeRuns = on;
    ClearRuns();
    ForgetKeptDrawings();
}

size_t RunsComposed() { return g_runsComposed; }

void ForgetFonts() {
    g_glyphsKept = 0;
    ClearFonts();
}

SIZE MeasureText(Dc *dc, const char *text, int length) {
    if (!HaveQt()) return SIZE{8 * std::max(0, length), 16};
    const FontPair &fonts = FontsOf(dc);
    const RunKeyView view = KeyOfRun(fonts, true, text, length);
    auto it = g_extents.find(view);
    if (it != g_extents.end()) return it->second;
    if (g_extents.size() >= kRunCacheLimit) g_extents.clear();
    QFontMetrics m(fonts.smooth);
    SIZE size{m.horizontalAdvance(ToQt(text, length)), m.ascent() + m.descent()};
    g_extents.emplace(OwnKey(view), size);
    return size;
}

void FontMetrics(Dc *dc, TEXTMETRIC *tm) {
    *tm = TEXTMETRIC{};
    FontObject *f = FindFont(dc->s.font);
    if (!HaveQt()) {
        tm->tmHeight = 16, tm->tmAscent = 13, tm->tmDescent = 3, tm->tmAveCharWidth = 8,
        tm->tmMaxCharWidth = 8;
        return;
    }
    FontPair &fonts = FontsOf(dc);
    if (!fonts.metrics) {
        QFontMetrics m(fonts.smooth);
        fonts.metrics = FontMetricsOf{m.ascent(),  m.descent(),          fonts.smooth.pixelSize(),
                                      m.leading(), m.averageCharWidth(), m.maxWidth()};
    }
    const FontMetricsOf &m = *fonts.metrics;
    tm->tmAscent = m.ascent;
    tm->tmDescent = m.descent;
    tm->tmHeight = m.ascent + m.descent;
    tm->tmInternalLeading = std::max(0, tm->tmHeight - m.pixelSize);
    tm->tmExternalLeading = std::max(0, m.leading);
    tm->tmAveCharWidth = m.averageWidth;
    tm->tmMaxCharWidth = m.maxWidth;
    tm->tmWeight = f ? (f->log.lfWeight ? f->log.lfWeight : FW_NORMAL) : FW_NORMAL;
    tm->tmItalic = f ? f->log.lfItalic : 0;
    tm->tmUnderlined = f ? f->log.lfUnderline : 0;
    tm->tmStruckOut = f ? f->log.lfStrikeOut : 0;
    tm->tmFirstChar = 0x20, tm->tmLastChar = 0xFF, tm->tmDefaultChar = '?', tm->tmBreakChar = ' ';
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
    tm->tmCharSet = f ? f->log.lfCharSet : 0;
}

namespace {

// Glyph coverage over a row of 32-bit pixels: the text colour over each pixel by its coverage, each channel
// rounded to nearest, so full coverage gives the text colour; a pixel without coverage is left as it is,
// and one drawn has its pad byte 0. Most of a line's box is bare, so coverage is looked at eight pixels at
// a time; where there is some, four pixels are blended at once in 16-bit lanes, without a branch, as glyph
// edges are.
void BlendRow32(const uint8_t *coverage, uint8_t *row, int n, COLORREF textColor) {
    const uint32_t red = GetRValue(textColor), green = GetGValue(textColor), blue = GetBValue(textColor);
    auto blendOne = [&](int k) {
        uint32_t c = coverage[k], under;
        if (c == 0) return;
        std::memcpy(&under, row + 4 * size_t(k), 4);
        auto mix = [c](uint32_t o, uint32_t back) { return (o * c + back * (255 - c) + 127) / 255; };
        uint32_t v = mix(red, (under >> 16) & 0xFF) << 16 | mix(green, (under >> 8) & 0xFF) << 8 |
                     mix(blue, under & 0xFF);
        std::memcpy(row + 4 * size_t(k), &v, 4);
    };
    int k = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), k255 = _mm_set1_epi16(255), k127 = _mm_set1_epi16(127),
                  k1 = _mm_set1_epi16(1);
    const __m128i over =
        _mm_set_epi16(0, short(red), short(green), short(blue), 0, short(red), short(green),
                      short(blue)); // two pixels' channels, lowest first: b g r pad b g r pad
    const __m128i colourLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    // (over * c + under * (255 - c) + 127) / 255 in each lane, exactly: no sum exceeds 65025 + 127
    auto blendTwo = [&](__m128i under, __m128i c) {
        __m128i t = _mm_add_epi16(_mm_mullo_epi16(over, c), _mm_mullo_epi16(under, _mm_sub_epi16(k255, c)));
        t = _mm_add_epi16(t, k127);
        t = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, k1), _mm_srli_epi16(t, 8)), 8);
        return _mm_and_si128(t, _mm_or_si128(colourLanes, _mm_cmpeq_epi16(c, zero))); // pad kept where bare
    };
    auto blendFour = [&](int at) {
        uint32_t four;
        std::memcpy(&four, coverage + at, 4);
        if (four == 0) return;
        __m128i c = _mm_cvtsi32_si128(int(four));
        c = _mm_unpacklo_epi8(c, c);
        c = _mm_unpacklo_epi16(c, c); // each pixel's coverage in its four bytes
        __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 4 * size_t(at)));
        __m128i low = blendTwo(_mm_unpacklo_epi8(pixels, zero), _mm_unpacklo_epi8(c, zero));
        __m128i high = blendTwo(_mm_unpackhi_epi8(pixels, zero), _mm_unpackhi_epi8(c, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row + 4 * size_t(at)), _mm_packus_epi16(low, high));
    };
    for (; k + 8 <= n; k += 8) {
        uint64_t eight;
        std::memcpy(&eight, coverage + k, 8);
        if (eight == 0) continue;
        blendFour(k);
        blendFour(k + 4);
    }
#endif
    for (; k < n; k++) blendOne(k);
}

// Coverage that is all or nothing over a row of 32-bit pixels: the text colour (pad byte 0) where it is
// full, as the blend gives it, four pixels a step.
void CoverRow32(const uint8_t *coverage, uint8_t *row, int n, COLORREF textColor) {
    const uint32_t colour =
        uint32_t(GetRValue(textColor)) << 16 | uint32_t(GetGValue(textColor)) << 8 | GetBValue(textColor);
    int k = 0;
#if defined(__SSE2__)
    const __m128i colours = _mm_set1_epi32(int(colour));
    auto coverFour = [&](int at, uint32_t four) {
        __m128i mask = _mm_cvtsi32_si128(int(four));
        mask = _mm_unpacklo_epi8(mask, mask);
        mask = _mm_unpacklo_epi16(mask, mask); // each pixel's coverage (0 or 255) in its four bytes
        __m128i *to = reinterpret_cast<__m128i *>(row + 4 * size_t(at));
        _mm_storeu_si128(
            to, _mm_or_si128(_mm_and_si128(mask, colours), _mm_andnot_si128(mask, _mm_loadu_si128(to))));
    };
    for (; k + 8 <= n; k += 8) { // bare stretches of a line skipped eight pixels at a time
        uint64_t eight;
        std::memcpy(&eight, coverage + k, 8);
        if (eight == 0) continue;
        if (uint32_t(eight)) coverFour(k, uint32_t(eight));
        if (eight >> 32) coverFour(k + 4, uint32_t(eight >> 32));
    }
    for (; k + 4 <= n; k += 4) {
        uint32_t four;
        std::memcpy(&four, coverage + k, 4);
        if (four) coverFour(k, four);
    }
#endif
    for (; k < n; k++)
        if (coverage[k]) std::memcpy(row + 4 * size_t(k), &colour, 4);
}

// Coverage over a row of 8-bit pixels: the value where the coverage is half or more, sixteen pixels a step.
void CoverRow8(const uint8_t *coverage, uint8_t *row, int n, uint8_t value) {
    int k = 0;
#if defined(__SSE2__)
    const __m128i values = _mm_set1_epi8(char(value)), zero = _mm_setzero_si128();
    for (; k + 16 <= n; k += 16) {
        // 128 and more are the bytes negative as signed
        __m128i in = _mm_cmplt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(coverage + k)), zero);
        if (_mm_movemask_epi8(in) == 0) continue;
        __m128i *at = reinterpret_cast<__m128i *>(row + k);
        _mm_storeu_si128(at,
                         _mm_or_si128(_mm_and_si128(in, values), _mm_andnot_si128(in, _mm_loadu_si128(at))));
    }
#endif
    for (; k < n; k++)
        if (coverage[k] >= 128) row[k] = value;
}

// Coverage that is all or nothing over a row of 16- or 24-bit pixels: the value where it is full, eight
// pixels' coverage looked at a time.
template <int bytes> void CoverRowNarrow(const uint8_t *coverage, uint8_t *row, int n, uint32_t value) {
    uint8_t pixel[4];
    for (int i = 0; i < 4; i++) pixel[i] = uint8_t(value >> (8 * i));
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        uint64_t eight;
        std::memcpy(&eight, coverage + k, 8);
        if (eight == 0) continue;
        for (int q = 0; q < 8; q++)
            if (coverage[k + q]) std::memcpy(row + bytes * size_t(k + q), pixel, bytes);
    }
    for (; k < n; k++)
        if (coverage[k]) std::memcpy(row + bytes * size_t(k), pixel, bytes);
}

// Glyph coverage over a row of 16- or 24-bit pixels, as the pixel-by-pixel path blends it: each channel of
// the pixel under it widened to 8 bits, mixed with the text colour by the coverage, rounded to nearest and
// stored at the surface's depth again; full coverage gives the text's own value.
template <int bytes>
void BlendRowNarrow(const uint8_t *coverage, uint8_t *row, int n, uint32_t textValue, COLORREF textColor) {
    const uint32_t red = GetRValue(textColor), green = GetGValue(textColor), blue = GetBValue(textColor);
    auto mix = [](uint32_t over, uint32_t back, uint32_t c) {
        return (over * c + back * (255 - c) + 127) / 255;
    };
    for (int k = 0; k < n; k++) {
        const uint32_t c = coverage[k];
        if (c == 0) continue;
        uint8_t *p = row + bytes * size_t(k);
        uint32_t v = textValue;
        if (c != 255) {
            if constexpr (bytes == 2) {
                const uint32_t under = uint32_t(p[0] | p[1] << 8);
                const uint32_t r = (under >> 10) & 31, g = (under >> 5) & 31, b = under & 31;
                v = (mix(red, r << 3 | r >> 2, c) >> 3) << 10 | (mix(green, g << 3 | g >> 2, c) >> 3) << 5 |
                    mix(blue, b << 3 | b >> 2, c) >> 3;
            } else {
                v = mix(red, p[2], c) << 16 | mix(green, p[1], c) << 8 | mix(blue, p[0], c);
            }
        }
        p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
        if constexpr (bytes == 2) p[1] &= 0x7F;
        if constexpr (bytes == 3) p[2] = uint8_t(v >> 16);
    }
}

} // namespace

// Text whose cell starts at device (x, y): the opaque box (device coordinates) first when asked, then the
// glyphs in the text colour, kept within 'clip' (device coordinates) when one is given. 'advance' is the
// run's width as MeasureText gives it, when the caller has it, or -1.
void DrawTextRun(Dc *dc, const Target &t, int x, int y, const char *text, int length, const RECT *clip,
                 bool opaqueBox, const RECT *box, int advance) {
    const Surface &s = t.surface;
    t.told = true; // the box and the glyphs tell what they write
    // the target's clip cut to the one given, in storage kept from call to call; a rectangle cut by a
    // rectangle is their common rectangle
    static RegionData clipped, given;
    RECT have;
    if (clip && g_drawingShortcuts && RegionIsOneRect(t.clip, &have)) {
        // the rectangle as a region of it has it: within the coordinate range, its corners in order
        int l = ClampCoord(clip->left), tp = ClampCoord(clip->top), r = ClampCoord(clip->right),
            b = ClampCoord(clip->bottom);
        if (l > r) std::swap(l, r);
        if (tp > b) std::swap(tp, b);
        l = std::max<int>(l, have.left), tp = std::max<int>(tp, have.top);
        r = std::min<int>(r, have.right), b = std::min<int>(b, have.bottom);
        if (l < r && tp < b)
            SetRectRegion(clipped, l, tp, r, b);
        else
            clipped.Clear();
    } else if (clip) {
        SetRectRegion(given, clip->left, clip->top, clip->right, clip->bottom);
        CombineRegionsInto(clipped, t.clip, given, RGN_AND);
    }
    const RegionData &area = clip ? clipped : t.clip;
    if (opaqueBox && box) {
        Target limited{s, area};
        Paint back = PaintOfColor(ResolveColor(dc, s, dc->s.background), R2_COPYPEN);
        PaintRegion(limited, RectRegion(box->left, box->top, box->right, box->bottom), back);
        if (!area.Empty()) {
            RECT within = RegionBox(area);
            t.Drew(std::max(box->left, within.left), std::max(box->top, within.top),
                   std::min(box->right, within.right), std::min(box->bottom, within.bottom));
        }
    }
    if (!HaveQt() || length <= 0) return;
    bool smooth = !s.Indexed();
    const TextRun &run = RasterisedRun(FontsOf(dc), smooth, text, length, advance);
    if (!run.coverage) return;
    const int width = run.width, height = run.height;
    x += run.left, y += run.top; // the ink's box
    uint32_t textValue = ResolveColor(dc, s, dc->s.text);
    COLORREF textColor = ValueToRgb(s, textValue);
    auto mix = [](int over, int back, int coverage) {
        return (over * coverage + back * (255 - coverage) + 127) / 255;
    };
    // pixels [a, e) of row dy, inside the area and the surface
    auto writeSpan = [&](int dy, int a, int e) {
        const uint8_t *line = run.coverage.get() + size_t(dy - y) * size_t(width);
        t.Drew(a, dy, e, dy + 1);
        if (s.bpp == 32) {
            if (run.allOrNothing && g_drawingShortcuts)
                CoverRow32(line + (a - x), s.Row(dy) + 4 * size_t(a), e - a, textColor);
            else
                BlendRow32(line + (a - x), s.Row(dy) + 4 * size_t(a), e - a, textColor);
            return;
        }
        if (s.bpp == 8 && g_drawingShortcuts) { // indexed: a pixel is in at half coverage or more
            CoverRow8(line + (a - x), s.Row(dy) + a, e - a, uint8_t(textValue));
            return;
        }
        if ((s.bpp == 16 || s.bpp == 24) && g_drawingShortcuts) {
            uint8_t *at = s.Row(dy) + size_t(s.bpp / 8) * size_t(a);
            if (run.allOrNothing && s.bpp == 16)
                CoverRowNarrow<2>(line + (a - x), at, e - a, textValue & 0x7FFF);
            else if (run.allOrNothing)
                CoverRowNarrow<3>(line + (a - x), at, e - a, textValue & 0xFFFFFF);
            else if (s.bpp == 16)
                BlendRowNarrow<2>(line + (a - x), at, e - a, textValue & 0x7FFF, textColor);
            else
                BlendRowNarrow<3>(line + (a - x), at, e - a, textValue & 0xFFFFFF, textColor);
            return;
        }
        for (int dx = a; dx < e; dx++) {
            int coverage = line[dx - x];
            if (coverage == 0) continue;
            if (!smooth) {
                if (coverage >= 128) WritePixel(s, dx, dy, textValue);
                continue;
            }
            if (coverage == 255) {
                WritePixel(s, dx, dy, textValue);
                continue;
            }
            COLORREF under = ValueToRgb(s, ReadPixel(s, dx, dy));
            COLORREF c = RGB(mix(GetRValue(textColor), GetRValue(under), coverage),
                             mix(GetGValue(textColor), GetGValue(under), coverage),
                             mix(GetBValue(textColor), GetBValue(under), coverage));
            WritePixel(s, dx, dy, RgbToValue(s, c));
        }
    };
    RECT inside;
    if (g_drawingShortcuts &&
        RegionIsOneRect(area, &inside)) { // the ink's rows and columns inside it worked out once
        const int a = std::max<int>(x, inside.left), e = std::min<int>(x + width, inside.right);
        const int top = std::max({y, int(inside.top), 0}),
                  bottom = std::min({y + height, int(inside.bottom), s.height});
        if (a < e)
            for (int dy = top; dy < bottom; dy++) writeSpan(dy, a, e);
        return;
    }
    for (int row = 0; row < height; row++) {
        int dy = y + row;
        if (dy < 0 || dy >= s.height) continue;
        ForEachVisible(area, dy, x, x + width, [&](int a, int e) { writeSpan(dy, a, e); });
    }
}

} // namespace gfx

using namespace gfx;

HFONT CreateFontIndirect(const LOGFONT *log) {
    if (!log) return nullptr;
    auto f = std::make_unique<FontObject>();
    f->kind = OBJ_FONT;
    f->log = *log;
    f->log.lfFaceName[LF_FACESIZE - 1] = 0;
    return static_cast<HFONT>(Register(std::move(f)));
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                 DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                 DWORD quality, DWORD pitchAndFamily, const char *face) {
    LOGFONT log{};
    log.lfHeight = height, log.lfWidth = width, log.lfEscapement = escapement,
    log.lfOrientation = orientation;
    log.lfWeight = weight, log.lfItalic = BYTE(italic != 0), log.lfUnderline = BYTE(underline != 0);
    log.lfStrikeOut = BYTE(strikeOut != 0), log.lfCharSet = BYTE(charSet),
    log.lfOutPrecision = BYTE(outPrecision);
    log.lfClipPrecision = BYTE(clipPrecision), log.lfQuality = BYTE(quality);
    log.lfPitchAndFamily = BYTE(pitchAndFamily);
    if (face) std::strncpy(log.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirect(&log);
}

BOOL GetTextExtentPoint32(HDC handle, const char *text, int length, SIZE *size) {
    Dc *dc = FindDc(handle);
    if (!dc || !size || (!text && length > 0) || length < 0) return FALSE;
    *size = MeasureText(dc, text ? text : "", length);
    return TRUE;
}

BOOL GetTextMetrics(HDC handle, TEXTMETRIC *metrics) {
    Dc *dc = FindDc(handle);
    if (!dc || !metrics) return FALSE;
    FontMetrics(dc, metrics);
    return TRUE;
}

int GetTextFace(HDC handle, int size, char *face) {
    Dc *dc = FindDc(handle);
    FontObject *f = dc ? FindFont(dc->s.font) : nullptr;
    if (!f) return 0;
    int n = int(strnlen(f->log.lfFaceName, LF_FACESIZE));
    if (!face) return n + 1;
    if (size <= 0) return 0;
    n = std::min(n, size - 1);
    std::memcpy(face, f->log.lfFaceName, size_t(n));
    face[n] = 0;
    return n;
}

BOOL GetCharWidth32(HDC handle, UINT first, UINT last, int *widths) {
    Dc *dc = FindDc(handle);
    if (!dc || !widths || last < first || last > 255) return FALSE;
    for (UINT c = first; c <= last; c++) {
        char ch = char(c);
        widths[c - first] = MeasureText(dc, &ch, 1).cx;
    }
    return TRUE;
}

BOOL ExtTextOut(HDC handle, int x, int y, UINT options, const RECT *rect, const char *text, UINT length,
                const int *advances) {
    Dc *dc = FindDc(handle);
    Target t;
    if (!dc || (!text && length > 0) || length > 0x7FFFFFFF) return FALSE;
    if (!TargetOf(dc, &t)) return TRUE;
    t.told = true; // it writes only through DrawTextRun, which tells what it writes
    bool updatePosition = dc->s.align & TA_UPDATECP;
    if (updatePosition) x = dc->s.position.x, y = dc->s.position.y;
    // onto a direct surface a run new to the caches is shaped once, for its glyphs and its extent
    const bool shaped = !advances && length > 0 && HaveQt() && !t.surface.Indexed();
    if (shaped) RasterisedRun(FontsOf(dc), true, text, int(length), -1);
    const UINT horizontal = dc->s.align & TA_CENTER, vertical = dc->s.align & TA_BASELINE;
    const bool opaque = dc->s.backgroundMode == OPAQUE;
    // The extent places the text across, moves the position and bounds the opaque cell; a run just shaped
    // needs it for nothing else. The metrics place it down and give the cell its height.
    SIZE extent{0, 0};
    if (advances) {
        for (UINT i = 0; i < length; i++) extent.cx += advances[i];
    } else if (!g_drawingShortcuts || !shaped || horizontal != TA_LEFT || updatePosition || opaque) {
        extent = MeasureText(dc, text ? text : "", int(length));
    } else {
        extent.cx = -1; // not measured: the run was just shaped
    }
    TEXTMETRIC tm{};
    if (!g_drawingShortcuts || vertical != TA_TOP || opaque) FontMetrics(dc, &tm);
    int left = horizontal == TA_CENTER ? x - extent.cx / 2 : horizontal == TA_RIGHT ? x - extent.cx : x;
    int top = vertical == TA_BASELINE ? y - tm.tmAscent : vertical == TA_BOTTOM ? y - tm.tmHeight : y;
    if (updatePosition) dc->s.position.x = horizontal == TA_RIGHT ? x - extent.cx : left + extent.cx;
    POINT p = ToDevice(dc, left, top);
    RECT cell{p.x, p.y, p.x + extent.cx, p.y + tm.tmHeight}, given{};
    if (rect) {
        POINT a = ToDevice(dc, rect->left, rect->top), b = ToDevice(dc, rect->right, rect->bottom);
        given = RECT{a.x, a.y, b.x, b.y};
    }
    const RECT *clip = rect && (options & ETO_CLIPPED) ? &given : nullptr;
    if (rect && (options & ETO_OPAQUE)) {
        DrawTextRun(dc, t, p.x, p.y, "", 0, nullptr, true, &given);
        if (dc->s.backgroundMode == OPAQUE) DrawTextRun(dc, t, p.x, p.y, "", 0, clip, true, &cell);
    } else if (dc->s.backgroundMode == OPAQUE) {
        DrawTextRun(dc, t, p.x, p.y, "", 0, clip, true, &cell);
    }
    if (!advances) {
        DrawTextRun(dc, t, p.x, p.y, text, int(length), clip, false, nullptr, extent.cx); // -1: not measured
    } else {
        int at = p.x;
        for (UINT i = 0; i < length; i++) {
            DrawTextRun(dc, t, at, p.y, text + i, 1, clip, false, nullptr);
            at += advances[i];
        }
    }
    return TRUE;
}

BOOL TextOut(HDC dc, int x, int y, const char *text, int length) {
    if (length < 0) return FALSE;
    return ExtTextOut(dc, x, y, 0, nullptr, text, UINT(length), nullptr);
}

int DrawText(HDC handle, const char *text, int length, RECT *rect, UINT format) {
    Dc *dc = FindDc(handle);
    if (!dc || !rect || !text) return 0;
    if (length < 0) length = int(std::strlen(text));
    std::string source(text, size_t(length));
    if (!(format & DT_NOPREFIX)) { // '&' marks a mnemonic; "&&" is an ampersand
        std::string plain;
        for (size_t i = 0; i < source.size(); i++) {
            if (source[i] == '&' && i + 1 < source.size())
                i++;
            else if (source[i] == '&')
                continue;
            plain += source[i];
        }
        source = plain;
    }
    TEXTMETRIC tm;
    FontMetrics(dc, &tm);
    int lineHeight = tm.tmHeight, width = rect->right - rect->left;
    // lines: at explicit breaks unless single line, and at blanks to fit the width with DT_WORDBREAK
    std::vector<std::string> lines;
    auto widthOf = [&](const std::string &s) { return MeasureText(dc, s.data(), int(s.size())).cx; };
    std::vector<std::string> paragraphs;
    if (format & DT_SINGLELINE) {
        std::string one;
        for (char c : source) one += (c == '\r' || c == '\n') ? ' ' : c;
        paragraphs.push_back(one);
    } else {
        std::string current;
        for (size_t i = 0; i < source.size(); i++) {
            if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n') continue;
            if (source[i] == '\n' || source[i] == '\r')
                paragraphs.push_back(current), current.clear();
            else
                current += source[i];
        }
        paragraphs.push_back(current);
    }
    for (const std::string &paragraph : paragraphs) {
        if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) {
            lines.push_back(paragraph);
            continue;
        }
        std::string line;
        size_t i = 0;
        while (i <= paragraph.size()) {
            size_t end = paragraph.find(' ', i);
            if (end == std::string::npos) end = paragraph.size();
            std::string word = paragraph.substr(i, end - i);
            std::string tried = line.empty() ? word : line + " " + word;
            if (!line.empty() && widthOf(tried) > width)
                lines.push_back(line), line = word;
            else
                line = tried;
            i = end + 1;
        }
        lines.push_back(line);
    }
    int total = lineHeight * int(lines.size());
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const std::string &l : lines) widest = std::max(widest, widthOf(l));
        rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        return total;
    }
    int top = rect->top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            top = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            top = rect->bottom - lineHeight;
    }
    UINT savedAlign = dc->s.align;
    dc->s.align = TA_TOP | TA_LEFT;
    for (const std::string &l : lines) {
        int w = widthOf(l);
        int left = (format & DT_CENTER)  ? rect->left + (width - w) / 2
                   : (format & DT_RIGHT) ? rect->right - w
                                         : rect->left;
        ExtTextOut(handle, left, top, (format & DT_NOCLIP) ? 0 : ETO_CLIPPED, rect, l.data(), UINT(l.size()),
                   nullptr);
        top += lineHeight;
    }
    dc->s.align = savedAlign;
    return total;
}
