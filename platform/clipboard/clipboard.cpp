// The clipboard on QClipboard (a store of our own when there is no application object). Pictures: a packed
// DIB put on the clipboard is kept as it is for this program and offered to the desktop as an image; an image
// from elsewhere reads as a 24-bit packed DIB. Every DIB is checked against its bytes before it is read.
#include "platform/clipboard/clipboard.h"

#include "platform/graphics/graphics.h"
#include "platform/text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

// Translates between numbered clipboard formats and the MIME types Qt uses. A writer opens the
// clipboard, usually empties it, sets one or more formats and closes it; the data gathers in
// g_pending and reaches the desktop only at the close. Reading needs no open clipboard and goes
// straight to the desktop's data, or to g_local when there is no application object. Pictures pass
// through ImageOfDib on the way out and, when they come from another program, through DibOfImage
// on the way in.
constexpr UINT kFirstRegistered = 0xC000;
std::vector<std::string> g_names; // index + kFirstRegistered
HWND g_opener = nullptr, g_owner = nullptr;
// g_written records whether this opening changed anything, so that opening and closing alone
// leaves the desktop's clipboard as it was.
bool g_open = false, g_written = false;
std::unique_ptr<QMimeData> g_pending;
std::map<UINT, std::string> g_local; // without an application object

const char *kRtfName = "Rich Text Format";

// An empty result means the format cannot be carried, and callers refuse it. Private types carry
// the registered name rather than the number, because numbers depend on the order of registration
// in this run.
QString MimeOf(UINT format) {
    if (format == CF_TEXT) return QStringLiteral("text/plain");
    if (format == CF_DIB) return QStringLiteral("application/x-quillion-dib");
    if (format >= kFirstRegistered && format - kFirstRegistered < g_names.size()) {
        const std::string &name = g_names[format - kFirstRegistered];
        if (EqualIgnoringCase(name, kRtfName)) return QStringLiteral("text/rtf");
        return QStringLiteral("application/x-quillion-format;name=") +
               QString::fromStdString(AnsiToUtf8(name));
    }
    return {};
}

QClipboard *Desktop() { return QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr; }

constexpr int32_t kMaxPictureSide = 32767;

