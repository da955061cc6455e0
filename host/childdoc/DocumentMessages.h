#pragma once
// The host document's handler of the messages its child document sends through the host's
// message router (bound to the document as their source): the host's own messages (open a view,
// a channel's guide lines, show a comment) are answered here, every other is handed back to the
// document's own handler, as the host routes a document's messages.
#include "host/childdoc/ChildHostState.h"
#include "hostframework/interfaces/MessageInterfaces.h"

namespace vx::host {

class DocumentMessages final : public IMessageHandler {
public:
    explicit DocumentMessages(ChildHostState& state)
        : mState(state)
    {
    }
    DocumentMessages(const DocumentMessages&) = delete;
    DocumentMessages& operator=(const DocumentMessages&) = delete;

    // It lives as long as the host document: its references are not counted.
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    // 1 when handled (or handed back and handled by the document), 0 otherwise; E_INVALIDARG for a
    // host message whose record is not the one its id has.
    HRESULT HandleMessage(IMessage* message) override;
    HRESULT AddHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT RemoveHandler(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT SetParent(IMessageHandler*) override { return E_NOTIMPL; }
    HRESULT GetSource(IMessageHandler** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT Accepts(IMessage*) override { return S_OK; }

private:
    HRESULT HostMessage(DWORD id, DWORD flags, IMessage* message);
    HRESULT ShowComment(IMessage* message);

    ChildHostState& mState;
};

} // namespace vx::host
