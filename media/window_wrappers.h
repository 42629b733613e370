// The small tools under the media classes: a window wrapper with two derived window owners (the movie window
// of class QTWndClass with its own window procedure, and the MCI window of MCI movies), a list of pointers
// whose nodes come from pooled blocks, and the rectangle helpers that move between host and Mac rectangles
// and place a rectangle in a window.
#pragma once

#include "platform/graphics/graphics.h"
#include "platform/window/window.h"

#include <cstdint>

class QTMediaObject;
class MediaObject;

// ---- window wrappers: every call does nothing, or answers 0 or an empty result, without a window.
class WindowWrapper {
public:
    WindowWrapper() = default;
    explicit WindowWrapper(HWND window); // around a window it neither creates nor destroys
    virtual ~WindowWrapper();
    virtual void Resize(int width, int height);

    void DestroyWindowNow();
    void Show(int command);
    void Move(int x, int y, int width, int height, bool repaint);
    void SetPosition(HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
    void BringToTop();
    intptr_t GetLong(int index) const;
    void SetUserData(intptr_t value);
    HWND Port() const; // the window's drawing port: the window itself
    void InvalidateAll();
    void Invalidate(const RECT *rect, bool erase);
    void Update();
    RECT ClientRect() const;
    HDC GetDC();
    void ReleaseDC(HDC dc);
    HWND Parent() const;
    bool SameWindow(const WindowWrapper &other) const;
    void ScreenToClientPoint(POINT *point) const;
    void Fill(HDC dc, const RECT &rect, HBRUSH brush);

    HWND window = nullptr;
    RECT rect{}; // in parent coordinates
protected:
    bool ownsWindow_ = false;
};

constexpr const char *kQTWindowClass = "QTWndClass";
bool RegisterQTWindowClass(HINSTANCE instance);
LRESULT QTMovieWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int GetMovieWindowCount(); // child ids given so far (the first movie window is 1)

class QTMovieWindow : public WindowWrapper {
public:
    QTMovieWindow(WindowWrapper *parent, QTMediaObject *object, HINSTANCE instance);
    ~QTMovieWindow() override;
    void Resize(int width, int height) override;
    void SetRectangle(const RECT &rect, bool repaint);
};

class MCIChildWindow : public WindowWrapper {
public:
    MCIChildWindow(WindowWrapper *parent, MediaObject *object, HINSTANCE instance); // CreateMCIChildWindow
    ~MCIChildWindow() override;                                                     // DestroyMCIChildWindow
    void Resize(int width, int height) override;
};

// ---- the pooled pointer list: owns its nodes and blocks, never the data.
struct PtrNode {
    PtrNode *next;
    PtrNode *previous;
    void *data;
};

class PtrList {
public:
    explicit PtrList(uint32_t blockSize = 10) { Init(blockSize); }
    ~PtrList() { RemoveAll(); }
    PtrList(const PtrList &) = delete;
    PtrList &operator=(const PtrList &) = delete;
    void Init(uint32_t blockSize);
    PtrNode *AddTail(void *data); // null when memory fails
    void Remove(PtrNode *node);   // the last one gone frees every block
    void RemoveAll();
    PtrNode *Head() const { return head_; }
    uint32_t Count() const { return count_; }
    uint32_t BlockCount() const;

private:
    PtrNode *TakeFreeNode();
    PtrNode *head_ = nullptr, *tail_ = nullptr;
    uint32_t count_ = 0;
    PtrNode *free_ = nullptr;
    void *blocks_ = nullptr; // each block: one link word, then blockSize_ nodes
    uint32_t blockSize_ = 10;
};

// ---- rectangles (left, top, right, bottom in 32 bits unless said)
struct MacRect {
    int16_t top, left, bottom, right;
};
struct MacPoint {
    int16_t v, h;
};
bool IsRectAllZero(const RECT &rect);
MacRect RectToMacRect(const RECT &rect);
MacRect RectToMacRectAtOrigin(const RECT &rect);
MacPoint PointToMacPoint(POINT point);
uint32_t PackPoint(POINT point); // x in the low 16 bits, y in the high 16
void InflateMediaRect(RECT *rect, int dx, int dy);
void OffsetMediaRect(RECT *rect, int dx, int dy);
void CentreRectInWindow(RECT *rect, HWND window);
void FitRectInWindow(RECT *rect, HWND window, int mode);
void MoveRectToWindowBottom(RECT *rect, HWND window);
