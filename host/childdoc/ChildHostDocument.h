#pragma once
// The host document as the HRV document sees it: the host's document of a recording (its
// calculation engine with the detector's named channels and the extension's enumerators, its
// online registry and sampling) with the interfaces the HRV document calls, each answered by its
// own side over the one shared state (ChildHostState):
//   ChildDocumentServices  the services the document asks its recording document for: selection,
//                          busy state, data-child store, child site and its store, online
//                          registry, updates, channel settings;
//   DocumentMessages       the messages the document sends through the host's router;
//   AnalysisHostSide       record timing, live events, the host's comments (read through the
//                          host document object's interfaces, ChildHostDocumentObject);
//   AnalysisManagerSide    IAnalysisManager: the analyses registered as clients;
//   DialogServiceSide      IDialogService: the settings dialog answered from the options.
// The document itself attaches the HRV document, registers the extension's classes with the
// engine and can play a recording into itself as if it were being sampled.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/caf/CafHost.h"
#include "host/caf/PlotStateRegistrar.h"
#include "host/childdoc/AnalysisHostSide.h"
#include "host/childdoc/AnalysisManagerSide.h"
#include "host/childdoc/ChildDocumentServices.h"
#include "host/childdoc/ChildHostState.h"
#include "host/childdoc/DialogServiceSide.h"
#include "host/childdoc/DocumentMessages.h"
#include "host/tracedraw/TraceHost.h"

namespace vx::host {

// The sides are constructed after the state they share.
class ChildHostDocument final : public ChildHostState,
                                public AnalysisHostSide,
                                public AnalysisManagerSide,
                                public DialogServiceSide {
public:
    using ChannelRefusal = vx::host::ChannelRefusal;

    ChildHostDocument(std::shared_ptr<Recording> recording, ChildHostOptions options = {});
    ~ChildHostDocument();

    // The document's message handler (messages routed back to it) and its observer (the host's
    // notifications: a channel that gets or loses its calculation), held until Detach. The
    // messages the document sends through the host's router come to this host document, and
    // while it is attached the host's message boxes are answered from the options
    // (messageBoxAnswer; the handler there before when it is 0).
    void Attach(IUnknown* document);
    void Detach();

    // The identity of the document's child site, which the host's attach notification carries.
    ULONGLONG ChildSite() const { return mServices.ChildSiteValue(); }
    // The document as the extension's enumerators reach its data children (IDataChildHost, whose
    // container holds them); borrowed, it lives as long as this document. The host creates the
    // enumerators of its formulas with it.
    IUnknown* DataStore() { return static_cast<IDataChildHost*>(&mServices); }

    // The analysis asks for the record count: the recording's.
    using ChildHostState::RecordCount;
    // The host's selection.
    using ChildHostState::GetSelection;
    using ChildHostState::SelectionIsPoint;

    // Online play: the host document samples a record of `source` into a new record in blocks of
    // `blockSeconds`, and its sinks hear each step: may start; record start, new data per block,
    // record end; sampling end; sampling finished. Every block is delivered before it returns,
    // as fast as the document takes them. False when the sink refused to start.
    bool PlayOnline(const Recording& source, int sourceRecord, double blockSeconds);
    // The same play paced at `speed` times real time: it returns at once, and the window system's
    // timer delivers one block per tick on this (the user-interface) thread until the record is
    // played, so the windows stay responsive. False when a play is under way, the channels do not
    // match, the speed is not positive or the sink refused to start.
    bool StartOnlinePlay(std::shared_ptr<const Recording> source, int sourceRecord, double blockSeconds, double speed);
    bool OnlinePlaying() const;
    // Ends a paced play now (the record keeps what was played).
    void StopOnlinePlay();

    // The services a child document asks its recording document for by QueryInterface (host
    // state, data-child store, ...); borrowed, they live as long as this document.
    IUnknown* Services() { return static_cast<IHostState*>(&mServices); }

    // The setting that the document names for a channel's formula (IChannelSettingName, when the
    // document answers it); empty when it names none.
    std::wstring SettingOfChannel(const std::wstring& channel) const;

    // The named channels that a formula computes (not a channel calculation), in the order they
    // were made.
    std::vector<std::wstring> NamedChannels();

    // Makes the calculation-enumerator classes among the extension's class objects callable from
    // this document's formulas: created with its data store, and told while a record grows.
    // Returns how many were registered (the engine's refusal propagates as CalcError).
    int RegisterEnumerators(const std::vector<IUnknown*>& classObjects);
    // Takes the channel-calculation classes and their settings classes among the extension's
    // class objects, and makes the factory of the formula calculations their calculations ask
    // for, under the keys of the framework's type registry.
    void RegisterCalculationClasses(const std::vector<IUnknown*>& classObjects, ITypeIdRegistry* types);
    CalculationClassRegistry& CalculationClasses() { return calcClasses; }

    // The user changes a channel's trace colour or the graticule colour (COLORREF): the colour is
    // kept, and the document's views hear of it (the host's recording event 8) and draw again.
    void SetTraceColour(std::uint32_t channel, DWORD colour);
    void SetGraticuleColour(DWORD colour);
    IHostClassObject* CalculationFactory() { return calcFactory.Get(); }

    // Where the plots of the document's views keep their state: the registrar given (held; a
    // window's own), or the process's while none is given. The document's host object hands it
    // out as its settings object and as its message chain.
    void SetPlotStates(caf::PlotStateRegistrar* registrar)
    {
        mPlotStates = vx::com::Ref<caf::PlotStateRegistrar>(registrar);
    }
    caf::PlotStateRegistrar& PlotStates() const
    {
        return mPlotStates ? *mPlotStates.Get() : *caf::PlotStateRegistrarObject();
    }

private:
    int AnswerMessageBox(const caf::MessageBoxRequest& request);
    void NotifyChannelSetup(std::uint32_t channel, IChannelCalc* calc);
    bool BeginOnline(const Recording& source, int sourceRecord);
    void DeliverOnline(const std::vector<std::span<const float>>& block);
    void EndOnline();

    ChildDocumentServices mServices { static_cast<ChildHostState&>(*this), static_cast<AnalysisHostSide&>(*this),
        { static_cast<AnalysisManagerSide*>(this), static_cast<DialogServiceSide*>(this) } };
    DocumentMessages mMessages { *this };
    bool mAnswersBoxes = false; // among the documents that answer message boxes until Detach
    bool mOnlineShared = false; // the record being sampled shares the source's decoded channels
    std::unique_ptr<TimedPlayback> mPlay;
    vx::com::Ref<caf::PlotStateRegistrar> mPlotStates;
};

} // namespace vx::host
