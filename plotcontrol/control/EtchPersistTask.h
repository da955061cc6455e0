#pragma once
// The state a user gave a plot (the axis ranges scaled to, where the legend and the text regions
// were dragged and what they say), kept for one plot id and shared by every plot control showing
// that id: changes go as host messages to the host's settings registrar, which hands them back to
// every task of the plot through the message chain the tasks are attached to; the state is
// appended to the plot's markup each time the markup goes to the page.
#include <string>
#include <unordered_map>
#include <utility>

#include "com/Ref.h"
#include "foundation/String.h"
#include "foundation/base/SimpleUnknownImp.h"
#include "hostframework/events/MessageChain.h"
#include "hostframework/interfaces/MessageInterfaces.h"
#include "hostframework/interfaces/PlotStateInterfaces.h"
#include "hostframework/interfaces/TraceDrawInterfaces.h"

namespace KEL {

// (max, min); 0/0 means not set.
using ScaleRangePair = std::pair<double, double>;

// A pair stands for a range when neither member is NaN or infinite, max is not the largest double,
// min is not its negative, and the pair is not 0/0.
bool IsScaleRangeSet(const ScaleRangePair& pair);
inline bool IsScaleRangeEmpty(const ScaleRangePair& pair)
{
    return pair.first == 0 && pair.second == 0;
}

class EtchPersistTask final : public SimpleUnknownImp2<IObserver, CAFMessageHandler, 1> {
public:
    // Attaches to `subject` (the plot control's notifications) and its message handler to the
    // chain of `chainOwner` (the host's message chain of the plot's document; without one the task
    // keeps its own), then takes, as if they had just come, the messages `settings` (the host's
    // settings registrar) kept of the plot state. Any of them may be null.
    EtchPersistTask(String plotId, IDisplaySettings* settings, ISubject* subject, IMessageHandler* chainOwner);
    // Leaves the subject and the chain; call before the last release.
    void Disconnect() override;

    const String& PlotId() const { return mPlotId; }
    const ScaleRangePair& XRange() const { return mXRange; }
    const ScaleRangePair& YRange() const { return mYRange; }
    const ScaleRangePair& YFirstRange() const { return mYFirstRange; }
    // Whether the current range is one the user chose (dragged, zoomed, typed into the scale
    // dialog) rather than one fitted to the data (by the view that owns the plot, or by the page's
    // auto-scale): a fitted range may follow the data when it changes, a chosen one stays.
    bool XRangeByHand() const { return mXByHand; }
    bool YRangeByHand() const { return mYByHand; }
    void StoreXRange(const ScaleRangePair& pair, bool byHand = false)
    {
        mXRange = pair;
        mXByHand = byHand;
    }
    void StoreYRange(const ScaleRangePair& pair, bool byHand = false)
    {
        mYRange = pair;
        mYByHand = byHand;
    }

    // To every task of the plot, as host messages to the settings registrar's receiver (the plot
    // id is this task's). `flag` says the range was fitted to the data, not chosen by hand.
    void SendXRange(const ScaleRangePair& pair, bool flag) { SendRange(vx::hf::kPlotXRange, pair, flag); }
    void SendYRange(const ScaleRangePair& pair, bool flag) { SendRange(vx::hf::kPlotYRange, pair, flag); }
    void SendItemPosition(const String& itemId, double xPercent, double yPercent);
    void SendItemText(const String& itemId, const String& text);

    // The ranges a view wants, fitted to its data. With `now` each non-empty pair is sent to every
    // task of the plot; otherwise it is stored here, unless `keep` is set and a range is stored
    // already.
    void SetPersistedScaleRanges(const ScaleRangePair& x, const ScaleRangePair& y, bool now, bool keep);

    // Appends the ranges and the legend's and text regions' positions to a markup text.
    void WriteAxisScaleMarkup(std::wstring& markup) const;

    bool ItemPosition(const String& itemId, std::pair<double, double>& position) const;
    bool ItemText(const String& itemId, String& text) const;

    // IObserver: the plot control's scaling, region and text notifications.
    HRESULT OnAttach(ISubject* subject) override;
    HRESULT OnNotify(ISubject* subject, DWORD eventId, ULONGLONG flags, ULONGLONG value) override;
    // IMessageHandler: a message of the plot state (those of other plots are taken and ignored) is
    // 1; any other goes to the handlers attached behind the task.
    HRESULT HandleMessage(IMessage* message) override;

private:
    ~EtchPersistTask() override;
    // The state a message carries, for whichever plot it names.
    void Take(const vx::hf::PlotStateRecord& record);
    // Completes the record for this plot and sends it to the receiver the host names.
    void SendRecord(vx::hf::PlotStateRecord& record);
    void SendRange(DWORD number, const ScaleRangePair& pair, bool flag);
    void WriteItemPositionsMarkup(std::wstring& markup, const std::wstring& kind) const;

    String mPlotId;
    ISubject* mSubject = nullptr; // not held: the control outlives its task's attachment
    vx::com::Ref<IMessageHandler> mChainOwner; // may be null
    ScaleRangePair mXRange { 0, 0 };
    ScaleRangePair mYRange { 0, 0 };
    ScaleRangePair mYFirstRange { 0, 0 };
    bool mXByHand = false;
    bool mYByHand = false;
    std::unordered_map<std::wstring, std::pair<double, double>> mItemPositions;
    std::unordered_map<std::wstring, std::wstring> mItemTexts;
};

} // namespace KEL