// Assembled byte by byte, so the value is little-endian on every host and the pointer needs no
// alignment.
uint32_t Read32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Read16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// The picture of a packed DIB (uncompressed, 1 to 32 bits); a null image when its header or its bytes do not
// hold a whole picture.
QImage ImageOfDib(const std::string &dib) {
    auto *p = reinterpret_cast<const uint8_t *>(dib.data());
    // The length is tested first, because even the header's own size field cannot be read from a
    // shorter string. The fixed offsets below all lie within these 40 bytes.
    if (dib.size() < sizeof(BITMAPINFOHEADER) || Read32(p) < sizeof(BITMAPINFOHEADER)) return {};
    uint32_t headerSize = Read32(p);
    int32_t width = int32_t(Read32(p + 4)), height = int32_t(Read32(p + 8));
    int bits = Read16(p + 14);
    uint32_t compression = Read32(p + 16), used = Read32(p + 32);
    bool topDown = height < 0;
    // A negative height marks rows stored top-down. It is widened before the sign is changed,
    // since -2147483648 has no positive 32-bit counterpart.
    int64_t rows = topDown ? -int64_t(height) : height;
    if (width < 1 || width > kMaxPictureSide || rows < 1 || rows > kMaxPictureSide || compression != BI_RGB)
        return {};
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return {};
    // A count of zero means the full table for the depth: 16 colours at 4 bits, 256 at 8. Deeper
    // pictures are read without a table.
    uint32_t colors = bits <= 8 ? (used ? used : 1u << bits) : 0;
    if (colors > 256 || headerSize > dib.size()) return {};
    uint64_t table = uint64_t(colors) * 4, rowBytes = DibRowBytes(width, bits);
    // The header size was checked above, so the subtraction cannot wrap, and the sum is done in 64
    // bits. An 8-bit picture of 4 x 2 with a full table needs 1024 + 8 bytes after its header.
    if (uint64_t(dib.size()) - headerSize < table + rowBytes * uint64_t(rows)) return {};
    const uint8_t *palette = p + headerSize, *pixels = palette + table;
    QImage image(width, int(rows), QImage::Format_RGB32);
    for (int y = 0; y < int(rows); y++) {
        // Bottom-up pictures store the lowest row first: with 10 rows, image row 0 comes from
        // stored row 9.
        const uint8_t *row = pixels + rowBytes * uint64_t(topDown ? y : rows - 1 - y);
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; x++) {
            uint32_t index = 0;
            switch (bits) {
            case 32:
            case 24: {
                // Steps 3 or 4 bytes a pixel, stored blue, green, red; the fourth byte of a 32-bit
                // pixel is ignored.
                const uint8_t *c = row + x * (bits / 8);
                out[x] = qRgb(c[2], c[1], c[0]);
                continue;
            }
            case 16: {
                uint16_t v = Read16(row + x * 2);
                // Five bits a colour with red highest, stretched to 0..255: 31 gives 255 and 16
                // gives 131.
                out[x] = qRgb(((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31);
                continue;
            }
            case 8: index = row[x]; break;
            // The left pixel of a pair is in the high four bits; at 1 bit, likewise, the leftmost
            // pixel is the top bit.
            case 4: index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 15; break;
            default: index = (row[x / 8] >> (7 - x % 8)) & 1; break;
            }
            // A pixel beyond a short table takes entry 0: with 16 colours, index 200 would
            // otherwise read outside the palette.
            const uint8_t *c = palette + 4 * (index < colors ? index : 0);
            out[x] = qRgb(c[2], c[1], c[0]);
        }
    }
    return image;
}

// An image from the desktop as a 24-bit packed DIB, rows bottom-up.
std::string DibOfImage(const QImage &source) {
    // An empty string tells GetClipboardBytes there is no picture. The side limit also keeps the
    // size in 32 bits: 32767 rows of 98304 bytes are 3,221,127,168.
    if (source.isNull() || source.width() > kMaxPictureSide || source.height() > kMaxPictureSide) return {};
    QImage image = source.convertToFormat(QImage::Format_RGB32);
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = image.width();
    h.biHeight = image.height();
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biCompression = BI_RGB;
    uint32_t rowBytes = DibRowBytes(image.width(), 24);
    h.biSizeImage = rowBytes * uint32_t(image.height());
    // Zero-filled, so the padding at the end of each row has a defined value.
    std::string dib(sizeof h + h.biSizeImage, '\0');
    std::memcpy(dib.data(), &h, sizeof h);
    auto *pixels = reinterpret_cast<uint8_t *>(dib.data()) + sizeof h;
    for (int y = 0; y < image.height(); y++) {
        const auto *in = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        uint8_t *row = pixels + rowBytes * uint32_t(image.height() - 1 - y);
        for (int x = 0; x < image.width(); x++) {
            row[3 * x] = uint8_t(qBlue(in[x]));
            row[3 * x + 1] = uint8_t(qGreen(in[x]));
            row[3 * x + 2] = uint8_t(qRed(in[x]));
        }
    }
    return dib;
}

} // namespace

UINT RegisterClipboardFormat(const char *name) {
    if (!name || !*name) return 0;
    // Names match without regard to case, and the first spelling registered is the one kept.
    for (size_t i = 0; i < g_names.size(); ++i)
        if (EqualIgnoringCase(g_names[i], name)) return UINT(kFirstRegistered + i);
    // With at most 0x3FFF names the highest id is 0xFFFE, so ids stay within 16 bits.
    if (g_names.size() >= 0x3FFF) return 0;
    g_names.push_back(name);
    return UINT(kFirstRegistered + g_names.size() - 1);
}

