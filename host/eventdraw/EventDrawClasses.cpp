/*
 * Keeps one event-draw class per event type, holding references to its class and drawing-policy
 * interfaces and its record size. Add takes an object only when both interfaces answer, the type
 * is new and the size is non-zero. MarkColour and HintText reach an entry through Find and answer
 * zero colour or empty text on failure.
 */
#include "host/eventdraw/EventDrawClasses.h"

#include "log/Log.h"

#include <cstdio>

namespace vx::eventdraw {

namespace {

std::string Hex(DWORD value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

} // namespace

HRESULT EventDrawClasses::Add(IUnknown* classObject)
{
    if (!classObject)
        return E_POINTER;
    auto cls = vx::com::Query<IEventDrawClass>(classObject);
    if (!cls)
        return S_FALSE;
    auto draw = vx::com::Query<IEventDrawPolicy>(cls.Get());
    if (!draw)
        return S_FALSE;
    DWORD type = 0;
    ULONG size = 0;
    // A later class for a type already taken is refused with S_FALSE and a log line, as is one
    // whose queries fail or whose record size is zero.
    if (FAILED(cls->GetEventType(&type)) || FAILED(cls->GetRecordSize(&size)) || size == 0 || mByType.count(type)) {
        vx::log::WriteLine("host: an event-draw class for the event type " + Hex(type) + " was not taken");
        return S_FALSE;
    }
    // A reference on each interface: an object may count them apart.
    mByType.emplace(type, Entry { std::move(cls), std::move(draw), size });
    return S_OK;
}

int EventDrawClasses::AddAll(const std::vector<IUnknown*>& objects)
{
    int kept = 0;
    for (IUnknown* object : objects)
        if (Add(object) == S_OK)
            ++kept;
    return kept;
}

const EventDrawClasses::Entry* EventDrawClasses::Find(DWORD type, std::size_t bytes) const
{
    const auto it = mByType.find(type);
    // A buffer shorter than the type's record size gets no entry, for example 8 bytes against a
    // 12-byte record.
    if (it == mByType.end() || bytes < it->second.recordSize)
        return nullptr;
    return &it->second;
}

HRESULT EventDrawClasses::MarkColour(DWORD type, const void* record, std::size_t bytes, DWORD& colour) const
{
    colour = 0;
    const Entry* e = Find(type, bytes);
    if (!e)
        return E_INVALIDARG;
    // The record is a whole one of the type (Find saw to that).
    const HRESULT hr = e->draw->GetColour(0, record, &colour);
    if (FAILED(hr))
        colour = 0;
    return hr;
}

HRESULT EventDrawClasses::HintText(DWORD type, const void* record, std::size_t bytes, std::wstring& text) const
{
    text.clear();
    const Entry* e = Find(type, bytes);
    if (!e)
        return E_INVALIDARG;
    BSTR hint = nullptr;
    const HRESULT hr = e->draw->GetText(0, nullptr, -1, record, nullptr, &hint);
    if (SUCCEEDED(hr) && hint)
        text.assign(hint, SysStringLen(hint));
    // Freeing a null BSTR does nothing, so this covers both outcomes.
    SysFreeString(hint);
    return hr;
}

void EventDrawClasses::Clear()
{
    // Each entry lets go of its drawing interface, then of its class.
    std::map<DWORD, Entry> classes;
    // The swap empties mByType before the old entries are destroyed at the end of scope.
    classes.swap(mByType);
}

} // namespace vx::eventdraw
