/*
 * Holds the per-module resource tables and the helpers built on them: dialog templates,
 * accelerators, images and stock icons. Add and Find keep one table per value type, keyed by
 * module and id with a list of per-language values, all guarded by one mutex; registrars fill the
 * tables at static initialisation and the Find* functions copy entries out. Accelerators run
 * through a message translator installed per top-level window, which queries the window with
 * WM_COMMAND_ENABLE before sending WM_COMMAND. Image loading reads raw resource bytes and decodes
 * them through Bitmap, and ImageList draws equal-sized bitmaps, greying disabled ones pixel by
 * pixel.
 */
#include "ui/Resources.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "ui/CommandEnabler.h"
#include "ui/EventLoop.h"
#include "ui/Input.h"
#include "ui/MessageQueue.h"
#include "ui/Window.h"

namespace vx::ui {

namespace {

// One lock covers every Table<T> instantiation, since registrars may run at static initialisation
// while other threads are already looking resources up.
std::mutex gResourceMutex;

template <class T> using ByLanguage = std::vector<std::pair<LANGID, T>>;

// A function-local static gives each value type its own table, created on first use, so registrars
// in other translation units never see it uninitialised.
template <class T> std::map<std::pair<HMODULE, WORD>, ByLanguage<T>>& Table()
{
    static std::map<std::pair<HMODULE, WORD>, ByLanguage<T>> table;
    return table;
}

// A null module means the executable, so registrations and lookups made with null land on the same
// key as those made with the host module's handle.
HMODULE Normalise(HMODULE module)
{
    return module ? module : vx::res::HostModule();
}

template <class T> void Add(HMODULE module, WORD id, LANGID language, T value)
{
    std::lock_guard lock(gResourceMutex);
    auto& entries = Table<T>()[{ Normalise(module), id }];
    // Registering a language that is already present replaces its value, so each (module, id)
    // holds at most one entry per language.
    for (auto& [lang, existing] : entries)
        if (lang == language) {
            existing = std::move(value);
            return;
        }
    entries.emplace_back(language, std::move(value));
}

template <class T> std::optional<T> Find(HMODULE module, WORD id, LANGID language)
{
    std::lock_guard lock(gResourceMutex);
    auto& table = Table<T>();
    auto it = table.find({ Normalise(module), id });
    if (it == table.end() || it->second.empty())
        return std::nullopt;
    const auto& entries = it->second;
    // Lookup order: the exact language, its primary language (the low 10 bits of the LANGID) with
    // no sublanguage, the neutral language, then English with the default sublanguage.
    const LANGID order[] = { language, static_cast<LANGID>(language & 0x3FF), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
        MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT) };
    for (LANGID wanted : order)
        for (const auto& [lang, value] : entries)
            if (lang == wanted)
                return value;
    // A primary language matches any of its sublanguages.
    for (const auto& [lang, value] : entries)
        if ((lang & 0x3FF) == (language & 0x3FF))
            return value;
    // When nothing matches, the first language registered for the id is returned, so a lookup for
    // an existing id never fails on language alone.
    return entries.front().second;
}

} // namespace

void AddDialogTemplate(HMODULE module, WORD id, LANGID language, DialogTemplate dialog)
{
    Add(module, id, language, std::move(dialog));
}

std::optional<DialogTemplate> FindDialogTemplate(HMODULE module, WORD id, LANGID language)
{
    return Find<DialogTemplate>(module, id, language);
}

DialogTemplateRegistrar::DialogTemplateRegistrar(WORD id, LANGID language, DialogTemplate dialog)
{
    // Registers under the module ModuleOf reports for this registrar object, so a library's static
    // registrars file their templates under that module rather than the executable.
    AddDialogTemplate(vx::res::ModuleOf(this), id, language, std::move(dialog));
}

