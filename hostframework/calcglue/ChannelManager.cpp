/*
 * Connects a channel source and a host object factory so that named channels get formula
 * calculations, and adds helpers for links, value ranges, unit text, channel names and a view's
 * time window. Each operation queries the source for the interface it needs at that moment.
 * ArithmeticChannelManager keeps only the source, an optional factory and a map of the channels it
 * created. Its path runs from AddChannel, through FindChannel or CreateNamedChannel, to
 * SetChannelFormula. That step reuses or replaces the channel's calculation, builds a
 * formula-settings object through the factory and hands it to the calculation. Without a set
 * factory, the process-wide ObjectFactoryAccessor is used.
 */
#include "hostframework/calcglue/ChannelManager.h"

#include <algorithm>
#include <limits>
#include <locale>
#include <sstream>

#include "com/Ref.h"
#include "foundation/units/Prefix.h"
#include "hostframework/services/CafFrameWork.h"

namespace ExtLib {
namespace {

constexpr GUID kArithmeticCalcType = vx::com::MakeGuid("{88736FEF-F85F-4B09-862A-B4E59B348DE4}");
constexpr GUID kFormulaCalcType = vx::com::MakeGuid("{C3397303-5AAD-11D3-AB07-00A0CC40B4CE}");
constexpr GUID kViewRangeType = vx::com::MakeGuid("{C203FC30-7AAA-11D3-80B9-005004AD3C53}");

using vx::com::Query;
using vx::com::Ref;

std::wstring Wide(const KEL::String& s)
{
    return std::wstring(s.View());
}

// The channel object a reference names (empty when there is none).
Ref<IChannelObject> ChannelObjectOf(IUnknown* source, vx::hf::ChannelRef ref)
{
    const auto channels = Query<IChannelCollection>(source);
    Ref<IChannelObject> channel;
    if (!channels || FAILED(channels->GetChannelObject(ref, channel.Put())))
        return {};
    return channel;
}

// The calculation of the channel a reference names (empty when it has none).
Ref<IChannelCalculation> CalculationOf(IUnknown* source, vx::hf::ChannelRef ref)
{
    const auto channel = ChannelObjectOf(source, ref);
    // The channel object answers its calculation's interface while it has one.
    return channel ? Query<IChannelCalculation>(channel.Get()) : Ref<IChannelCalculation>();
}

// A formula-settings object holding the formula; empty when the factory or the settings refuse.
Ref<IUnknown> MakeFormulaSettings(
    IHostClassObject* factory, DWORD settingsKey, const KEL::String& formula, const KEL::String& second)
{
    if (!factory)
        return {};
    Ref<IUnknown> settings;
    if (FAILED(factory->CreateAggregated(nullptr, settingsKey, IFormulaSettingsObject::kIid, settings.PutVoid()))
        || !settings)
        return {};
    const auto text = Query<IFormulaText>(settings.Get());
    if (!text || FAILED(text->SetFormula(Wide(formula).c_str(), Wide(second).c_str(), 0)))
        return {};
    return settings;
}

// Type index 5 with low word 1 gives 0x00050001.
DWORD Key(const GUID& type, DWORD low)
{
    return (DWORD(HostTypeIndex(type)) << 16) | low;
}

} // namespace

DWORD ArithmeticCalcClassId()
{
    // Built on the first call only, so the key keeps whatever type index the host reported then.
    static const DWORD key = Key(kArithmeticCalcType, 0);
    return key;
}
DWORD FormulaCalcClassKey()
{
    static const DWORD key = Key(kFormulaCalcType, 0);
    return key;
}
DWORD FormulaSettingsClassKey()
{
    static const DWORD key = Key(kFormulaCalcType, 1);
    return key;
}
DWORD ViewRangeKey()
{
    static const DWORD key = Key(kViewRangeType, 2);
    return key;
}

bool CodeUnitLess::operator()(const KEL::String& a, const KEL::String& b) const
{
    const std::wstring_view x = a.View(), y = b.View();
    // Code units compare as unsigned 16-bit values, so L'\xE9' (0xE9) sorts after L'Z' (0x5A)
    // whatever the signedness of wchar_t.
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
        [](wchar_t p, wchar_t q) { return static_cast<std::uint16_t>(p) < static_cast<std::uint16_t>(q); });
}

