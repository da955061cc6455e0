/*
 * Keeps menus as process-wide data behind one recursive mutex. Each handle maps to a list of
 * items, where an item is a command, a separator or a link to a submenu, and each window maps to
 * its menu bar. Items are found either by position in one menu or by command id searched
 * depth-first through submenus, a lookup that most edit and state functions share through Locate.
 * Menu bar changes go to the backend and popups go to a popup handler; with no handler, queued
 * choices stand in for the user. A chosen command reaches the owner as a posted WM_COMMAND once
 * greyed and unknown items are filtered out.
 */
#include "ui/Menu.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "ui/Backend.h"
#include "ui/MessageQueue.h"
#include "ui/Window.h"
#include "ui/WindowSystemState.h"

namespace vx::ui {

namespace {

// flags keep the MF_ bits as given, minus MF_BYPOSITION. MakeItem fills either id or submenu, not
// both.
struct Item {
    std::wstring text;
    UINT id = 0;
    UINT flags = 0;
    HMENU submenu = nullptr;
};

struct MenuData {
    bool popup = false;
    std::vector<Item> items;
};

// Recursive because FindMenuCommand calls itself while holding it.
std::recursive_mutex gMenuMutex;
std::map<HMENU, MenuData> gMenus;
// Handles count up from here in steps of 4 and are never reused, so a destroyed handle stays
// unknown to Find instead of naming a later menu.
std::uintptr_t gNextMenu = 0x20000;
// Each window's menu bar; one menu may be the bar of several windows.
std::map<HWND, HMENU> gBars;
PopupHandler gPopupHandler;
// Commands handed out in order by TrackPopupMenuEx when no handler is set.
std::deque<UINT> gChoices;

// Callers hold gMenuMutex; the pointer lasts until the map entry is erased.
MenuData* Find(HMENU menu)
{
    auto it = gMenus.find(menu);
    return it == gMenus.end() ? nullptr : &it->second;
}

HMENU Make(bool popup)
{
    std::lock_guard lock(gMenuMutex);
    HMENU menu = reinterpret_cast<HMENU>(gNextMenu);
    gNextMenu += 4;
    gMenus[menu].popup = popup;
    return menu;
}

// The index of an item, by position or command id (searching this menu only).
int IndexOf(const MenuData& data, UINT position, UINT flags)
{
    // By position, an index past the end gives -1. By command, the first plain item with that id
    // wins; submenu links and separators never match.
    if (flags & MF_BYPOSITION)
        return position < data.items.size() ? static_cast<int>(position) : -1;
    for (std::size_t i = 0; i < data.items.size(); ++i)
        if (!data.items[i].submenu && data.items[i].id == position && !(data.items[i].flags & MF_SEPARATOR))
            return static_cast<int>(i);
    return -1;
}

// By command id, submenus included.
std::pair<MenuData*, int> Locate(HMENU menu, UINT position, UINT flags)
{
    MenuData* data = Find(menu);
    if (!data)
        return { nullptr, -1 };
    const int index = IndexOf(*data, position, flags);
    // A position is looked up in this menu only. Only a command id falls through to the submenus,
    // searched depth-first, and the result names the menu that actually holds the item.
    if (index >= 0 || (flags & MF_BYPOSITION))
        return { data, index };
    for (const Item& item : data->items)
        if (item.submenu) {
            auto found = Locate(item.submenu, position, flags);
            if (found.second >= 0)
                return found;
        }
    return { data, -1 };
}

Item MakeItem(UINT flags, UINT_PTR item, const std::wstring& text)
{
    Item made;
    made.flags = flags & ~MF_BYPOSITION;
    // Separators keep no text, whatever was passed.
    made.text = (flags & MF_SEPARATOR) ? std::wstring() : text;
    if (flags & MF_POPUP)
        made.submenu = reinterpret_cast<HMENU>(item);
    else
        made.id = static_cast<UINT>(item);
    return made;
}

void DestroyLocked(HMENU menu)
{
    auto it = gMenus.find(menu);
    if (it == gMenus.end())
        return;
    // The submenu handles are copied first because erasing the entry frees the item list. Each is
    // then destroyed recursively, so a whole tree goes at once.
    std::vector<HMENU> subs;
    for (const Item& item : it->second.items)
        if (item.submenu)
            subs.push_back(item.submenu);
    gMenus.erase(it);
    for (HMENU sub : subs)
        DestroyLocked(sub);
}

void AddTemplateItems(HMENU menu, const MenuTemplate& items)
{
    for (const MenuItemTemplate& t : items) {
        if (t.flags & MF_POPUP) {
            // The submenu is filled before it is appended, so AppendMenu's check that the submenu
            // exists passes.
            HMENU sub = CreatePopupMenu();
            AddTemplateItems(sub, t.items);
            AppendMenu(menu, t.flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), t.text);
        } else {
            AppendMenu(menu, t.flags, t.id, t.text);
        }
    }
}

} // namespace

HMENU CreateMenu()
{
    return Make(false);
}

HMENU CreatePopupMenu()
{
    return Make(true);
}