DialogBaseUnits GetDialogBaseUnits(const Font& font)
{
    DC dc(nullptr);
    dc.SelectFont(font);
    const Size letters = dc.GetTextExtent(L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Averages the 52 letters and rounds: an extent of 364 pixels gives 364 / 26 = 14, then (14 +
    // 1) / 2 = 7.
    return { (letters.cx / 26 + 1) / 2, dc.GetTextMetrics().height };
}

Rect DialogUnitsToPixels(const Rect& units, DialogBaseUnits base)
{
    // A horizontal dialog unit is a quarter of base.x and a vertical one an eighth of base.y; with
    // base (7, 16), 40 units across give 70 pixels and 16 units down give 32.
    return { MulDiv(units.left, base.x, 4), MulDiv(units.top, base.y, 8), MulDiv(units.right, base.x, 4),
        MulDiv(units.bottom, base.y, 8) };
}

Font DialogFont(int points, const std::wstring& face, int dpi)
{
    Font font;
    font.face = face;
    // Points become pixels at 72 points per inch, e.g. 9 points at 96 DPI give 12, stored negated.
    font.height = -MulDiv(points, dpi, 72);
    return font;
}

namespace {

// Keeps whether the window said its command is enabled.
class AcceleratorEnabler : public CommandEnabler {
public:
    using CommandEnabler::CommandEnabler;
    // Every override marks the enabler handled, so any answer from the window counts as handled,
    // even one that only sets text or a check.
    void Enable(bool enable) override
    {
        SetHandled();
        mEnabled = enable;
    }
    void SetText(const std::wstring&) override { SetHandled(); }
    void SetCheck(int) override { SetHandled(); }
    bool Enabled() const { return mEnabled; }

private:
    // Starts enabled, so a window that answers without calling Enable leaves the command enabled.
    bool mEnabled = true;
};

} // namespace

bool TranslateAccelerator(HWND hwnd, const AcceleratorTable& table, const MSG& msg)
{
    // Only key-down and character messages can match; key-up messages pass through untranslated.
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN && msg.message != WM_CHAR)
        return false;
    // The high bit of GetKeyState is set while the key is down; the modifiers are read once per
    // message.
    const bool shift = GetKeyState(VK_SHIFT) & 0x8000, control = GetKeyState(VK_CONTROL) & 0x8000,
               alt = GetKeyState(VK_MENU) & 0x8000;
    for (const Accelerator& a : table) {
        const bool isVirtual = a.flags & FVIRTKEY;
        // Virtual-key entries match only WM_KEYDOWN/WM_SYSKEYDOWN by virtual key, other entries
        // only WM_CHAR by character code.
        if (isVirtual != (msg.message != WM_CHAR) || a.key != msg.wParam)
            continue;
        // Modifier flags are compared only for virtual-key entries, and exactly: Ctrl+S does not
        // fire on Ctrl+Shift+S.
        if (isVirtual
            && (bool(a.flags & FSHIFT) != shift || bool(a.flags & FCONTROL) != control || bool(a.flags & FALT) != alt))
            continue;
        // A command its window reports disabled (its menu item greyed) is not sent: the key is
        // taken and does nothing, as a click on the greyed item would.
        AcceleratorEnabler enabler(a.command);
        SendMessage(
            hwnd, WM_COMMAND_ENABLE, a.command, reinterpret_cast<LPARAM>(static_cast<CommandEnabler*>(&enabler)));
        // A window that does not answer the enable query is treated as having the command enabled.
        if (!enabler.WasHandled() || enabler.Enabled())
            SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(a.command, 1), 0);
        // The first matching entry ends the search and the message counts as translated even when
        // the command was disabled.
        return true;
    }
    return false;
}

void SetWindowAccelerators(HWND hwnd, AcceleratorTable table)
{
    // Translator ids are kept per thread, which makes them thread_local, like the loop whose
    // translators they are.
    thread_local std::map<HWND, int> installed;
    // Any earlier table for the window is removed first, so a second call replaces rather than
    // adds.
    if (auto it = installed.find(hwnd); it != installed.end()) {
        RemoveMessageTranslator(it->second);
        installed.erase(it);
    }
    if (table.empty() || !IsWindow(hwnd))
        return;
    installed[hwnd] = AddMessageTranslator([hwnd, table = std::move(table)](const MSG& msg) {
        // Once the window is destroyed the translator drops its map entry and removes itself, then
        // lets the message pass.
        if (!IsWindow(hwnd)) {
            if (auto it = installed.find(hwnd); it != installed.end()) {
                const int id = it->second;
                installed.erase(it);
                RemoveMessageTranslator(id);
            }
            return false;
        }
        // Only messages for the window itself or its descendants are checked, since their root
        // ancestor is the window.
        if (!msg.hwnd || GetAncestor(msg.hwnd, GA_ROOT) != hwnd)
            return false;
        return TranslateAccelerator(hwnd, table, msg);
    });
}

