/*
 * Fetches texts from a module's string table and finishes them. LoadResString finds the table
 * block and entry for an id, reading the user-interface language first and the default lookup
 * second. It then converts the UTF-16 entry to a String and runs ReplaceTokens: first with the
 * branding rows, on request, then always with the symbol rows. The user-interface language comes
 * from the latest lookup a module has added to a shared, mutex-guarded ModuleHooks list.
 */
#include "foundation/ResString.h"

#include <string>

#include "foundation/ModuleHooks.h"
#include "foundation/Utf.h"

namespace KEL {
namespace {

std::vector<BrandingRow> DefaultBranding()
{
    return { { L"VARNFORWINDOWS", L"Varnex" }, { L"VARN", L"Varnex" }, { L"TRIVANE", L"Trivane" },
        { L"OEM", L"Morvell" } };
}

const std::vector<BrandingRow>& SymbolTable()
{
    // Built once on first use and kept for the process; the same rows serve every call.
    static const std::vector<BrandingRow> rows { { L"[BULLET]", L"\u2022" }, { L"[DELTA]", L"\u0394" },
        { L"[LESSTHANEQ]", L"<" } };
    return rows;
}

// Entry `index` of a string-table block, or nothing when the block ends first.
bool ReadEntry(HMODULE module, HRSRC found, unsigned index, std::u16string& text)
{
    if (!found)
        return false;
    const auto* p = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
    const unsigned char* end = p + SizeofResource(module, found);
    if (!p)
        return false;
    for (unsigned i = 0;; ++i) {
        if (end - p < 2)
            return false;
        const std::size_t count = p[0] | (p[1] << 8);
        p += 2;
        if (static_cast<std::size_t>(end - p) < count * 2)
            return false; // a block cut short: nothing from it
        if (i == index) {
            text.resize(count);
            for (std::size_t k = 0; k < count; ++k)
                text[k] = static_cast<char16_t>(p[2 * k] | (p[2 * k + 1] << 8));
            return true;
        }
        p += count * 2;
    }
}

// Kept to the end of the process: a module's glue may withdraw its lookup as late as its own exit.
ModuleHooks<UiLanguageLookup>& UiLanguageLookups()
{
    // Allocated and never deleted, so no static destructor takes the list away before a late
    // Remove call.
    static auto* hooks = new ModuleHooks<UiLanguageLookup>;
    return *hooks;
}

} // namespace

// The id picks the block and the entry: block (id >> 4) + 1, entry id & 15. For example, 20008
// gives block 1251, entry 8.
void LoadResString(String& out, HMODULE module, UINT id, bool branding)
{
    out = String();
    if (id == 0)
        return;
    const auto block = static_cast<WORD>((static_cast<WORD>(id) >> 4) + 1);
    const unsigned index = id & 15;
    std::u16string text;
    bool found = false;
    // An entry found in the user-interface language but empty counts as missing, so the default
    // lookup is tried next.
    if (const LANGID language = UiLanguage())
        found = ReadEntry(module, FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(block), language), index, text)
            && !text.empty();
    if (!found)
        found = ReadEntry(module, FindResourceW(module, MAKEINTRESOURCEW(block), RT_STRING), index, text);
    if (!found || text.empty())
        return;
    out = String(Utf16ToWide(text.data(), text.size()));
    // Branding runs before the symbols, so a symbol token inside a product name is still replaced.
    if (branding)
        ReplaceTokens(out, BrandingTable());
    ReplaceTokens(out, SymbolTable());
}

String GetResString(HMODULE module, UINT id, bool branding)
{
    String text;
    LoadResString(text, module, id, branding);
    return text;
}

const std::vector<BrandingRow>& BrandingTable()
{
    static const std::vector<BrandingRow> rows = DefaultBranding();
    return rows;
}

void AddUiLanguageLookup(UiLanguageLookup lookup)
{
    UiLanguageLookups().Add(lookup);
}

void RemoveUiLanguageLookup(UiLanguageLookup lookup)
{
    UiLanguageLookups().Remove(lookup);
}

LANGID UiLanguage()
{
    const UiLanguageLookup lookup = UiLanguageLookups().Current();
    return lookup ? lookup() : 0;
}

// Each row is applied to the whole text before the next row. For example, token "A" with
// replacement "AA" turns "AB" into "AAB": the search resumes behind the inserted "AA", so it does
// not loop. A row with an empty token is skipped.
void ReplaceTokens(String& text, const std::vector<BrandingRow>& rows)
{
    for (const BrandingRow& row : rows) {
        const std::size_t tokenLength = row.token.Length();
        if (tokenLength == 0)
            continue;
        std::size_t position = text.Find(row.token.View());
        while (position != String::npos) {
            text.Replace(position, tokenLength, row.replacement);
            position = text.Find(row.token.View(), position + row.replacement.Length());
        }
    }
}

} // namespace KEL