// --- ArithmeticChannelManager --------------------------------------------------------------------

void ArithmeticChannelManager::UseObjectFactory(IHostClassObject* factory, DWORD calcKey, DWORD settingsKey)
{
    mFactory = Ref<IHostClassObject>(factory);
    mCalcKey = calcKey;
    mSettingsKey = settingsKey;
}

void ArithmeticChannelManager::SetChannelSource(IUnknown* source)
{
    mSource = Ref<IUnknown>(source);
}

IHostClassObject* ArithmeticChannelManager::ObjectFactory()
{
    // A factory set through UseObjectFactory takes precedence over the process-wide one.
    return mFactory ? mFactory.Get() : ObjectFactoryAccessor::Get();
}

bool ArithmeticChannelManager::FindChannel(const KEL::String& name, vx::hf::ChannelRef& ref)
{
    // Only names this manager added are looked up; a name the source knows but this map does not
    // reports false.
    if (mChannels.find(name) == mChannels.end())
        return false;
    // Reset first, so a lookup that fails leaves the no-channel reference.
    ref = vx::hf::kNoChannel;
    const auto names = Query<IChannelNames>(mSource.Get());
    return names && SUCCEEDED(names->LookUp(0, Wide(name).c_str(), &ref));
}

bool ArithmeticChannelManager::AddChannel(
    const KEL::String& name, const KEL::String& formula, const KEL::String& second)
{
    vx::hf::ChannelRef ref;
    if (!FindChannel(name, ref)) {
        ref = vx::hf::kNoChannel;
        if (const auto names = Query<IChannelNames>(mSource.Get())) {
            Ref<IKELString> text;
            if (FAILED(names->CreateNamedChannel(0, Wide(name).c_str(), text.Put(), &ref)))
                ref = vx::hf::kNoChannel;
        }
        // Only a channel the host made is remembered: a failed creation leaves the map alone,
        // so the name is not shadowed by the no-channel reference.
        if (ref.Known())
            mChannels[name] = ref;
    }
    // With an empty formula, AddChannel only makes sure the channel exists.
    if (!formula.View().empty())
        return ref.Known() && SetChannelFormula(ref, formula, second);
    return ref.Known();
}

bool ArithmeticChannelManager::SetChannelFormula(
    vx::hf::ChannelRef ref, const KEL::String& formula, const KEL::String& second)
{
    const auto channels = Query<IChannelCollection>(mSource.Get());
    if (!channels)
        return false;
    auto calc = CalculationOf(mSource.Get(), ref);
    DWORD classId = 0;
    // An existing calculation is kept only when its class id matches CalcClassKey(). Otherwise it
    // is detached and a new one is made and attached to the channel.
    if (!calc || FAILED(calc->GetClassId(&classId)) || classId != CalcClassKey()) {
        if (calc)
            calc->Detach();
        calc.Reset();
        IHostClassObject* factory = ObjectFactory();
        if (!factory)
            return false;
        Ref<ICalculationClass> made;
        if (FAILED(factory->CreateObject(CalcClassKey(), ICalculationClass::kIid, made.PutVoid())) || !made)
            return false;
        if (FAILED(made->Attach(ref, channels.Get(), calc.Put())) || !calc)
            return false;
    }
    // Fresh settings are built and applied even when the existing calculation was kept.
    const auto settings = MakeFormulaSettings(ObjectFactory(), SettingsClassKey(), formula, second);
    if (!settings)
        return false;
    return SUCCEEDED(calc->SetSettings(settings.Get(), 65535));
}