bool DestroyMenu(HMENU menu)
{
    std::lock_guard lock(gMenuMutex);
    if (!Find(menu))
        return false;
    DestroyLocked(menu);
    // Every window showing the destroyed menu as its bar loses it; submenus destroyed with it are
    // not looked for in gBars.
    for (auto it = gBars.begin(); it != gBars.end();)
        it = it->second == menu ? gBars.erase(it) : std::next(it);
    return true;
}

bool IsMenu(HMENU menu)
{
    std::lock_guard lock(gMenuMutex);
    return Find(menu) != nullptr;
}

HMENU MenuFromTemplate(const MenuTemplate& items, bool popup)
{
    HMENU menu = popup ? CreatePopupMenu() : CreateMenu();
    AddTemplateItems(menu, items);
    return menu;
}

bool AppendMenu(HMENU menu, UINT flags, UINT_PTR item, const std::wstring& text)
{
    // Position 0xFFFFFFFF is past any end, so InsertMenu falls back to appending.
    return InsertMenu(menu, 0xFFFFFFFFu, flags | MF_BYPOSITION, item, text);
}

bool InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR item, const std::wstring& text)
{
    std::lock_guard lock(gMenuMutex);
    MenuData* data = Find(menu);
    // A popup item is refused unless its submenu already exists.
    if (!data || ((flags & MF_POPUP) && !Find(reinterpret_cast<HMENU>(item))))
        return false;
    std::size_t at = data->items.size();
    if (flags & MF_BYPOSITION) {
        if (position < data->items.size())
            at = position;
    } else {
        // By command, the new item goes before the matching item, in whichever submenu holds it;
        // with no match it is appended to this menu. For example, if id 7 sits at index 2 of a
        // submenu, the new item takes index 2 there and id 7 moves to index 3.
        auto [owner, index] = Locate(menu, position, MF_BYCOMMAND);
        if (index >= 0) {
            data = owner;
            at = static_cast<std::size_t>(index);
        }
    }
    data->items.insert(data->items.begin() + static_cast<long>(at), MakeItem(flags, item, text));
    return true;
}

bool ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR item, const std::wstring& text)
{
    std::lock_guard lock(gMenuMutex);
    auto [data, index] = Locate(menu, position, flags);
    if (index < 0)
        return false;
    // The whole item is replaced, including its checked and greyed bits and any submenu link.
    data->items[std::size_t(index)] = MakeItem(flags, item, text);
    return true;
}

bool DeleteMenu(HMENU menu, UINT position, UINT flags)
{
    std::lock_guard lock(gMenuMutex);
    auto [data, index] = Locate(menu, position, flags);
    if (index < 0)
        return false;
    HMENU sub = data->items[std::size_t(index)].submenu;
    data->items.erase(data->items.begin() + index);
    // Deleting an item that opens a submenu destroys that submenu and its whole tree.
    if (sub)
        DestroyLocked(sub);
    return true;
}

namespace {

// Replaces the `mask` bits of an item's state; the previous bits, or -1 when no such item.
int ChangeItemState(HMENU menu, UINT item, UINT flags, UINT mask)
{
    std::lock_guard lock(gMenuMutex);
    auto [data, index] = Locate(menu, item, flags);
    if (index < 0)
        return -1;
    Item& it = data->items[std::size_t(index)];
    const int previous = static_cast<int>(it.flags & mask);
    // flags both choose the lookup and supply the new bits; only the bits in mask are touched. For
    // example, EnableMenuItem with MF_GRAYED on an enabled item returns 0 and sets the grey bit.
    it.flags = (it.flags & ~mask) | (flags & mask);
    return previous;
}

} // namespace

int EnableMenuItem(HMENU menu, UINT item, UINT flags)
{
    return ChangeItemState(menu, item, flags, MF_GRAYED | MF_DISABLED);
}

int CheckMenuItem(HMENU menu, UINT item, UINT flags)
{
    return ChangeItemState(menu, item, flags, MF_CHECKED);
}

int GetMenuState(HMENU menu, UINT item, UINT flags)
{
    std::lock_guard lock(gMenuMutex);
    auto [data, index] = Locate(menu, item, flags);
    if (index < 0)
        return -1;
    const Item& it = data->items[std::size_t(index)];
    // Only these bits are reported, so a caller can test state and kind together; -1 means no such
    // item.
    return static_cast<int>(it.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR | MF_POPUP));
}

