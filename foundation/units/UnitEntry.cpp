/*
 * Keeps one unit entry, a unit name with a prefix index and a 0/1 flag, and serves it through
 * COM-style calls: Text and FormatValue build the strings, and GetText and Format hand them to the
 * caller through HandOut. Load reads the index, the name and the flag in the order in which Save
 * writes them, so the two must change together. GetClassId puts a type index from the current
 * lookup in the high 16 bits, and modules register and withdraw their lookups with
 * AddTypeIndexLookup and RemoveTypeIndexLookup.
 */
#include "foundation/units/UnitEntry.h"

#include <locale>
#include <sstream>

#include "com/Ref.h"
#include "foundation/ModuleHooks.h"
#include "foundation/base/ExceptionBoundary.h"
#include "foundation/base/MakeRef.h"
#include "foundation/units/Prefix.h"

namespace KEL {

namespace {
constexpr GUID kUnitClassType = vx::com::MakeGuid("{C203FC30-7AAA-11D3-80B9-005004AD3C53}");

// Kept to the end of the process: a module's glue may withdraw its lookup as late as its own exit.
ModuleHooks<TypeIndexLookup>& TypeIndexLookups()
{
    static auto* hooks = new ModuleHooks<TypeIndexLookup>;
    return *hooks;
}

// Every caller has already checked that out is not null.
HRESULT HandOut(const String& text, IKELString** out)
{
    *out = text.CopyRep();
    return S_OK;
}
} // namespace

String UnitEntry::Text(bool withPrefix) const
{
    if (!withPrefix)
        return mUnitName;
    // An unknown or out-of-range index writes "?" before the name: index 20 with "V" gives "?V".
    if (mPrefixIndex == kPrefixUnknown || mPrefixIndex > kPrefixLast)
        return String(L"?") + mUnitName;
    const wchar_t letter = PrefixCharFromIndex(mPrefixIndex);
    // Indexes 1 and 8 have no letter and give the bare name.
    return letter ? String(1u, letter) + mUnitName : mUnitName;
}

String UnitEntry::FormatValue(DWORD flags, double value) const
{
    std::uint32_t index = mPrefixIndex;
    if (index == kPrefixUnknown)
        index = (flags & kFormatAutoPrefix) && value != 0.0 ? EngineeringPrefixIndex(value) : kPrefixNone;

    String unit = mUnitName;
    if (flags & kFormatScaleToPrefix) {
        const wchar_t letter = PrefixCharFromIndex(index);
        const double scale = PrefixScaleFromChar(letter);
        // A scale of 0 means the index names no prefix we know: the value stays in base units
        // and the unit is written bare, rather than claiming a prefix or writing 0.
        if (scale != 0.0 && index >= 1 && index <= kPrefixLast) {
            // For index 9 (k) the scale is 0.001, so 4200 becomes 4.2 and the unit becomes "kV"
            // for "V".
            value *= scale;
            if (letter)
                unit = String(1u, letter) + mUnitName;
        }
    }

    std::wostringstream out;
    // The classic locale keeps '.' as the decimal separator whatever the global locale is.
    out.imbue(std::locale::classic());
    const DWORD digits = flags & kFormatDigitsMask;
    // The low bits give the number of significant digits; 0 means 7.
    out.precision(digits ? static_cast<std::streamsize>(digits) : 7);
    if (flags & kFormatNumber)
        out << value;
    if ((flags & kFormatNumber) && (flags & kFormatUnit))
        out << L' ';
    if (flags & kFormatUnit)
        out << unit.View();
    return String(out.str());
}

HRESULT UnitEntry::GetPrefixIndex(ULONG* index)
{
    if (!index)
        return E_INVALIDARG;
    *index = mPrefixIndex;
    return S_OK;
}

HRESULT UnitEntry::GetText(DWORD withPrefix, IKELString** text)
{
    if (!text)
        return E_INVALIDARG;
    return HandOut(Text(withPrefix != 0), text);
}

HRESULT UnitEntry::GetFlag(ULONG* flag)
{
    if (!flag)
        return E_INVALIDARG;
    *flag = mFlag;
    return S_OK;
}

HRESULT UnitEntry::SetPrefixIndex(ULONG index)
{
    // No range check is made here: out-of-range indexes show "?" in Text and are left unscaled by
    // FormatValue.
    mPrefixIndex = index;
    return S_OK;
}

HRESULT UnitEntry::SetUnitName(IKELString* name)
{
    mUnitName = String(name);
    return S_OK;
}

HRESULT UnitEntry::SetFlag(ULONG flag)
{
    // Any non-zero flag is stored as 1.
    mFlag = flag ? 1 : 0;
    return S_OK;
}

HRESULT UnitEntry::Clone(IUnitName** copy)
{
    if (!copy)
        return E_INVALIDARG;
    *copy = nullptr;
    // *copy was cleared first, so it stays null if building the copy fails; Detach passes the new
    // reference to the caller.
    return vx::hf::Guarded(
        "UnitEntry::Clone", [&] { *copy = vx::com::MakeRef<UnitEntry>(mUnitName, mPrefixIndex, mFlag != 0).Detach(); });
}

HRESULT UnitEntry::Format(DWORD flags, double value, IKELString** text)
{
    if (!text)
        return E_INVALIDARG;
    *text = nullptr;
    return vx::hf::Guarded("UnitEntry::Format", [&] { return HandOut(FormatValue(flags, value), text); });
}

HRESULT UnitEntry::Load(IBinInStream* stream)
{
    if (!stream)
        return E_FAIL;
    // Read into locals first, so that a damaged stream leaves the entry as it was.
    ULONG index = 0;
    ULONG flag = 0;
    vx::com::Ref<IKELString> name;
    stream->ReadUInt32(&index);
    const HRESULT nameResult = stream->ReadString(name.Put());
    stream->ReadUInt32(&flag);
    const String text(name.Get());
    // The stream state is checked only after all three reads, so a failure in any of them rejects
    // the whole entry.
    if (FAILED(nameResult) || stream->CheckState() != S_OK)
        return E_FAIL;
    mPrefixIndex = index;
    mUnitName = text;
    mFlag = flag ? 1 : 0;
    return S_OK;
}

HRESULT UnitEntry::Save(IBinOutStream* stream)
{
    if (!stream)
        return E_FAIL;
    // The same order as Load: index, name, flag.
    stream->WriteInt32(mPrefixIndex);
    stream->WriteString(mUnitName.Rep());
    stream->WriteInt32(mFlag);
    return stream->CheckState() == S_OK ? S_OK : E_FAIL;
}

HRESULT UnitEntry::GetClassId(DWORD* id)
{
    if (!id)
        return E_INVALIDARG;
    const TypeIndexLookup lookup = TypeIndexLookups().Current();
    *id = (DWORD(lookup ? lookup(kUnitClassType) : 0) << 16) | 19;
    return S_OK;
}

void AddTypeIndexLookup(TypeIndexLookup lookup)
{
    TypeIndexLookups().Add(lookup);
}

void RemoveTypeIndexLookup(TypeIndexLookup lookup)
{
    TypeIndexLookups().Remove(lookup);
}

} // namespace KEL
