/*
 * Carries out the name rules: names compare unit by unit after folding, names from callers are
 * checked and turned into UTF-16, and stored names go back to wide text with surrogate pairs
 * joined.
 */
#include "foundation/storage/ElementName.h"

#include "foundation/storage/Format.h"
#include "text/Unicode.h"

namespace KEL {

char16_t FoldNameUnit(char16_t unit)
{
    return static_cast<char16_t>(unit & 0xFFDF);
}

bool NamesEqual(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    // Same length and every folded unit equal; no other normalisation takes place.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldNameUnit(a[i]) != FoldNameUnit(b[i]))
            return false;
    return true;
}

HRESULT NameFromCaller(const OLECHAR* name, std::u16string& out)
{
    out.clear();
    if (!name)
        return STG_E_INVALIDPOINTER;
    for (const OLECHAR* p = name; *p; ++p) {
        const auto c = static_cast<std::uint32_t>(*p);
        if (c > 0x10FFFF)
            return STG_E_INVALIDNAME;
        vx::text::AppendUtf16(out, c);
        // Checked after each append, so the limit counts UTF-16 units, not characters.
        if (out.size() > StorageFormat::kMaxNameUnits)
            return STG_E_INVALIDNAME;
    }
    return out.empty() ? STG_E_INVALIDNAME : S_OK;
}

std::wstring NameToWide(const std::u16string& name)
{
    std::wstring out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char16_t u = name[i];
        // A high surrogate followed by a low one makes one value: 0xD83D 0xDE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] < 0xE000) {
            out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (name[i + 1] - 0xDC00)));
            ++i;
        } else {
            out.push_back(static_cast<wchar_t>(u));
        }
    }
    return out;
}

} // namespace KEL
