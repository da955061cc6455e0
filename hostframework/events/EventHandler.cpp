/*
 * Connects event handlers to the framework's command, observer and message dispatch.
 * CAFEventHandlerT<1> dispatches to itself. CAFCppEventHandler can give its subjects and message
 * source to a proxy, which forwards each call to the handler through mHandler until either side
 * breaks the link. The handler template and the proxy both remove themselves from the event
 * handler registry when destroyed.
 */
#include "hostframework/events/EventHandler.h"

#include <utility>

#include "foundation/base/MakeRef.h"
#include "hostframework/services/CafFrameWork.h"

// ---- CAFEventHandlerT<1>

CAFEventHandlerT<1>::CAFEventHandlerT()
{
    // Fetched here so that the registry is at hand when the destructor needs it.
    CAFFrameWork::GetEventHandlerRegistry();
}

CAFEventHandlerT<1>::~CAFEventHandlerT()
{
    // With no registry at hand nothing is forgotten.
    if (ISubjectRegistry* registry = CAFFrameWork::GetEventHandlerRegistry())
        registry->ForgetObserver(static_cast<IObserver*>(this));
}

HRESULT CAFEventHandlerT<1>::OnCommand(DWORD id)
{
    return DispatchCommand(this, id);
}

HRESULT CAFEventHandlerT<1>::OnCommandEnable(DWORD id, ICommandEnabler* enabler)
{
    return DispatchCommandEnable(this, id, enabler);
}

HRESULT CAFEventHandlerT<1>::OnCommandNotify(DWORD id, DWORD code, ULONGLONG a, ULONGLONG b)
{
    return DispatchCommandNotify(this, id, code, a, b);
}

HRESULT CAFEventHandlerT<1>::OnAttach(ISubject* subject)
{
    // Registers this observer with the subject for each entry of the handler's table.
    RegisterAction action(subject, static_cast<IObserver*>(this));
    ForEachEntry(action);
    return 0;
}

HRESULT CAFEventHandlerT<1>::OnNotify(ISubject*, DWORD eventId, ULONGLONG a, ULONGLONG b)
{
    DispatchObserverEvent(this, eventId, a, b);
    return 0;
}

HRESULT CAFEventHandlerT<1>::HandleMessage(IMessage* message)
{
    // A message that is not accepted returns 0 without dispatch.
    if (Accepts(message) != S_OK)
        return 0;
    // A message the table handles returns 1; any other goes to the base handler.
    if (DispatchMessageEvent(this, message))
        return 1;
    return CAFMessageHandler::HandleMessage(message);
}

HRESULT CAFEventHandlerT<1>::HandleTableMessage(IMessage* message)
{
    // Calls the virtual HandleMessage, so a proxy's call arrives in this handler's own message
    // handling.
    return static_cast<IMessageHandler*>(this)->HandleMessage(message);
}

// ---- CAFCppEventHandler

CAFCppEventHandler::~CAFCppEventHandler()
{
    // Clears the proxy's back pointer first, so the proxy stops forwarding to this handler.
    DetachProxy();
    // The subjects are listed, not owned.
    mSubjects.RemoveRange(0, mSubjects.Count());
}

void CAFCppEventHandler::SetProxy(CAFProxyEventHandlerBase* proxy)
{
    // Any earlier proxy is let go before the new one is taken; a null proxy just leaves none.
    DetachProxy();
    if (!proxy)
        return;
    mProxy = vx::com::Ref<IObserver>(proxy->AsObserver());
    // The back pointer through which the proxy forwards commands, events and messages.
    proxy->mHandler = this;
    vx::com::Ref<IMessageHandler> source;
    // The handler adopts the proxy's message source.
    static_cast<IMessageHandler*>(proxy)->GetSource(source.Put());
    SetSource(source.Get(), true);
    // The proxy is attached to every listed subject; null entries are skipped.
    for (std::uint32_t i = 0; i < mSubjects.Count(); ++i)
        if (ISubject* subject = mSubjects[i])
            subject->Attach(proxy->AsObserver());
}

void CAFCppEventHandler::DetachProxy()
{
    // Moving out empties mProxy before the proxy's link is reset.
    if (const auto proxy = std::move(mProxy))
        static_cast<CAFProxyEventHandlerBase*>(proxy.Get())->mHandler = nullptr;
}

void CAFCppEventHandler::AddSubject(ISubject* subject)
{
    if (subject)
        mSubjects.Add(subject);
}

// ---- CAFProxyEventHandlerBase

CAFProxyEventHandlerBase::~CAFProxyEventHandlerBase()
{
    // Breaks the link from both sides before the proxy goes away.
    if (mHandler)
        mHandler->DetachProxy();
    if (ISubjectRegistry* registry = CAFFrameWork::GetEventHandlerRegistry())
        registry->ForgetObserver(static_cast<IObserver*>(this));
}

HRESULT CAFProxyEventHandlerBase::OnCommand(DWORD id)
{
    return mHandler ? DispatchCommand(mHandler, id) : 0;
}

HRESULT CAFProxyEventHandlerBase::OnCommandEnable(DWORD id, ICommandEnabler* enabler)
{
    return mHandler ? DispatchCommandEnable(mHandler, id, enabler) : 0;
}

HRESULT CAFProxyEventHandlerBase::OnCommandNotify(DWORD id, DWORD code, ULONGLONG a, ULONGLONG b)
{
    return mHandler ? DispatchCommandNotify(mHandler, id, code, a, b) : 0;
}

HRESULT CAFProxyEventHandlerBase::OnAttach(ISubject* subject)
{
    // Without a handler the attach is answered 1 and nothing is registered.
    if (!mHandler)
        return 1;
    RegisterAction action(subject, static_cast<IObserver*>(this));
    mHandler->ForEachEntry(action);
    return 0;
}

HRESULT CAFProxyEventHandlerBase::OnNotify(ISubject*, DWORD eventId, ULONGLONG a, ULONGLONG b)
{
    if (mHandler)
        DispatchObserverEvent(mHandler, eventId, a, b);
    return 0;
}

HRESULT CAFProxyEventHandlerBase::HandleMessage(IMessage* message)
{
    if (Accepts(message) != S_OK)
        return 0;
    if (mHandler) {
        // The connected object's own messages are not delivered back to it either.
        DWORD flags = 0;
        message->GetFlags(&flags);
        // For a message flagged not to go back to its sender, the handler's own messages are
        // dropped.
        if (flags & IMessage::kFlagNotToSender) {
            WORD isSender = 0;
            message->IsSender(mHandler->SenderToken(), &isSender);
            if (isSender)
                return 0;
        }
        // A nonzero result from the handler is returned as is; zero falls through to the base
        // handler.
        if (const HRESULT handled = mHandler->HandleTableMessage(message))
            return handled;
    }
    return CAFMessageHandler::HandleMessage(message);
}

// ---- CAFProxyEventHandler

const KEL::InterfaceMapEntry* CAFProxyEventHandler::GetInterfaceMap()
{
    static const KEL::InterfaceMapEntry map[] = {
        KEL::MapEntry<CAFProxyEventHandler, ICAFCommandHandler>(),
        KEL::MapEntry<CAFProxyEventHandler, IObserver>(),
        KEL::MapEntry<CAFProxyEventHandler, IMessageHandler>(),
        KEL::kMapEnd,
    };
    return map;
}

CAFProxyEventHandler* CAFProxyEventHandler::Create()
{
    // Detach passes the new object's reference to the caller.
    return vx::com::MakeRef<KEL::CComObject<CAFProxyEventHandler>>().Detach();
}
