/*
 * Lets the HRV detector create, find and remove formula channels in the host document, and link,
 * keep and group them. Each added channel gets a name in the host document and its formula in the
 * calculation engine. A formula the engine refuses is stored in the state's refusals, worded for
 * the user, and StandingRefusal reports the earliest one still standing. Links are kept twice: as
 * ordered key pairs in the state's link set, which answers lookups and blocks duplicates, and as
 * link items in the host document. Channels or records out of range are answered as having no
 * data.
 */
#include "host/hrvdoc/DetectorHostSide.h"

#include <algorithm>
#include <cstdio>

#include "foundation/base/ExceptionBoundary.h"
#include "host/calc/CalcError.h"
#include "host/hrvdoc/LogLines.h"

namespace vx::host {

namespace {

std::string Number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// The engine's refusal of a detector channel in the user's words. The detector's only low-pass
// filter is its first stage, whose cut-off is the LowPassCutoff setting.
ChannelRefusal RefusalOf(const std::wstring& name, const calc::CalcError& e)
{
    // Record() counts from zero but is shown from one. Record 0 at 250 Hz with a 200 Hz cut-off
    // reads "record 1 is sampled at 250 Hz ... (125 Hz)". The second field names the setting to
    // point the user at; any other error leaves it empty.
    if (const auto* cutoff = dynamic_cast<const calc::CutoffError*>(&e))
        return { "record " + std::to_string(cutoff->Record() + 1) + " is sampled at " + Number(cutoff->Rate())
                + " Hz, too slowly for the detector's low-pass cut-off LowPassCutoff of " + Number(cutoff->Cutoff())
                + " Hz, which must lie below half the sample rate (" + Number(0.5 * cutoff->Rate()) + " Hz)",
            "LowPassCutoff" };
    return { "the detector's channel " + NarrowText(name) + " cannot be made: " + e.what(), "" };
}

// A link between two channels, by their numbers and kinds.
std::pair<uint64_t, uint64_t> LinkKey(const HRV::ChannelRef& a, const HRV::ChannelRef& b)
{
    // The channel number fills the high 32 bits and the kind is ORed into the low bits. The pair
    // is ordered, so a link from a to b is a different key from a link from b to a.
    return { (uint64_t(a.mChannel) << 32) | a.mKind, (uint64_t(b.mChannel) << 32) | b.mKind };
}

} // namespace

bool DetectorHostSide::HasData(const HRV::ChannelRef& c, int32_t record)
{
    // A channel or record out of range counts as having no data; the recording is never asked.
    if (c.mChannel >= static_cast<uint32_t>(mState.GetRecording().ChannelCount()) || record < 0
        || record >= RecordCount())
        return false;
    return mState.GetRecording().ChannelLength(static_cast<int>(c.mChannel), record) > 0;
}

double DetectorHostSide::SampleInterval(const HRV::ChannelRef& c, int32_t record)
{
    if (c.mChannel >= static_cast<uint32_t>(mState.GetRecording().ChannelCount()) || record < 0
        || record >= RecordCount())
        return 0.0;
    return mState.GetRecording().ChannelInfo(static_cast<int>(c.mChannel), record).interval;
}

bool DetectorHostSide::AddChannel(const wchar_t* nameText, const wchar_t* formulaText)
{
    return vx::hf::GuardedValue<bool>("host document: add channel", false, [&]() -> bool {
        if (!nameText || !formulaText)
            return false;
        const std::wstring name = nameText, formula = formulaText;
        // The request is logged before any check, so failed and refused additions also appear,
        // prefixed with '+'.
        mState.channelRequests.push_back(L"+" + name);
        vx::hf::ChannelRef ref;
        // This is read before CreateNamedChannel, so a refusal below removes only a name that this
        // call made.
        const bool existed = mState.Document().LookUp(0, name.c_str(), &ref) == S_OK;
        if (FAILED(mState.Document().CreateNamedChannel(0, name.c_str(), nullptr, &ref)))
            return false;
        // A retry first drops the channel's earlier refusals, so only the latest outcome stands.
        ForgetRefusal(name);
        try {
            mState.Engine().SetFormula(name, formula);
        } catch (const calc::CalcError& e) {
            if (auto* log = mState.Log())
                log->push_back("channel refused " + NarrowText(name) + ": " + e.what());
            mState.refusals.emplace_back(name, RefusalOf(name, e));
            // A refused new channel leaves no empty name behind.
            if (!existed)
                mState.Document().RemoveName(0, name.c_str());
            return false;
        }
        // names holds each accepted channel once, even when its formula is set again.
        if (std::find(mState.names.begin(), mState.names.end(), name) == mState.names.end())
            mState.names.push_back(name);
        return true;
    });
}

bool DetectorHostSide::RemoveChannel(const wchar_t* nameText, bool)
{
    return vx::hf::GuardedValue<bool>("host document: remove channel", false, [&]() -> bool {
        if (!nameText)
            return false;
        const std::wstring name = nameText;
        // The removal is logged with '-' and the refusal forgotten even when the engine has no
        // such channel. In that case nothing else changes and the result is false.
        mState.channelRequests.push_back(L"-" + name);
        ForgetRefusal(name);
        if (!mState.Engine().HasChannel(name))
            return false;
        mState.names.erase(std::remove(mState.names.begin(), mState.names.end(), name), mState.names.end());
        return mState.Document().RemoveName(0, name.c_str()) == S_OK;
    });
}

void DetectorHostSide::ForgetRefusal(const std::wstring& name)
{
    std::erase_if(mState.refusals, [&](const auto& refusal) { return refusal.first == name; });
}

ChannelRefusal DetectorHostSide::StandingRefusal() const
{
    return mState.refusals.empty() ? ChannelRefusal {} : mState.refusals.front().second;
}

bool DetectorHostSide::FindChannel(const wchar_t* nameText, HRV::ChannelRef& out)
{
    return vx::hf::GuardedValue<bool>("host document: find channel", false, [&]() -> bool {
        if (!nameText)
            return false;
        const std::wstring name = nameText;
        vx::hf::ChannelRef ref;
        // A channel is found only when both the engine and the document know the name. The number
        // and kind come from the document's reference.
        if (!mState.Engine().HasChannel(name) || mState.Document().LookUp(0, name.c_str(), &ref) != S_OK)
            return false;
        out = { ref.number, ref.kind };
        return true;
    });
}

bool DetectorHostSide::HasChannelLink(const HRV::ChannelRef& a, const HRV::ChannelRef& b)
{
    return mState.links.count(LinkKey(a, b)) > 0;
}
// A link is also the host document's link item under the channel linked to, where readers of
// the document's links (the event walk) find it.
bool DetectorHostSide::AddChannelLink(const HRV::ChannelRef& a, const HRV::ChannelRef& b)
{
    // The set refuses a pair that is already linked, so a second call adds no duplicate link item.
    if (!mState.links.insert(LinkKey(a, b)).second)
        return false;
    // The item placed under b names a; RemoveChannelLink builds the same item to take it out
    // again.
    const vx::hf::LinkItem item { a.mChannel, a.mKind, 0x801D0001u, 0 };
    mState.Document().AddLinkItem(0, { b.mChannel, b.mKind }, &item);
    return true;
}
bool DetectorHostSide::RemoveChannelLink(const HRV::ChannelRef& a, const HRV::ChannelRef& b)
{
    if (mState.links.erase(LinkKey(a, b)) == 0)
        return false;
    const vx::hf::LinkItem item { a.mChannel, a.mKind, 0x801D0001u, 0 };
    mState.Document().RemoveLinkItem(0, { b.mChannel, b.mKind }, &item);
    return true;
}

bool DetectorHostSide::SetChannelKept(const wchar_t* name, WORD state)
{
    if (!name || !mState.Engine().HasChannel(name))
        return false;
    // operator[] creates the channel's entry on first use. The kept state is the pair's first half
    // and the group its second.
    mState.keptChannels[name].first = state;
    if (auto* log = mState.Log())
        log->push_back("channel.kept " + NarrowText(name) + " " + HexText(state));
    return true;
}

bool DetectorHostSide::SetChannelGroup(const wchar_t* name, const wchar_t* group)
{
    if (!name || !group || !mState.Engine().HasChannel(name))
        return false;
    // Only the group half changes; a channel grouped before it is kept holds a kept state of 0.
    mState.keptChannels[name].second = group;
    if (auto* log = mState.Log())
        log->push_back("channel.group " + NarrowText(name) + " " + NarrowText(group));
    return true;
}

} // namespace vx::host