bool ArithmeticChannelManager::RemoveChannel(const KEL::String& name, bool clearFlag)
{
    vx::hf::ChannelRef ref;
    // A name this manager never added counts as already removed.
    if (!FindChannel(name, ref))
        return true;
    if (const auto calc = CalculationOf(mSource.Get(), ref))
        calc->Detach();
    const auto names = Query<IChannelNames>(mSource.Get());
    if (!names)
        return false;
    const std::wstring wide = Wide(name);
    WORD flag = 0;
    // The name's flag is cleared before removal only when asked and only when it is nonzero.
    if (clearFlag && SUCCEEDED(names->GetNameFlag(0, wide.c_str(), &flag)) && flag)
        names->SetNameFlag(0, wide.c_str(), 0);
    if (FAILED(names->RemoveName(0, wide.c_str())))
        return false;
    // The name leaves the map only after the source has removed it.
    mChannels.erase(name);
    return true;
}

// --- Utilities -----------------------------------------------------------------------------------

ULONG GetDocumentChannelCount(IDataChildHost* document)
{
    // With no document, or a count that cannot be read, 16 stands in. Shown 8 and calculated 24
    // give 24.
    if (!document)
        return 16;
    ULONG shown = 16, calculated = 16;
    if (FAILED(document->GetShownChannelCount(&shown)))
        shown = 16;
    if (FAILED(document->GetCalculatedChannelCount(0, &calculated)))
        calculated = 16;
    return std::max(shown, calculated);
}

bool GetChannelCalcOfClass(IUnknown* channelSource, ULONG channel, DWORD classId, IChannelCalc** out)
{
    if (!out)
        return false;
    *out = nullptr;
    // Channels are looked up by number with kind 0.
    const auto object = ChannelObjectOf(channelSource, { channel, 0 });
    const auto calc = object ? Query<IChannelCalculation>(object.Get()) : Ref<IChannelCalculation>();
    DWORD id = 0;
    if (!calc || FAILED(calc->GetClassId(&id)) || id != classId)
        return false;
    // The calculation interface that computes the channel, answered by the channel object.
    *out = Query<IChannelCalc>(object.Get()).Detach();
    return *out != nullptr;
}

bool GetChannelValueRange(IDataChildHost* document, ULONG channel, double& low, double& high)
{
    if (!document)
        return false;
    Ref<IChannelValues> values;
    if (FAILED(document->GetChannelValues(values.Put())) || !values)
        return false;
    vx::hf::ValueRange range { std::numeric_limits<double>::max(), -std::numeric_limits<double>::max() };
    // A range that cannot be read, or that comes back inverted (as the empty start value is),
    // is no range: it is never reported as one.
    if (FAILED(values->GetValueRange(0, channel, 2, &range)) || !(range.low <= range.high))
        return false;
    // As applied below, a raw value v becomes (v + scaling[1]) * scaling[0]. Record 0 is tried
    // first, then record -2.
    double scaling[2] = { 1.0, 0.0 };
    const bool read = SUCCEEDED(values->GetSetting(0x40001000u, 0, channel, scaling))
        || SUCCEEDED(values->GetSetting(0x40001000u, -2, channel, scaling));
    if (!read)
        return false;
    const double a = (range.low + scaling[1]) * scaling[0];
    const double b = (range.high + scaling[1]) * scaling[0];
    // Raw 0..10 with offset 2 and factor -0.5 gives a = -1 and b = -6, so low is -6 and high is
    // -1.
    low = std::min(a, b); // a negative factor turns the range over
    high = std::max(a, b);
    return true;
}

