// The edit class: one line of text with a caret and a selection, typed into, read-only or numbers
// only.
#include <algorithm>
#include <string>

#include "ui/Input.h"
#include "ui/Paint.h"
#include "ui/Window.h"
#include "ui/controls/ControlState.h"

namespace vx::ui::controls {

namespace {

// Example: limit 5, text "abcde" and selection 1 to 3 leave room for 5 - 3 = 2 characters, so
// inserting "xyz" keeps only "xy".
void EditReplaceSelection(HWND hwnd, const std::wstring& insert)
{
    std::wstring text = GetWindowText(hwnd);
    ControlState& s = State(hwnd);
    // Caret and anchor are clamped to the current text, since the text may have been shortened
    // without them being moved.
    std::size_t from = std::min(std::min(s.caret, s.anchor), text.size());
    std::size_t to = std::min(std::max(s.caret, s.anchor), text.size());
    std::wstring piece = insert;
    // When the text outside the selection already fills the limit, the room is 0 and nothing is
    // inserted.
    const std::size_t room = s.limit > text.size() - (to - from) ? s.limit - (text.size() - (to - from)) : 0;
    if (piece.size() > room)
        piece.resize(room);
    // An empty insert over an empty selection changes nothing, so there is no redraw and no
    // EN_CHANGE.
    if (piece.empty() && from == to)
        return;
    text.replace(from, to - from, piece);
    // Goes straight to DefWindowProc so that EditProc's own WM_SETTEXT case, which would move the
    // caret to 0 and notify, is skipped; this function then sets the caret and sends one EN_CHANGE
    // itself.
    DefWindowProc(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // After the change the selection is empty and the caret sits just past the inserted piece.
    s.caret = s.anchor = from + piece.size();
    Redraw(hwnd);
    NotifyParent(hwnd, EN_CHANGE);
}

} // namespace

LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (CommonMessage(hwnd, message, wParam, lParam, result))
        return result;
    const DWORD style = Style(hwnd);
    switch (message) {
    case WM_GETDLGCODE:
        return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_SETTEXT: {
        result = DefWindowProc(hwnd, message, wParam, lParam);
        ControlState& s = State(hwnd);
        // Text set from outside puts the caret and anchor at the start and clears any selection.
        s.caret = s.anchor = 0;
        Redraw(hwnd);
        NotifyParent(hwnd, EN_CHANGE);
        return result;
    }
    case WM_SETFOCUS:
        Redraw(hwnd);
        NotifyParent(hwnd, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        Redraw(hwnd);
        NotifyParent(hwnd, EN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN:
        SetFocus(hwnd);
        return 0;
    case EM_GETSEL: {
        const ControlState& s = State(hwnd);
        const auto from = static_cast<unsigned>(std::min(s.caret, s.anchor)),
                   to = static_cast<unsigned>(std::max(s.caret, s.anchor));
        // The selection start goes in the low word and its end in the high word, whichever of
        // caret and anchor is smaller coming first.
        return static_cast<LRESULT>(MAKELPARAM(from, to));
    }
    case EM_SETSEL: {
        const std::size_t length = GetWindowText(hwnd).size();
        ControlState& s = State(hwnd);
        // wParam is read as signed, so a start of -1 arrives negative.
        const auto start = static_cast<long long>(static_cast<std::intptr_t>(wParam));
        const long long end = lParam;
        // (0, -1) selects everything; -1 as the start removes the selection.
        if (start < 0) {
            s.anchor = s.caret;
        } else {
            // Example: (2, 5) on "abc" sets the anchor to 2 and the caret to 3; an end of -1 puts
            // the caret at the end of the text.
            s.anchor = std::min<std::size_t>(static_cast<std::size_t>(start), length);
            s.caret = end < 0 ? length : std::min<std::size_t>(static_cast<std::size_t>(end), length);
        }
        Redraw(hwnd);
        return 0;
    }
    case EM_LIMITTEXT:
        // A zero wParam sets the limit to that large fixed value instead of zero.
        State(hwnd).limit = wParam ? wParam : 0x7FFFFFFE;
        return 0;
    case EM_SETREADONLY:
        SetWindowLongPtr(
            hwnd, GWL_STYLE, static_cast<LONG_PTR>(wParam ? (style | ES_READONLY) : (style & ~ES_READONLY)));
        Redraw(hwnd);
        return 1;
    case WM_CHAR: {
        if (style & ES_READONLY)
            return 0;
        const auto c = static_cast<wchar_t>(wParam);
        if (c == L'\b') {
            ControlState& s = State(hwnd);
            // With no selection, Backspace first selects the character before the caret; at
            // position 0 the selection stays empty and EditReplaceSelection does nothing.
            if (s.caret == s.anchor && s.caret > 0)
                s.anchor = s.caret - 1;
            EditReplaceSelection(hwnd, L"");
            return 0;
        }
        // Other control characters, such as Enter and Tab, are dropped without typing anything.
        if (c < 0x20)
            return 0;
        // ES_NUMBER lets through only the characters 0 to 9.
        if ((style & ES_NUMBER) && (c < L'0' || c > L'9'))
            return 0;
        EditReplaceSelection(hwnd, std::wstring(1, c));
        return 0;
    }
    case WM_KEYDOWN: {
        const std::size_t length = GetWindowText(hwnd).size();
        ControlState& s = State(hwnd);
        // Bit 0x8000 of GetKeyState is set while the key is held down.
        const bool extend = GetKeyState(VK_SHIFT) & 0x8000;
        switch (wParam) {
        case VK_LEFT:
            s.caret = s.caret > 0 ? s.caret - 1 : 0;
            break;
        case VK_RIGHT:
            s.caret = std::min(length, s.caret + 1);
            break;
        case VK_HOME:
            s.caret = 0;
            break;
        case VK_END:
            s.caret = length;
            break;
        case 'A':
            // Ctrl+A selects the whole text.
            if (!(GetKeyState(VK_CONTROL) & 0x8000))
                return 0;
            s.anchor = 0;
            s.caret = length;
            Redraw(hwnd);
            return 0;
        case VK_DELETE:
            if (style & ES_READONLY)
                return 0;
            // With no selection, Delete selects the character after the caret; at the end of the
            // text nothing is removed.
            if (s.caret == s.anchor && s.caret < length)
                s.anchor = s.caret + 1;
            EditReplaceSelection(hwnd, L"");
            return 0;
        default:
            return 0;
        }
        // Without Shift the anchor follows the caret, which clears the selection; with Shift the
        // anchor stays and the selection grows or shrinks.
        if (!extend)
            s.anchor = s.caret;
        Redraw(hwnd);
        return 0;
    }
    case WM_PAINT: {
        PaintDC dc(hwnd);
        const Rect r = Client(hwnd);
        // A read-only edit is filled with the button-face colour like a disabled one, though its
        // text keeps the normal colour while the window is enabled.
        const bool enabled = IsWindowEnabled(hwnd) && !(style & ES_READONLY);
        dc.FillSolidRect(r, GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
        DrawEdge(dc, r, EDGE_SUNKEN);
        std::wstring text = GetWindowText(hwnd);
        // Password text is measured and drawn as one dot per character, so the selection and caret
        // positions still match the characters.
        if (style & ES_PASSWORD)
            text.assign(text.size(), L'\x25CF');
        dc.SelectFont(ControlFont(hwnd));
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(GetSysColor(IsWindowEnabled(hwnd) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        Rect inner = r.Inflate(-3, -2);
        const UINT align = (style & ES_CENTER) ? DT_CENTER : (style & ES_RIGHT) ? DT_RIGHT : DT_LEFT;
        // A copy of the state, so the paint works from one set of values.
        const ControlState s = State(hwnd);
        dc.DrawText(text, inner, align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        if (GetFocus() == hwnd && s.caret != s.anchor) {
            // The selection: highlight colours, the same text drawn again inside it.
            const std::size_t from = std::min(s.caret, s.anchor), to = std::max(s.caret, s.anchor);
            // Selection edges are measured from the left of the inner rectangle as the width of
            // the text before each end.
            const int x0 = inner.left + dc.GetTextExtent(text.substr(0, from)).cx;
            const int x1 = inner.left + dc.GetTextExtent(text.substr(0, to)).cx;
            const Rect selection { x0, inner.top, x1, inner.bottom };
            const int saved = dc.SaveDC();
            // Clipping to the selection rectangle means the second DrawText repaints only the
            // highlighted characters, in the highlight text colour.
            dc.IntersectClipRect(selection);
            dc.FillSolidRect(selection, GetSysColor(COLOR_HIGHLIGHT));
            dc.SetTextColor(GetSysColor(COLOR_HIGHLIGHTTEXT));
            dc.DrawText(text, inner, align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            dc.RestoreDC(saved);
        }
        if (GetFocus() == hwnd) {
            // The caret is a one-pixel bar after the text before it, shown only while the edit has
            // focus.
            const int x = inner.left + dc.GetTextExtent(text.substr(0, std::min(s.caret, text.size()))).cx;
            dc.FillSolidRect({ x, inner.top + 1, x + 1, inner.bottom - 1 }, GetSysColor(COLOR_WINDOWTEXT));
        }
        return 0;
    }
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace vx::ui::controls
