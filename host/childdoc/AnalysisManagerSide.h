#pragma once
// The host's analysis manager (IAnalysisManager): the analyses that register with it as its
// clients, numbered from 1 in the order they came, until they are dropped. A child document
// reaches it through its child site's host object. It lives as long as the host document, so its
// references are not counted.
#include "host/childdoc/ChildHostState.h"
#include "hostframework/interfaces/ChildSiteInterfaces.h"

namespace vx::host {

class AnalysisManagerSide : public IAnalysisManager {
public:
    explicit AnalysisManagerSide(ChildHostState& state)
        : mState(state)
    {
    }
    AnalysisManagerSide(const AnalysisManagerSide&) = delete;
    AnalysisManagerSide& operator=(const AnalysisManagerSide&) = delete;

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    HRESULT Register(const wchar_t* title, const wchar_t* group, int32_t* clientId) override;
    HRESULT Drop(int32_t clientId) override;
    HRESULT ReportStored(int32_t clientId, DWORD index, IPersistStreamInit* object, DWORD flags) override;
    HRESULT Confirm(int32_t clientId) override;
    HRESULT ReportRange(
        int32_t clientId, DWORD value, const vx::hf::DocPosition* start, const vx::hf::DocPosition* end) override;

private:
    ChildHostState& mState;
};

} // namespace vx::host
