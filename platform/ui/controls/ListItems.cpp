// What the combo box and the list box share: their items and current item, the messages that
// change them, and the keys that move the current item.
#include <algorithm>

#include "ui/Input.h"
#include "ui/Paint.h"
#include "ui/Window.h"
#include "ui/controls/ControlState.h"

namespace vx::ui::controls {

namespace {

LRESULT ListMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool combo, bool& handled)
{
    handled = true;
    ControlState& s = State(hwnd);
    const LRESULT err = combo ? CB_ERR : LB_ERR;
    // WPARAM is unsigned, so a negative index wraps to a huge value and fails this check.
    auto valid = [&](WPARAM i) { return i < s.items.size(); };
    auto is = [&](UINT cb, UINT lb) { return message == (combo ? cb : lb); };
    if (is(CB_ADDSTRING, LB_ADDSTRING)) {
        s.items.push_back(
            { reinterpret_cast<const wchar_t*>(lParam) ? reinterpret_cast<const wchar_t*>(lParam) : L"", 0 });
        Redraw(hwnd);
        return static_cast<LRESULT>(s.items.size() - 1);
    }
    if (is(CB_INSERTSTRING, LB_INSERTSTRING)) {
        const auto at = static_cast<std::intptr_t>(wParam);
        if (at > static_cast<std::intptr_t>(s.items.size()))
            return err;
        // A negative position appends; a position past the end returns the error value.
        const std::size_t index = at < 0 ? s.items.size() : static_cast<std::size_t>(at);
        s.items.insert(s.items.begin() + static_cast<long>(index), { reinterpret_cast<const wchar_t*>(lParam), 0 });
        // An insert at or before the current item moves the current index down one so that it
        // stays on the same item.
        if (s.current >= static_cast<int>(index))
            ++s.current;
        Redraw(hwnd);
        return static_cast<LRESULT>(index);
    }
    if (is(CB_DELETESTRING, LB_DELETESTRING)) {
        if (!valid(wParam))
            return err;
        s.items.erase(s.items.begin() + static_cast<long>(wParam));
        // Deleting the current item leaves no current item; deleting one before it shifts it up.
        // The count that remains is returned.
        if (s.current == static_cast<int>(wParam))
            s.current = -1;
        else if (s.current > static_cast<int>(wParam))
            --s.current;
        Redraw(hwnd);
        return static_cast<LRESULT>(s.items.size());
    }
    if (is(CB_RESETCONTENT, LB_RESETCONTENT)) {
        s.items.clear();
        s.current = -1;
        s.top = 0;
        Redraw(hwnd);
        return 0;
    }
    if (is(CB_GETCOUNT, LB_GETCOUNT))
        return static_cast<LRESULT>(s.items.size());
    if (is(CB_GETCURSEL, LB_GETCURSEL))
        return s.current < 0 ? err : s.current;
    if (is(CB_SETCURSEL, LB_SETCURSEL)) {
        const auto index = static_cast<std::intptr_t>(wParam);
        // An out-of-range index, -1 among them, clears the current item and returns the error
        // value.
        s.current = valid(wParam) ? static_cast<int>(index) : -1;
        Redraw(hwnd);
        return valid(wParam) ? s.current : err;
    }
    if (is(CB_GETLBTEXT, LB_GETTEXT)) {
        if (!valid(wParam))
            return err;
        const std::wstring& text = s.items[wParam].text;
        if (lParam)
            std::copy(text.c_str(), text.c_str() + text.size() + 1, reinterpret_cast<wchar_t*>(lParam));
        return static_cast<LRESULT>(text.size());
    }
    if (is(CB_GETLBTEXTLEN, LB_GETTEXTLEN))
        return valid(wParam) ? static_cast<LRESULT>(s.items[wParam].text.size()) : err;
    if (is(CB_GETITEMDATA, LB_GETITEMDATA))
        return valid(wParam) ? s.items[wParam].data : err;
    if (is(CB_SETITEMDATA, LB_SETITEMDATA)) {
        if (!valid(wParam))
            return err;
        s.items[wParam].data = lParam;
        return 0;
    }
    if (combo && message == CB_FINDSTRINGEXACT) {
        const std::wstring wanted = reinterpret_cast<const wchar_t*>(lParam);
        const auto start = static_cast<std::intptr_t>(wParam);
        for (std::size_t k = 0; k < s.items.size(); ++k) {
            // The search starts just after `start` and wraps: with 3 items and a start of 1, items
            // 2, 0 and 1 are checked; a start of -1 begins at item 0. With no items the loop never
            // runs.
            const std::size_t i = (static_cast<std::size_t>(start + 1) + k) % s.items.size();
            if (s.items[i].text == wanted)
                return static_cast<LRESULT>(i);
        }
        return err;
    }
    handled = false;
    return 0;
}

} // namespace

void SelectByUser(HWND hwnd, int index, bool combo)
{
    ControlState& s = State(hwnd);
    // An out-of-range index or the item that is already current changes nothing and sends no
    // notification.
    if (index < 0 || index >= static_cast<int>(s.items.size()) || index == s.current)
        return;
    s.current = index;
    Redraw(hwnd);
    NotifyParent(hwnd, combo ? CBN_SELCHANGE : LBN_SELCHANGE);
}

int ItemHeight(HWND hwnd)
{
    // Measured on a screen DC with the control's font: the text height plus two pixels.
    DC dc(nullptr);
    dc.SelectFont(ControlFont(hwnd));
    return dc.GetTextMetrics().height + 2;
}

// What the combo box and the list box handle alike: the list messages, focus and the arrow keys.
bool ListCommon(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool combo, LRESULT& result)
{
    // Messages are tried in order: those shared by every control, then the item messages, then
    // focus and keys.
    if (CommonMessage(hwnd, message, wParam, lParam, result))
        return true;
    bool handled = false;
    result = ListMessage(hwnd, message, wParam, lParam, combo, handled);
    if (handled)
        return true;
    result = 0;
    switch (message) {
    case WM_GETDLGCODE:
        result = DLGC_WANTARROWS;
        return true;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        Redraw(hwnd);
        return true;
    case WM_KEYDOWN:
        if (wParam == VK_UP || wParam == VK_DOWN)
            SelectByUser(hwnd, std::max(0, State(hwnd).current + (wParam == VK_UP ? -1 : 1)), combo);
        return true;
    default:
        return false;
    }
}

} // namespace vx::ui::controls
