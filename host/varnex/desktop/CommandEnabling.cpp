/*
 * Answers whether a document enables a command by wrapping the caller's vx::ui::CommandEnabler in
 * a stack-held ICommandEnabler adapter and handing it to the document's OnCommandEnable. The
 * adapter forwards text, enabled state and check state to the element.
 */
#include "host/varnex/desktop/CommandEnabling.h"

namespace varnex {

namespace {

// Lives on the stack for one question; the document must not keep it.
class ElementEnabler final : public ICommandEnabler {
public:
    explicit ElementEnabler(vx::ui::CommandEnabler& element)
        : mElement(element)
    {
    }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IUnknown::kIid || iid == ICommandEnabler::kIid) {
            *out = static_cast<ICommandEnabler*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The fixed counts never reach zero and nothing is deleted, since the object's lifetime is the
    // stack frame of AskDocumentToEnable.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT SetText(const wchar_t* text) override
    {
        if (!text)
            return E_POINTER;
        mElement.SetText(text);
        return S_OK;
    }
    HRESULT Enable(WORD enabled) override
    {
        mElement.Enable(enabled != 0);
        return S_OK;
    }
    HRESULT SetCheck(WORD checked) override
    {
        // Any nonzero WORD becomes 1, so the element only ever sees 0 or 1.
        mElement.SetCheck(checked != 0 ? 1 : 0);
        return S_OK;
    }

private:
    vx::ui::CommandEnabler& mElement;
};

} // namespace

HRESULT AskDocumentToEnable(ICAFCommandHandler* document, DWORD commandId, vx::ui::CommandEnabler& element)
{
    if (!document)
        return S_FALSE;
    ElementEnabler enabler(element);
    const HRESULT hr = document->OnCommandEnable(commandId, &enabler);
    // S_OK only when the document answered S_OK and also marked the element handled; a null
    // document or any other outcome gives S_FALSE.
    return hr == S_OK && element.WasHandled() ? S_OK : S_FALSE;
}

} // namespace varnex
