/*
 * Implements the host's analysis manager over the shared ChildHostState. Register hands out client
 * ids and keeps each title in managerClients, and Drop and Confirm look ids up there. ReportStored
 * only checks its client and object, and ReportRange only logs. Each call that logs appends one
 * line to the state's log when one is present.
 */
#include "host/childdoc/AnalysisManagerSide.h"

namespace vx::host {

HRESULT AnalysisManagerSide::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid != IUnknown::kIid && iid != IAnalysisManager::kIid)
        return E_NOINTERFACE;
    *out = static_cast<IAnalysisManager*>(this);
    return S_OK;
}

HRESULT AnalysisManagerSide::Register(const wchar_t* title, const wchar_t*, int32_t* clientId)
{
    if (!clientId || !title)
        return E_POINTER;
    // The next id is the largest id held plus one. With clients 1 and 3 left after 2 was dropped,
    // the next is 4. Once every client is dropped, numbering restarts at 1.
    const int32_t id = mState.managerClients.empty() ? 1 : mState.managerClients.rbegin()->first + 1;
    mState.managerClients[id] = title;
    *clientId = id;
    if (auto* log = mState.Log())
        log->push_back("manager.register " + std::to_string(id));
    return S_OK;
}

HRESULT AnalysisManagerSide::ReportStored(int32_t clientId, DWORD, IPersistStreamInit* object, DWORD flags)
{
    if (!object || !mState.managerClients.count(clientId))
        return E_INVALIDARG;
    if (auto* log = mState.Log())
        log->push_back("manager.stored " + std::to_string(clientId) + " " + std::to_string(flags));
    return S_OK;
}

HRESULT AnalysisManagerSide::Drop(int32_t clientId)
{
    if (auto* log = mState.Log())
        log->push_back("manager.drop " + std::to_string(clientId));
    // The drop is logged even for an unknown id. S_FALSE tells the caller that no client had that
    // id.
    return mState.managerClients.erase(clientId) ? S_OK : S_FALSE;
}

HRESULT AnalysisManagerSide::Confirm(int32_t clientId)
{
    return mState.managerClients.count(clientId) ? S_OK : S_FALSE;
}

HRESULT AnalysisManagerSide::ReportRange(
    int32_t clientId, DWORD value, const vx::hf::DocPosition*, const vx::hf::DocPosition*)
{
    if (auto* log = mState.Log())
        log->push_back("manager.range " + std::to_string(clientId) + " " + std::to_string(value));
    return S_OK;
}

} // namespace vx::host
