/*
 * Exports the RR intervals of an HRV analysis as a text file through a save-as class object the
 * host registers. The host queries the object for its save-as and file-description interfaces,
 * then calls Save with the chosen file name and the host document. Save finds the HRV document
 * behind the host document, and WriteRRIntervals writes that document engine's intervals, one per
 * CR LF line. A missing analysis or a failed write is shown in a message box and returned as
 * kRRExportFailed.
 */
#include "hrv/module/RRExport.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <fstream>
#include <memory>
#include <typeinfo>

#include "com/Ref.h"
#include "foundation/String.h"
#include "foundation/Utf.h"
#include "hostframework/services/CafFrameWork.h"
#include "hrv/core/HRVInterfaces.h"
#include "hrv/core/ModuleObjects.h"
#include "hrv/datapad/Parameters.h"
#include "hrv/document/Document.h"
#include "log/Log.h"

namespace HRV {
namespace {

constexpr UINT kIconError = 0x10;

// Hands the caller a copy of the string's representation through `out`, or returns E_POINTER when
// `out` is null.
HRESULT HandOut(const KEL::String& text, IKELString** out)
{
    if (!out)
        return E_POINTER;
    *out = text.CopyRep();
    return S_OK;
}

// Turns the host's file name into the UTF-8 narrow path that the file stream and std::remove take.
std::string NarrowPath(IKELString* name)
{
    const KEL::String path(name);
    const std::wstring wide(path.c_str());
    return KEL::Utf16ToUtf8(wide.c_str(), wide.size());
}

} // namespace

// Opening with trunc creates or empties the file, so older content is replaced. An empty list
// leaves an empty file and gives S_FALSE. E_FAIL means the file could not be opened or a write
// failed.
HRESULT WriteRRIntervals(const std::string& path, const std::vector<double>& intervals)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return E_FAIL;
    char text[40];
    for (double rr : intervals) {
        // The general format with 6 significant digits, independent of the process locale.
        const auto r = std::to_chars(text, text + sizeof text - 2, rr, std::chars_format::general, 6);
        char* end = r.ptr;
        *end++ = '\r';
        *end++ = '\n';
        out.write(text, end - text);
    }
    // Closing flushes the stream, so a write error is only certain to show in fail() after this.
    out.close();
    if (out.fail())
        return E_FAIL;
    return intervals.empty() ? S_FALSE : S_OK;
}

HRESULT RRIntervalSaveClassObject::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // IUnknown and ICAFClassObject share one pointer, so identity queries compare equal. The count
    // is raised only when an interface is found.
    if (iid == IUnknown::kIid || iid == ICAFClassObject::kIid)
        *out = static_cast<ICAFClassObject*>(this);
    else if (iid == IFileSaveAsClass::kIid)
        *out = static_cast<IFileSaveAsClass*>(this);
    else if (iid == IFileSaveAsClass2::kIid)
        *out = static_cast<IFileSaveAsClass2*>(this);
    else if (iid == IDocFileDescr::kIid)
        *out = static_cast<IDocFileDescr*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG RRIntervalSaveClassObject::Release()
{
    const ULONG count = --mCount;
    if (count == 0) {
        mCount = 0xC0000001u;
        delete this;
    }
    return count;
}

HRESULT RRIntervalSaveClassObject::GetClassId(DWORD* id)
{
    if (!id)
        return E_POINTER;
    // The high 16 bits hold the HRV document's host type index and the low half holds 4, so type
    // index 0x0012 gives 0x00120004. The value is computed once, on the first call.
    static const DWORD classId = (DWORD(HostTypeIndex(GUID_HRVDocumentObj)) << 16) | 4;
    *id = classId;
    return S_OK;
}

HRESULT RRIntervalSaveClassObject::GetCategory(const GUID** out)
{
    if (!out)
        return E_POINTER;
    static constexpr GUID category = kSaveAsCategory;
    *out = &category;
    return S_OK;
}

HRESULT RRIntervalSaveClassObject::GetIdText(IKELString** out)
{
    if (!out)
        return E_POINTER;
    // The undecorated name of the object's own class, as a type name reads in C++ ("class " and
    // the qualified name).
    const char* mangled = typeid(*this).name();
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, so it is freed with std::free. When demangling
    // fails (status is nonzero), the mangled name is used instead.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    const std::string text = std::string("class ") + (status == 0 && name ? name.get() : mangled);
    // The narrow text is widened one char at a time, which keeps ASCII names unchanged.
    return HandOut(KEL::String(std::wstring(text.begin(), text.end())), out);
}

HRESULT RRIntervalSaveClassObject::GetExtension(IKELString** out)
{
    return HandOut(TitleOr(RRExportExtension(), L"txt"), out);
}
HRESULT RRIntervalSaveClassObject::GetTypeName(IKELString** out)
{
    return HandOut(TitleOr(RRExportTypeName(), L"HRV RR Interval Text File"), out);
}
HRESULT RRIntervalSaveClassObject::GetFlags(DWORD* out)
{
    return out ? (*out = 2, S_OK) : E_POINTER;
}
HRESULT RRIntervalSaveClassObject::GetOrder(DWORD* out)
{
    return out ? (*out = 1, S_OK) : E_POINTER;
}

HRESULT RRIntervalSaveClassObject::Save(IUnknown*, IKELString* fileName, DWORD, DWORD, IUnknown* document)
{
    if (!fileName)
        return E_POINTER;
    // A document without the host's data interface is refused before any file is touched.
    if (!vx::com::Query<IHostDocumentData>(document))
        return E_FAIL;
    const std::string path = NarrowPath(fileName);
    const std::wstring caption = TitleOr(RRExportTypeName(), L"HRV RR Interval Text File").ToWString();
    Document* hrv = FindDocument(document);
    // Without an HRV analysis, the file at the chosen path is removed, so nothing is left under
    // that name, and the user is told that no data was saved.
    if (!hrv) {
        std::remove(path.c_str());
        const std::wstring text = TitleOr(
            RRExportNoAnalysis(), L"HRV Export RR Interval requires a valid HRV analysis. No data will be saved.")
                                      .ToWString();
        HostMessageBox(nullptr, text.c_str(), caption.c_str(), kIconError, 0, 0, 0, 0, 0);
        return kRRExportFailed;
    }
    // The S_FALSE that an empty interval list gives is passed through to the host as a success.
    const HRESULT hr = WriteRRIntervals(path, hrv->Engine().mRR);
    if (FAILED(hr)) {
        // A file that could not be written is a failure the user hears of, not a silent success.
        vx::log::WriteLine("HRV RR export: cannot write " + path);
        const std::wstring text = L"The RR intervals could not be written to " + KEL::Utf8ToWide(path) + L".";
        HostMessageBox(nullptr, text.c_str(), caption.c_str(), kIconError, 0, 0, 0, 0, 0);
        return kRRExportFailed;
    }
    return hr;
}

} // namespace HRV