bool GetChannelTextSetting(IChannelValues* values, ULONG channel, LONG record, UnitRecord& unit)
{
    if (!values)
        return false;
    UnitSetting setting;
    if (FAILED(values->GetSetting(0x40002000u, record, channel, &setting))
        && FAILED(values->GetSetting(0x40002000u, -2, channel, &setting)))
        return false;
    // Adopt takes ownership of setting.text, so the string is released on return, after it has
    // been copied into unit.text.
    const auto held = Ref<IKELString>::Adopt(setting.text);
    const KEL::String text(setting.text); // shares or copies
    unit.text = std::wstring(text.View());
    unit.prefix = KEL::PrefixIndexFromChar(setting.prefix);
    return true;
}

bool CreateChannelCalculation(IUnknown* channelSource, IHostClassObject* factory, DWORD calcClassKey,
    DWORD settingsClassKey, const KEL::String& formula, const KEL::String& second, vx::hf::ChannelRef ref)
{
    if (!factory)
        factory = ObjectFactoryAccessor::Get();
    // The settings are built before the channel is touched, so a failure here leaves the old
    // calculation attached.
    const auto settings = MakeFormulaSettings(factory, settingsClassKey, formula, second);
    if (!settings)
        return false;
    const auto channels = Query<IChannelCollection>(channelSource);
    if (!channels)
        return false;
    if (const auto old = CalculationOf(channelSource, ref))
        old->Detach();
    Ref<ICalculationClass> made;
    if (FAILED(factory->CreateObject(calcClassKey, ICalculationClass::kIid, made.PutVoid())) || !made)
        return false;
    Ref<IChannelCalculation> calc;
    if (FAILED(made->Attach(ref, channels.Get(), calc.Put())) || !calc)
        return false;
    // Only S_OK counts as success here, so S_FALSE returns false.
    return calc->SetSettings(settings.Get(), 65535) == S_OK;
}

namespace {
bool LinkCall(IUnknown* source, ULONG a, ULONG b, bool add)
{
    const auto names = Query<IChannelNames>(source);
    if (!names)
        return false;
    // b goes into the key and a into the item.
    const vx::hf::ChannelRef key { b, 0xC0000000u };
    vx::hf::LinkItem item;
    item.channel = a;
    return SUCCEEDED(add ? names->AddLinkItem(0, key, &item) : names->RemoveLinkItem(0, key, &item));
}
} // namespace

bool AddChannelLink(IUnknown* channelSource, ULONG a, ULONG b)
{
    return LinkCall(channelSource, a, b, true);
}
bool RemoveChannelLink(IUnknown* channelSource, ULONG a, ULONG b)
{
    return LinkCall(channelSource, a, b, false);
}

bool HasChannelLink(IUnknown* channelSource, ULONG a, ULONG b)
{
    const auto names = Query<IChannelNames>(channelSource);
    if (!names)
        return false;
    const vx::hf::ChannelRef key { b, 0xC0000000u };
    ULONG count = 0;
    // Reads item i until a read fails or i reaches the count the read reports. It answers true at
    // the first item naming channel a with that tag.
    for (ULONG i = 0;; ++i) {
        vx::hf::LinkItem item {};
        if (FAILED(names->ReadLinkItem(0, key, i, &item, &count)) || i >= count)
            return false;
        if (item.channel == a && item.tag == 0x801D0001u)
            return true;
    }
}

KEL::String FormatChannelReference(IUnknown* channelSource, vx::hf::ChannelRef ref)
{
    std::wostringstream out;
    out.imbue(std::locale::classic());
    // The low byte of kind picks the form. Kind 1 gives "RCh" and kind 4 the source's name for the
    // reference; any other kind gives "Ch". For kind 4, a failed name lookup returns the
    // still-empty stream as an empty string.
    switch (ref.kind & 0xFF) {
    case 1:
        // The number is widened before the 1 is added, so number 0 prints "RCh1". The classic
        // locale keeps digit grouping out, so 1234 gives "RCh1235".
        out << L"RCh" << (static_cast<std::uint64_t>(ref.number) + 1);
        break;
    case 4: {
        const auto names = Query<IChannelNames>(channelSource);
        Ref<IKELString> text;
        if (names && SUCCEEDED(names->NameOf(0, ref, text.Put())) && text)
            return KEL::String(text.Get());
        break;
    }
    default:
        out << L"Ch" << (static_cast<std::uint64_t>(ref.number) + 1);
        break;
    }
    return KEL::String(out.str());
}