int GetClipboardFormatName(UINT format, char *buffer, int size) {
    if (!buffer || size <= 0 || format < kFirstRegistered || format - kFirstRegistered >= g_names.size())
        return 0;
    const std::string &name = g_names[format - kFirstRegistered];
    // Room is kept for the NUL, which the result does not count: a buffer of 5 receives "Rich"
    // from "Rich Text Format" and 4 is returned.
    int n = std::min(int(name.size()), size - 1);
    std::memcpy(buffer, name.data(), size_t(n));
    buffer[n] = 0;
    return n;
}

BOOL OpenClipboard(HWND owner) {
    // A second open is refused even for the window that already has it open.
    if (g_open) return FALSE;
    g_open = true;
    g_opener = owner;
    g_written = false;
    return TRUE;
}

BOOL CloseClipboard() {
    if (!g_open) return FALSE;
    g_open = false;
    if (g_written) {
        // QClipboard takes ownership of the data, hence the release. Without an application object
        // the reset below discards it, and g_local keeps the bytes.
        if (QClipboard *c = Desktop()) c->setMimeData(g_pending.release());
        g_pending.reset();
    }
    g_written = false;
    return TRUE;
}

BOOL EmptyClipboard() {
    if (!g_open) return FALSE;
    // The desktop's contents stay until the close; closing with nothing set after this hands over
    // an empty set and so clears them.
    g_pending = std::make_unique<QMimeData>();
    g_local.clear();
    g_written = true;
    g_owner = g_opener;
    return TRUE;
}

HWND GetClipboardOwner() { return g_owner; }

bool SetClipboardBytes(UINT format, const void *data, size_t size) {
    QString mime = MimeOf(format);
    if (!g_open || mime.isEmpty() || (!data && size)) return false;
    std::string bytes(static_cast<const char *>(data), size);
    // Cut at the first NUL and given exactly one: the bytes "ab", NUL, "cd" are kept as "ab" and a
    // NUL.
    if (format == CF_TEXT) bytes = std::string(bytes.c_str()) + '\0';
    g_local[format] = bytes;
    // Without EmptyClipboard the set starts fresh here, so the close still replaces everything on
    // the desktop, and the owner stays as it was.
    if (!g_pending) g_pending = std::make_unique<QMimeData>();
    g_written = true;
    if (format == CF_TEXT) {
        g_pending->setText(QString::fromStdString(AnsiToUtf8(bytes.c_str())));
        return true;
    }
    if (format == CF_DIB) {
        // The desktop gets the picture; this program reads back the very bytes.
        QImage image = ImageOfDib(bytes);
        if (image.isNull()) return false;
        g_pending->setImageData(image);
    }
    g_pending->setData(mime, QByteArray(bytes.data(), qsizetype(bytes.size())));
    return true;
}

bool GetClipboardBytes(UINT format, std::string *out) {
    if (format == CF_BITMAP) format = CF_DIB; // one picture, offered in both forms
    QString mime = MimeOf(format);
    if (mime.isEmpty()) return false;
    QClipboard *c = Desktop();
    if (!c) {
        auto it = g_local.find(format);
        if (it == g_local.end()) return false;
        if (out) *out = it->second;
        return true;
    }
    const QMimeData *data = c->mimeData();
    if (!data) return false;
    if (format == CF_TEXT) {
        if (!data->hasText()) return false;
        if (out) *out = Utf8ToAnsi(data->text().toStdString()) + '\0';
        return true;
    }
    // This program's own type is tried first, because a round trip through an image would lose the
    // original depth and palette.
    if (format == CF_DIB && !data->hasFormat(mime)) {
        if (!data->hasImage()) return false;
        std::string dib = DibOfImage(qvariant_cast<QImage>(data->imageData()));
        if (dib.empty()) return false;
        if (out) *out = dib;
        return true;
    }
    if (!data->hasFormat(mime)) return false;
    QByteArray bytes = data->data(mime);
    if (out) out->assign(bytes.constData(), size_t(bytes.size()));
    return true;
}

// The null output asks only whether the format can be read; a picture from another program is
// still converted in full to find out.
BOOL IsClipboardFormatAvailable(UINT format) { return GetClipboardBytes(format, nullptr) ? TRUE : FALSE; }