int GetMenuItemCount(HMENU menu)
{
    std::lock_guard lock(gMenuMutex);
    const MenuData* data = Find(menu);
    return data ? static_cast<int>(data->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position)
{
    std::lock_guard lock(gMenuMutex);
    const MenuData* data = Find(menu);
    if (!data || position < 0 || std::size_t(position) >= data->items.size()
        || data->items[std::size_t(position)].submenu)
        return 0xFFFFFFFFu;
    return data->items[std::size_t(position)].id;
}

HMENU GetSubMenu(HMENU menu, int position)
{
    std::lock_guard lock(gMenuMutex);
    const MenuData* data = Find(menu);
    if (!data || position < 0 || std::size_t(position) >= data->items.size())
        return nullptr;
    // Null for a command or a separator item.
    return data->items[std::size_t(position)].submenu;
}

std::wstring GetMenuString(HMENU menu, UINT item, UINT flags)
{
    std::lock_guard lock(gMenuMutex);
    auto [data, index] = Locate(menu, item, flags);
    return index < 0 ? std::wstring() : data->items[std::size_t(index)].text;
}

bool FindMenuCommand(HMENU menu, UINT id, HMENU* owner, int* position)
{
    std::lock_guard lock(gMenuMutex);
    const MenuData* data = Find(menu);
    if (!data)
        return false;
    for (std::size_t i = 0; i < data->items.size(); ++i) {
        const Item& item = data->items[i];
        // Same match rule as IndexOf, but each submenu is searched as soon as its link is met. The
        // first match in depth-first order wins, and owner gets the menu that actually holds it.
        if (!item.submenu && item.id == id && !(item.flags & MF_SEPARATOR)) {
            if (owner)
                *owner = menu;
            if (position)
                *position = static_cast<int>(i);
            return true;
        }
        if (item.submenu && FindMenuCommand(item.submenu, id, owner, position))
            return true;
    }
    return false;
}

std::vector<MenuItemInfo> GetMenuItems(HMENU menu)
{
    std::lock_guard lock(gMenuMutex);
    std::vector<MenuItemInfo> out;
    if (const MenuData* data = Find(menu))
        for (const Item& item : data->items)
            out.push_back({ item.text, item.id, item.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED),
                (item.flags & MF_SEPARATOR) != 0, item.submenu });
    return out;
}

bool SetMenu(HWND hwnd, HMENU menu)
{
    // Checked before the lock is taken, because IsMenu takes it itself.
    if (!IsWindow(hwnd) || (menu && !IsMenu(menu)))
        return false;
    {
        std::lock_guard lock(gMenuMutex);
        if (menu)
            gBars[hwnd] = menu;
        else
            gBars.erase(hwnd);
    }
    // The backend is told even when the bar is removed, and then receives a null menu.
    return DrawMenuBar(hwnd);
}

HMENU GetMenu(HWND hwnd)
{
    std::lock_guard lock(gMenuMutex);
    auto it = gBars.find(hwnd);
    return it == gBars.end() ? nullptr : it->second;
}

bool DrawMenuBar(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return false;
    auto backend = detail::BackendSnapshot();
    if (backend->MenuBarChanged)
        backend->MenuBarChanged(hwnd, GetMenu(hwnd));
    return true;
}

PopupHandler SetPopupHandler(PopupHandler handler)
{
    std::lock_guard lock(gMenuMutex);
    // Returns the old handler so that a caller can restore it.
    return std::exchange(gPopupHandler, std::move(handler));
}

void QueuePopupChoice(UINT command)
{
    std::lock_guard lock(gMenuMutex);
    gChoices.push_back(command);
}

UINT TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const Rect* exclude)
{
    if (!IsMenu(menu) || !IsWindow(owner))
        return 0;
    if (!(flags & TPM_NONOTIFY))
        SendMessage(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    // The exclude rectangle is copied, so the caller's pointer need not outlive the call.
    PopupRequest request { menu, owner, { x, y }, flags, exclude ? std::optional<Rect>(*exclude) : std::nullopt };
    PopupHandler handler;
    UINT chosen = 0;
    {
        std::lock_guard lock(gMenuMutex);
        // The handler is copied under the lock and run outside it, so other threads can use menus
        // while it blocks. A queued choice is consumed only when no handler is set.
        handler = gPopupHandler;
        if (!handler && !gChoices.empty()) {
            chosen = gChoices.front();
            gChoices.pop_front();
        }
    }
    if (handler)
        chosen = handler(request);
    // A choice of a greyed or unknown item is no choice.
    if (chosen) {
        // Looked up by command through the popup's submenus; a command that is not found gives -1.
        const int state = GetMenuState(menu, chosen, MF_BYCOMMAND);
        if (state < 0 || (state & (MF_GRAYED | MF_DISABLED)))
            chosen = 0;
    }
    if (!(flags & TPM_NONOTIFY))
        SendMessage(owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    // With TPM_RETURNCMD the id is returned and no WM_COMMAND is posted. Otherwise the command is
    // posted and the result is 1 or 0.
    if (flags & TPM_RETURNCMD)
        return chosen;
    if (chosen)
        PostMessage(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    return chosen != 0;
}

void NotifyMenuOpening(HWND owner, HMENU popup, int position)
{
    // Sent with no checks; position goes in lParam as given.
    SendMessage(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), position);
}

void NotifyMenuCommand(HWND owner, UINT id)
{
    // Checked against the window's menu bar, so a command for a window with no bar, or one not in
    // its bar, is dropped.
    const int state = GetMenuState(GetMenu(owner), id, MF_BYCOMMAND);
    if (state < 0 || (state & (MF_GRAYED | MF_DISABLED)))
        return;
    PostMessage(owner, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

} // namespace vx::ui