void ReadChannelSetup(IHostView* view, std::int32_t& startTick, vx::hf::DocPosition& start, vx::hf::DocPosition& end,
    double& step, DWORD rangeKey)
{
    // Defaults are set first, so every early return leaves positions at zero, startTick at 0 and
    // step at 1.
    startTick = 0;
    start = { 0, 0 };
    end = { 0, 0 };
    step = 1.0;
    if (!view)
        return;
    Ref<IUnknown> docObject;
    view->GetDocument(docObject.Put());
    // The document object answers the time conversions as it is handed out.
    auto* doc = static_cast<IDocumentTime*>(docObject.Get());
    Ref<IUnknown> rangeObject;
    view->GetKeyedObject(rangeKey ? rangeKey : ViewRangeKey(), rangeObject.Put());
    const auto range = Query<IViewRange>(rangeObject.Get());
    Ref<IViewSelection> selection;
    view->GetSelection(selection.Put());

    std::int64_t startT = vx::hf::kNoTickPosition, endT = vx::hf::kNoTickPosition;
    bool usedSelection = false;
    WORD flag = 0;
    // The selection is used only when its flag is nonzero and the document is there; otherwise the
    // ticks come from the view range object.
    if (selection && SUCCEEDED(selection->GetFlag(&flag)) && flag && doc) {
        vx::hf::DocPosition a, b; // both start as not set
        selection->GetPositions(&a, &b);
        usedSelection = SUCCEEDED(doc->PositionsToTicks(&a, &b, &startT, &endT));
    } else if (range) {
        range->GetTicks(&startT, &endT);
    }
    if (!doc)
        return;
    if (doc->IsTickValid(startT) == S_OK && SUCCEEDED(doc->TickToPosition(startT, &start)))
        startTick = vx::hf::TickOffset(startT);
    else
        start = { 0, 0 };
    // An end that cannot be placed falls back to the end tick of the last record. If that fails as
    // well, end stays at zero.
    if (doc->IsTickValid(endT) != S_OK || FAILED(doc->TickToPosition(endT, &end))) {
        end = { 0, 0 };
        LONG count = 0;
        std::int64_t last = 0;
        if (SUCCEEDED(doc->GetRecordCount(&count)) && count > 0 && SUCCEEDED(doc->GetRecordEndTick(count - 1, &last))
            && doc->IsTickValid(last) == S_OK && SUCCEEDED(doc->TickToPosition(last, &end)))
            endT = last;
        else
            end = { 0, 0 };
    }
    // A selection that spans something picks the step from its length, aiming at about 400 steps.
    if (usedSelection && !(end == start)) {
        double t0 = 0, t1 = 0;
        doc->GetTickTime(startT, &t0);
        doc->GetTickTime(endT, &t1);
        // Over 0 to 30 the wanted value is 0.075, so step is 1. Over 0 to 30000 it is 75, so step
        // is 100. Anything above 400000 exceeds every table entry, so step stays 2000.
        const double wanted = (t1 - t0) / 400.0;
        static constexpr double kSteps[] = { 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000 };
        step = 2000.0;
        for (double s : kSteps)
            if (s >= wanted) {
                step = s;
                break;
            }
        return;
    }
    double value = 1.0;
    // Without a selection, the view range's scale is used when it is at least -0.5; otherwise step
    // is 1.
    if (range && SUCCEEDED(range->GetScale(&value)) && value >= -0.5)
        step = value;
    else
        step = 1.0;
}

} // namespace ExtLib
