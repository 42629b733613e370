// The clipboard on QClipboard (a store of our own when there is no application object).
#include "platform/clipboard/clipboard.h"

#include "platform/text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr UINT kFirstRegistered = 0xC000;
std::vector<std::string> g_names; // index + kFirstRegistered
HWND g_opener = nullptr, g_owner = nullptr;
bool g_open = false, g_written = false;
std::unique_ptr<QMimeData> g_pending;
std::map<UINT, std::string> g_local; // without an application object

const char *kRtfName = "Rich Text Format";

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

} // namespace

UINT RegisterClipboardFormat(const char *name) {
    if (!name || !*name) return 0;
    for (size_t i = 0; i < g_names.size(); ++i)
        if (EqualIgnoringCase(g_names[i], name)) return UINT(kFirstRegistered + i);
    if (g_names.size() >= 0x3FFF) return 0;
    g_names.push_back(name);
    return UINT(kFirstRegistered + g_names.size() - 1);
}

int GetClipboardFormatName(UINT format, char *buffer, int size) {
    if (!buffer || size <= 0 || format < kFirstRegistered || format - kFirstRegistered >= g_names.size())
        return 0;
    const std::string &name = g_names[format - kFirstRegistered];
    int n = std::min(int(name.size()), size - 1);
    std::memcpy(buffer, name.data(), size_t(n));
    buffer[n] = 0;
    return n;
}

BOOL OpenClipboard(HWND owner) {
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
        if (QClipboard *c = Desktop()) c->setMimeData(g_pending.release());
        g_pending.reset();
    }
    g_written = false;
    return TRUE;
}

BOOL EmptyClipboard() {
    if (!g_open) return FALSE;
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
    if (format == CF_TEXT) bytes = std::string(bytes.c_str()) + '\0';
    g_local[format] = bytes;
    if (!g_pending) g_pending = std::make_unique<QMimeData>();
    g_written = true;
    if (format == CF_TEXT)
        g_pending->setText(QString::fromStdString(AnsiToUtf8(bytes.c_str())));
    else
        g_pending->setData(mime, QByteArray(bytes.data(), qsizetype(bytes.size())));
    return true;
}

bool GetClipboardBytes(UINT format, std::string *out) {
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
    if (!data->hasFormat(mime)) return false;
    QByteArray bytes = data->data(mime);
    if (out) out->assign(bytes.constData(), size_t(bytes.size()));
    return true;
}

BOOL IsClipboardFormatAvailable(UINT format) { return GetClipboardBytes(format, nullptr) ? TRUE : FALSE; }
