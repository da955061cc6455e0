/*
 * Keeps one plot's user-set state (axis ranges, item positions and texts) in step with the host's
 * settings registrar. The constructor attaches the task to the control's notifications and the
 * host chain, then replays the registrar's stored messages through HandleMessage. OnNotify turns
 * scaling, region-position and region-text notices into records. SendRecord stamps each record
 * with the registrar's type index and sends it through the host, falling back to Take, which
 * stores it locally. HandleMessage unpacks incoming records with ReadRecord and passes them to
 * Take. WriteAxisScaleMarkup reads the stored state back when the markup goes out.
 */
#include "plotcontrol/control/EtchPersistTask.h"

#include <cfloat>
#include <cmath>
#include <locale>
#include <sstream>

#include "hostframework/events/ComQuery.h"
#include "hostframework/services/CafFrameWork.h"
#include "plotcontrol/control/EtchNotifications.h"

namespace KEL {

// Pairs are (max, min), and 0/0, a max of DBL_MAX or a min of -DBL_MAX all count as unset; {10,
// -2} is a range, while {DBL_MAX, 0} and {0, 0} are not.
bool IsScaleRangeSet(const ScaleRangePair& pair)
{
    // An infinite limit could never be written into markup that compiles: it is no range.
    if (!std::isfinite(pair.first) || !std::isfinite(pair.second))
        return false;
    return pair.first != DBL_MAX && pair.second != -DBL_MAX && !IsScaleRangeEmpty(pair);
}

namespace {

// Uses the classic locale so the decimal point is always '.', whatever the user's locale. The
// default precision of 6 significant digits applies, so 0.123456789 is written as 0.123457.
std::wstring Number(double value)
{
    std::wostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

// Only ASCII letters, digits and '_' count; any other character, including non-ASCII letters,
// separates identifiers.
bool IsIdentifierChar(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_';
}

// The position just after "<name>:" where name stands as a whole identifier (not the end of a
// longer one such as "mylegend", nor the start of "legend_box"), blanks allowed before the colon.
std::wstring::size_type FindProperty(const std::wstring& text, const std::wstring& name, std::wstring::size_type from)
{
    // Each search resumes one past the last hit so later occurrences are tried. In "mylegend: 1,
    // legend : {" the first hit follows 'y' and is skipped; the second skips the blank, finds the
    // colon and returns the index after it. "legend_box:" fails because '_' is neither a blank nor
    // a colon.
    for (auto at = text.find(name, from); at != std::wstring::npos; at = text.find(name, at + 1)) {
        if (at > 0 && IsIdentifierChar(text[at - 1]))
            continue;
        auto after = at + name.size();
        while (after < text.size() && (text[after] == L' ' || text[after] == L'\t'))
            ++after;
        if (after < text.size() && text[after] == L':')
            return after + 1;
    }
    return std::wstring::npos;
}

// The type index of the settings registrar's messages.
WORD PlotStateType()
{
    // A result of 0 is treated as "no registrar type" by ReadRecord and SendRecord.
    return TypeIndexOf<&GUID_SettingsRegistrar>::Get();
}

std::wstring TextOf(IKELString* rep)
{
    // A null string reads as empty, so a record without a plot id only matches an empty plot id.
    if (!rep)
        return {};
    String text;
    text.AssignFromInterface(rep);
    return text.ToWString();
}

// The plot state a message carries: its record, read through the message's data object.
bool ReadRecord(IMessage* message, vx::hf::PlotStateRecord& record)
{
    vx::com::Ref<IUnknown> data;
    // Requires exactly S_OK, not just any success code.
    if (message->GetData(data.Put()) != S_OK || !data)
        return false;
    const auto reader = vx::com::Query<IMessageRecord>(data.Get());
    const BYTE* bytes = nullptr;
    DWORD size = 0;
    if (!reader || FAILED(reader->GetRecord(&bytes, &size)) || !vx::hf::ReadPlotStateRecord(bytes, size, record))
        return false;
    // SendRecord puts the registrar's type index in the high 16 bits of the id and the record
    // number in the low 16. Records of any other type, or read while the type index is 0, are not
    // plot state, and HandleMessage passes them down the chain.
    return PlotStateType() != 0 && (record.id >> 16) == PlotStateType();
}

} // namespace

EtchPersistTask::EtchPersistTask(
    String plotId, IDisplaySettings* settings, ISubject* subject, IMessageHandler* chainOwner)
    : mPlotId(std::move(plotId))
    , mSubject(subject)
    , mChainOwner(chainOwner)
{
    if (mSubject)
        mSubject->Attach(this);
    if (mChainOwner)
        mChainOwner->AddHandler(this);
    // What the registrar kept, taken as if it had just come.
    vx::com::Ref<IStoredMessages> stored;
    // On any failure here the task keeps its 0/0 defaults but stays attached to the subject and
    // the chain.
    if (!settings || FAILED(settings->GetStoredMessages(PlotStateType(), stored.Put())) || !stored)
        return;
    for (;;) {
        IUnknown* item = nullptr;
        ULONG fetched = 0;
        // Stops on anything but S_OK with exactly one item, which includes the S_FALSE returned at
        // the end of the list.
        if (stored->Next(1, &item, &fetched) != S_OK || fetched != 1 || !item)
            break;
        // Takes over the reference Next returned, so every item is released at the end of its
        // iteration, even one that is not an IMessage.
        const auto held = vx::com::Ref<IUnknown>::Adopt(item);
        // Replayed through HandleMessage, so the Accepts check and the type check apply exactly as
        // for live messages.
        if (const auto message = vx::com::Query<IMessage>(item))
            HandleMessage(message.Get());
    }
}

EtchPersistTask::~EtchPersistTask()
{
    // Disconnect clears the subject pointer and moves the chain owner out, so running it after an
    // earlier explicit call does not detach or remove the handler a second time.
    Disconnect();
}

void EtchPersistTask::Disconnect()
{
    if (mSubject)
        mSubject->Detach(this);
    mSubject = nullptr;
    // The owner is held in this local until RemoveHandler returns and is released at the end of
    // the statement.
    if (const auto owner = std::move(mChainOwner))
        owner->RemoveHandler(this);
    CAFMessageHandler::Disconnect();
}

HRESULT EtchPersistTask::HandleMessage(IMessage* message)
{
    // Returns 0 without looking further when the message is null or Accepts returns anything other
    // than S_OK.
    if (!message || Accepts(message) != S_OK)
        return 0;
    vx::hf::PlotStateRecord record;
    // A message that carries no plot-state record goes to the handlers behind this one.
    if (!ReadRecord(message, record))
        return CAFMessageHandler::HandleMessage(message);
    Take(record);
    return 1;
}

void EtchPersistTask::Take(const vx::hf::PlotStateRecord& record)
{
    const std::wstring plot = TextOf(record.plotId);
    // Only the low 16 bits pick the kind, because SendRecord may have put the registrar's type in
    // the high bits.
    switch (record.id & 0xFFFF) {
    case vx::hf::kPlotXRange:
    case vx::hf::kPlotYRange: {
        // Range records must name the plot with exactly the same case; the item records below
        // match ignoring case.
        if (mPlotId.View() != plot)
            return;
        const bool x = (record.id & 0xFFFF) == vx::hf::kPlotXRange;
        ScaleRangePair& range = x ? mXRange : mYRange;
        range = { record.first, record.second };
        (x ? mXByHand : mYByHand) = record.flag == 0;
        // Keeps the first Y range taken while the stored first range was 0/0. A 0/0 record leaves
        // it empty, so the next Y range fills it.
        if (!x && IsScaleRangeEmpty(mYFirstRange))
            mYFirstRange = range;
        return;
    }
    case vx::hf::kPlotItemPosition:
        if (mPlotId.EqualsNoCase(plot.c_str()))
            mItemPositions[TextOf(record.itemId)] = { record.first, record.second };
        return;
    case vx::hf::kPlotItemText:
        if (mPlotId.EqualsNoCase(plot.c_str()))
            mItemTexts[TextOf(record.itemId)] = TextOf(record.text);
        return;
    default:
        return;
    }
}

void EtchPersistTask::SendRecord(vx::hf::PlotStateRecord& record)
{
    // Expects a bare record number in id. With a type index of 0x12 and number 0x3 the id becomes
    // 0x00120003; calling this twice on one record would OR the type in again.
    const DWORD number = record.id;
    record.id = (DWORD(PlotStateType()) << 16) | number;
    record.kind = vx::hf::PlotStateRecordKind(number);
    record.plotId = mPlotId.Rep();
    // The receiver the host names for the registrar's message of this plot, and the message made
    // by the host's message creator; without them the state still holds for this control.
    vx::com::Ref<IUnknown> receiver;
    vx::com::Ref<IMessage> message;
    ISharedHostObject* shared = CAFFrameWork::GetSharedHostObject();
    IMessageCreator* creator = CAFFrameWork::GetMessageCreator();
    // Missing host services, a type index of 0 or a failed receiver lookup leave receiver and
    // message empty, so the record is only taken locally below.
    if (shared && creator && PlotStateType() != 0
        && SUCCEEDED(shared->GetMessageReceiver(record.id, mPlotId.c_str(), GUID_SettingsRegistrar, receiver.Put()))) {
        const std::vector<BYTE> bytes = vx::hf::WritePlotStateRecord(record);
        // The result is not checked; a null message also leads to the local Take below.
        creator->CreateMessage(PlotStateType(), record.id, record.option, 0, bytes.data(), message.Put());
    }
    // A task on no chain of the host's takes its own messages itself.
    const auto target = vx::com::Query<IMessageHandler>(receiver.Get());
    if (!target || !message || FAILED(SendCafMessage(this, target.Get(), message.Get())) || !mChainOwner)
        Take(record);
}

void EtchPersistTask::SendRange(DWORD number, const ScaleRangePair& pair, bool flag)
{
    vx::hf::PlotStateRecord record;
    record.id = number;
    // The option picks how the host treats the message, and the flag carries the same choice
    // inside the record for Take.
    record.option = flag ? vx::hf::kPlotStateAutoOption : vx::hf::kPlotStateOption;
    record.first = pair.first;
    record.second = pair.second;
    record.flag = flag ? 1 : 0;
    SendRecord(record);
}

void EtchPersistTask::SendItemPosition(const String& itemId, double xPercent, double yPercent)
{
    vx::hf::PlotStateRecord record;
    record.id = vx::hf::kPlotItemPosition;
    record.itemId = itemId.Rep();
    record.first = xPercent;
    record.second = yPercent;
    SendRecord(record);
}

void EtchPersistTask::SendItemText(const String& itemId, const String& text)
{
    vx::hf::PlotStateRecord record;
    record.id = vx::hf::kPlotItemText;
    record.itemId = itemId.Rep();
    record.text = text.Rep();
    SendRecord(record);
}

void EtchPersistTask::SetPersistedScaleRanges(const ScaleRangePair& x, const ScaleRangePair& y, bool now, bool keep)
{
    // Sends with the fitted flag set, so every task that takes these stores the range as not
    // chosen by hand.
    if (now) {
        // A view's ranges are fitted to its data: the next data may move them.
        if (!IsScaleRangeEmpty(x))
            SendXRange(x, true);
        if (!IsScaleRangeEmpty(y))
            SendYRange(y, true);
        return;
    }
    // A stored range counts as set when either member is non-zero or a NaN.
    const auto stored = [](const ScaleRangePair& p) { return !IsScaleRangeEmpty(p); };
    // With keep set and {10, 0} already stored, a new {5, 1} is dropped; without keep it is stored
    // as fitted. A 0/0 argument is never stored.
    if (!IsScaleRangeEmpty(x) && !(keep && stored(mXRange)))
        StoreXRange(x);
    if (!IsScaleRangeEmpty(y) && !(keep && stored(mYRange)))
        StoreYRange(y);
}

HRESULT EtchPersistTask::OnAttach(ISubject*)
{
    return S_OK;
}

HRESULT EtchPersistTask::OnNotify(ISubject*, DWORD eventId, ULONGLONG, ULONGLONG value)
{
    // The value is the address of the notice, and a zero value carries no notice.
    if (!value)
        return S_FALSE;
    if (eventId == EtchNotificationId(kXScalingChanged) || eventId == EtchNotificationId(kYScalingChanged)) {
        // The value is the address EtchWvControl::Send passed, so its type must match the event
        // id.
        const auto& notice = *reinterpret_cast<const EtchScalingNotice*>(value);
        if (notice.count < 1 || !notice.values)
            return S_OK;
        // values[1] goes into the max member of the pair and values[0] into the min member.
        const ScaleRangePair pair { notice.values[1], notice.values[0] };
        if (eventId == EtchNotificationId(kXScalingChanged))
            SendXRange(pair, notice.autoScale != 0);
        else
            SendYRange(pair, notice.autoScale != 0);
    } else if (eventId == EtchNotificationId(kRegionPosChanged)) {
        const auto& notice = *reinterpret_cast<const EtchRegionPosNotice*>(value);
        SendItemPosition(notice.regionId, notice.xPercent, notice.yPercent);
    } else if (eventId == EtchNotificationId(kRegionTextChanged)) {
        const auto& notice = *reinterpret_cast<const EtchRegionTextNotice*>(value);
        SendItemText(notice.regionId, notice.text);
    }
    return S_OK;
}

bool EtchPersistTask::ItemPosition(const String& itemId, std::pair<double, double>& position) const
{
    // Exact, case-sensitive lookup on the item id's wide text.
    auto found = mItemPositions.find(itemId.ToWString());
    if (found == mItemPositions.end())
        return false;
    position = found->second;
    return true;
}

bool EtchPersistTask::ItemText(const String& itemId, String& text) const
{
    auto found = mItemTexts.find(itemId.ToWString());
    if (found == mItemTexts.end())
        return false;
    text = String(found->second);
    return true;
}

void EtchPersistTask::WriteAxisScaleMarkup(std::wstring& markup) const
{
    // Empty markup gets nothing appended, neither ranges nor positions.
    if (markup.empty())
        return;
    std::wstring text;
    const auto last = markup.find_last_not_of(L" \t");
    // Adds a separator unless the markup already ends in a comma, ignoring trailing blanks; "a: 1"
    // becomes "a: 1, yscalemin: …".
    if (last == std::wstring::npos || markup[last] != L',')
        text += L", ";
    const auto axis = [&text](const ScaleRangePair& range, const wchar_t* name) {
        const std::wstring n(name);
        // Because pairs are (max, min), second is written as scalemin and first as scalemax. {10,
        // -2} for y gives "yscalemin: -2,yscalemax: 10, do_initial_autoscale_y: false, ".
        if (IsScaleRangeSet(range))
            text += n + L"scalemin: " + Number(range.second) + L"," + n + L"scalemax: " + Number(range.first)
                + L", do_initial_autoscale_" + n + L": false, ";
        else
            text += n + L"scalemin: 0.0, " + n + L"scalemax: 1.0, do_initial_autoscale_" + n + L": true, ";
    };
    // Y is written before X, and the appended text ends with ", ".
    axis(mYRange, L"y");
    axis(mXRange, L"x");
    markup += text;
    WriteItemPositionsMarkup(markup, L"legend");
    WriteItemPositionsMarkup(markup, L"text_region");
}

void EtchPersistTask::WriteItemPositionsMarkup(std::wstring& markup, const std::wstring& kind) const
{
    // Only the first whole "legend:" or "text_region:" property is used, along with the first
    // "id:" found after it.
    const auto body = FindProperty(markup, kind, 0);
    if (body == std::wstring::npos)
        return;
    const auto idValue = FindProperty(markup, L"id", body);
    if (idValue == std::wstring::npos)
        return;
    // The id's value may be quoted with ' or ", and it ends at the next occurrence of the same
    // quote character.
    auto open = markup.find_first_of(L"\"'", idValue);
    if (open == std::wstring::npos)
        return;
    const auto close = markup.find(markup[open], open + 1);
    if (close == std::wstring::npos)
        return;
    auto found = mItemPositions.find(markup.substr(open + 1, close - open - 1));
    if (found == mItemPositions.end())
        return;
    const auto brace = markup.find(L'}', close);
    // Rejecting a brace at index 0 keeps brace - 1 from wrapping around below zero.
    if (brace == std::wstring::npos || brace == 0)
        return;
    // The markup writers put a separator before the closing brace; the position goes before it.
    markup.insert(
        brace - 1, L", x_percent: " + Number(found->second.first) + L", y_percent: " + Number(found->second.second));
}

} // namespace KEL