namespace {

std::span<const std::uint8_t> ResourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type)
{
    HRSRC found = FindResourceW(module, name, type);
    if (!found)
        return {};
    // Resource bytes live in the loaded module's image, so the returned span stays valid only
    // while the module stays loaded.
    const void* data = LockResource(LoadResource(module, found));
    const DWORD size = SizeofResource(module, found);
    if (!data || size == 0)
        return {};
    return { static_cast<const std::uint8_t*>(data), size };
}

} // namespace

BitmapPtr LoadPngResource(HMODULE module, LPCWSTR name, LPCWSTR type)
{
    const auto bytes = ResourceBytes(module, name, type);
    return bytes.empty() ? nullptr : Bitmap::FromPng(bytes);
}

BitmapPtr LoadSvgResource(HMODULE module, LPCWSTR name, int width, int height)
{
    // Rejecting sizes below 1 before touching the resource keeps a zero or negative size from
    // reaching the rasteriser.
    if (width < 1 || height < 1)
        return nullptr;
    const auto bytes = ResourceBytes(module, name, RT_SVG);
    return bytes.empty() ? nullptr : Bitmap::FromSvg(bytes, width, height);
}

BitmapPtr LoadStockIcon(StockIcon icon, bool large, int dpi)
{
    // Our own pictures: a blue disc with an "i", an amber triangle with "!", a red disc with "x".
    static const char* const kInformation
        = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32"><circle cx="16" cy="16" r="15" fill="#1f6fd1"/>)"
          R"(<rect x="14" y="13" width="4" height="12" fill="#fff"/><circle cx="16" cy="8.5" r="2.3" fill="#fff"/></svg>)";
    static const char* const kWarning
        = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32"><path d="M16 1 L31 30 L1 30 Z" fill="#f2b90c"/>)"
          R"(<rect x="14" y="10" width="4" height="11" fill="#000"/><rect x="14" y="23" width="4" height="4" fill="#000"/></svg>)";
    static const char* const kError
        = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32"><circle cx="16" cy="16" r="15" fill="#d32020"/>)"
          R"(<path d="M10 10 L22 22 M22 10 L10 22" stroke="#fff" stroke-width="4"/></svg>)";
    // Any value other than Information or Warning picks the error picture.
    const char* svg = icon == StockIcon::Information ? kInformation : icon == StockIcon::Warning ? kWarning : kError;
    // The side scales with DPI against 96, which also stands in for a zero or negative DPI: a
    // large icon at 144 DPI is 48 pixels.
    const int side = MulDiv(large ? 32 : 16, dpi > 0 ? dpi : 96, 96);
    return Bitmap::FromSvg(
        { reinterpret_cast<const std::uint8_t*>(svg), std::char_traits<char>::length(svg) }, side, side);
}

ImageList::ImageList(Size imageSize)
    : mSize(imageSize)
{
}

int ImageList::Add(const BitmapPtr& image)
{
    // Null images and images of another size are refused with -1, which keeps every image at mSize
    // for Draw.
    if (!image || image->GetSize() != mSize)
        return -1;
    mImages.push_back(image);
    return Count() - 1;
}

bool ImageList::Draw(DC& dc, int index, Point at, bool disabled) const
{
    if (index < 0 || index >= Count())
        return false;
    const BitmapPtr& image = mImages[std::size_t(index)];
    if (!disabled)
        return dc.AlphaBlend(Rect::FromPointSize(at, mSize), image, Rect::FromPointSize({}, mSize), 255, true);
    BitmapPtr grey = image->Copy();
    if (!grey)
        return false;
    // Each pixel is replaced by its weighted luminance with alpha kept, e.g. pure red (255, 0, 0)
    // becomes grey 76.
    for (int y = 0; y < mSize.cy; ++y)
        for (int x = 0; x < mSize.cx; ++x) {
            const std::uint32_t v = grey->Argb(x, y);
            const std::uint32_t a = v >> 24, r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
            const std::uint32_t l = (r * 30 + g * 59 + b * 11) / 100;
            grey->SetArgb(x, y, (a << 24) | (l << 16) | (l << 8) | l);
        }
    // The pixels were written directly, so the copy is marked changed before it is drawn.
    grey->MarkDirty();
    // A constant alpha of 128 draws the greyed image at about half strength.
    return dc.AlphaBlend(Rect::FromPointSize(at, mSize), grey, Rect::FromPointSize({}, mSize), 128, true);
}

} // namespace vx::ui
