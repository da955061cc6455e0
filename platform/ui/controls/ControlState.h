#pragma once
// What the standard controls share: the state each control keeps besides its window text, the
// messages every control answers alike, and the notifications they send their parent. Each
// control's window procedure is in a file of its own; InitCommonControls registers them.
#include <cstddef>
#include <string>
#include <vector>

#include "ui/Controls.h"
#include "ui/Gdi.h"

namespace vx::ui::controls {

struct ListItem {
    std::wstring text;
    LPARAM data = 0;
};

// What each control keeps besides its window text.
struct ControlState {
    HFONT font = nullptr;
    bool pressed = false;
    WPARAM check = BST_UNCHECKED;
    BitmapPtr image;
    // edit
    std::size_t caret = 0, anchor = 0, limit = 30000;
    // lists
    std::vector<ListItem> items;
    int current = -1;
    int top = 0;
    // slider, up-down and scroll bars
    int min = 0, max = 100, pos = 0, line = 1, page = 20;
    HWND buddy = nullptr;
    // scroll bars: the thumb is being dragged, grabbed this far from its start
    bool tracking = false;
    int grab = 0;
};

// The most characters of an item a list or combo box lays out to draw it: wider than any control
// (a character takes a pixel at least), so that an item of megabytes costs no more to draw.
constexpr std::size_t kShownCharacters = 4096;
inline std::wstring ShownText(const std::wstring& text)
{
    return text.substr(0, kShownCharacters);
}

// The state of a control, made on first use and forgotten when the control goes.
ControlState& State(HWND hwnd);
// A copy taken under the lock (what a paint reads).
ControlState StateCopy(HWND hwnd);
DWORD Style(HWND hwnd);
// WM_COMMAND to the parent with the control's id and `code`.
void NotifyParent(HWND hwnd, UINT code);
void Redraw(HWND hwnd);
Rect Client(HWND hwnd);
// Messages every control answers the same way; true when handled.
bool CommonMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
// WM_HSCROLL or WM_VSCROLL to the parent.
void SendScroll(HWND hwnd, bool vertical, WPARAM code);
// A scroll-bar control's track position while its thumb is dragged (SIF_TRACKPOS).
void SetTrackPosition(HWND hwnd, int position);

// The combo box and the list box: the user makes `index` the current item (the parent hears of a
// change); the height of a row; what both handle alike (their messages, focus, the arrow keys).
void SelectByUser(HWND hwnd, int index, bool combo);
int ItemHeight(HWND hwnd);
bool ListCommon(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool combo, LRESULT& result);

// The window procedures of the control classes.
LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ComboProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ListBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ScrollBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SliderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT UpDownProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT TooltipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace vx::ui::controls
