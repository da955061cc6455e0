/*
 * Builds the HRV document class's menu commands and serves the module's resource texts by id.
 * InsertDocumentCommands makes a command group, then hands each item to an Inserter, which
 * registers it with the class's host object and keeps the first failure as the overall result.
 * Items are registered in menu order, with separators between the groups. Command ids put the
 * document type index in the high 16 bits and the command number in the low half. DocumentText
 * loads each text once and keeps it in a locked cache.
 */
#include "hrv/document/Menus.h"

#include <map>
#include <mutex>

#include "com/Ref.h"
#include "foundation/ResString.h"
#include "hostframework/services/CafFrameWork.h"
#include "hrv/core/HRVInterfaces.h"
#include "res/Resource.h"

namespace HRV {

namespace {

// The module's texts for the menu, the analyse command and the online question: each command has
// three consecutive entries, the menu text with its accelerator mark first, then two short forms
// (the text without the mark).
const vx::res::StringTableRegistrar kTexts(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
    {
        { 1, L"HRV" },
        { 5, L"txt" },
        { 6, L"HRV RR Interval Text File" },
        { 7, L"HRV Export RR Interval requires a valid HRV analysis. No data will be saved." },
        { 8, L"HRV Calculation" },
        { 4,
            L"Online data would be discontinuous with the existing analysis region.\r\n"
            L"Do you wish to delete the current analysis region and continue sampling?" },
        { 27, L"HRV" },
        { 30, L"&Settings..." },
        { 31, L"Settings" },
        { 32, L"Settings" },
        { 33, L"&Beat Classifier View" },
        { 34, L"Beat Classifier View" },
        { 35, L"Beat Classifier View" },
        { 36, L"&Report View" },
        { 37, L"Report View" },
        { 38, L"Report View" },
        { 39, L"Analysis Plots" },
        { 40, L"Analysis Plots" },
        { 41, L"Analysis Plots" },
        { 42, L"Analyze" },
        { 43, L"Analyze" },
        { 44, L"Analyze" },
        { 45, L"Tachogram Plot" },
        { 46, L"Tachogram Plot" },
        { 47, L"Tachogram Plot" },
        { 48, L"RR Histogram Plot" },
        { 49, L"RR Histogram Plot" },
        { 50, L"RR Histogram Plot" },
        { 51, L"Delta RR Histogram Plot" },
        { 52, L"Delta RR Histogram Plot" },
        { 53, L"Delta RR Histogram Plot" },
        { 54, L"Poincaré Plot" },
        { 55, L"Poincaré Plot" },
        { 56, L"Poincaré Plot" },
        { 57, L"Power Spectrum Plot" },
        { 58, L"Power Spectrum Plot" },
        { 59, L"Power Spectrum Plot" },
        { 60, L"&Add Beat Marker" },
        { 61, L"Add Beat Marker" },
        { 62, L"Add Beat Marker" },
        { 63, L"&Delete Beat Marker" },
        { 64, L"Delete Beat Marker" },
        { 65, L"Delete Beat Marker" },
        { 66, L"&Show Beat Markers" },
        { 67, L"Show Beat Markers" },
        { 68, L"Show Beat Markers" },
        { 69, L"Classify all Beats as Normal" },
        { 70, L"Classify all Beats as Normal" },
        { 71, L"Classify all Beats as Normal" },
        { 74, L"Analyze &while Sampling" },
        { 75, L"Analyze while Sampling" },
        { 76, L"Analyze while Sampling" },
        { 77, L"Reselect Analyzed Data" },
        { 78, L"Reselect Analyzed Data" },
        { 79, L"Reselect Analyzed Data" },
        { 80, L"Clear Analysis" },
        { 81, L"Clear Analysis" },
        { 82, L"Clear Analysis" },
        { 83, L"Analyze Channel" },
        { 84, L"Analyze Selection" },
    });

// Same packing as Document::CommandId: with a type index of 3 and n = 5 the id is 0x00030005.
DWORD CommandIdOf(DWORD n)
{
    return (DWORD(TypeIndexOf<&GUID_HRVDocumentObj>::Get()) << 16) | n;
}

// Registers commands one by one. A failed item is noted but does not stop the items after it, so
// the menu is built as far as it can be.
class Inserter {
public:
    explicit Inserter(HostClassObjectPair& pair, ICommandRegistration* registration)
        : mPair(pair)
        , mRegistration(registration)
    {
    }

    // Registers a command just made (`made` says how its making went).
    HRESULT Add(HRESULT made, ICAFCommand* item)
    {
        // A null item from a call that succeeded is noted as E_FAIL. The item is not registered
        // either way.
        if (FAILED(made) || !item)
            return Note(FAILED(made) ? made : E_FAIL);
        mRegistration->AddCommand(item);
        DWORD value = 0;
        // The pair's flag is only ever set here, never cleared. It becomes 1 once any registered
        // command reports a nonzero id.
        if (SUCCEEDED(item->GetId(&value)) && value != 0)
            mPair.flag = 1;
        return S_OK;
    }
    void Separator()
    {
        vx::com::Ref<ICAFCommand> item;
        // Separators live under the "HRV" path with "-" as their last segment.
        const HRESULT made = CreateHostSeparator(*item.Put(), KEL::String(L"HRV|-"));
        Add(made, item.Get());
    }
    void Simple(DWORD n, DWORD textId, const wchar_t* path)
    {
        vx::com::Ref<ICAFCommand> item;
        // Number 0 passes id 0 instead of a packed id. Only the "HRV^EXTENSION|" entry uses this.
        const HRESULT made = CreateHostCommandSimple(*item.Put(), n ? CommandIdOf(n) : 0, &textId, KEL::String(path));
        Add(made, item.Get());
    }
    void Anchored(DWORD n, DWORD textId, const wchar_t* path, DWORD first, DWORD second, const char* anchor)
    {
        vx::com::Ref<ICAFCommand> item;
        // Unlike Simple, these items also carry two numbers and an anchor name, and are placed in
        // the "HRV" group.
        const HRESULT made = CreateHostCommand(*item.Put(), CommandIdOf(n), &textId, KEL::String(path),
            HostCommandId {}, first, second, KEL::String(std::string(anchor)), KEL::String(L"HRV"), KEL::String());
        Add(made, item.Get());
    }
    HRESULT Result() const { return mResult; }

private:
    // Only the first failure is kept. For example, E_FAIL followed by E_POINTER leaves Result() at
    // E_FAIL.
    HRESULT Note(HRESULT hr)
    {
        if (SUCCEEDED(mResult))
            mResult = hr;
        return hr;
    }

    HostClassObjectPair& mPair;
    ICommandRegistration* mRegistration;
    HRESULT mResult = S_OK;
};

} // namespace

// The returned reference stays valid for later callers because std::map nodes do not move when
// others are inserted and no entry is ever erased. The mutex guards concurrent first lookups.
const KEL::String& DocumentText(UINT id)
{
    static std::mutex mutex;
    static std::map<UINT, KEL::String> texts;
    std::lock_guard lock(mutex);
    auto it = texts.find(id);
    if (it == texts.end()) {
        // The address of this static lies in this module, so ModuleOf can find the module whose
        // string table holds the texts.
        static const int anchor = 0;
        it = texts.emplace(id, KEL::GetResString(vx::res::ModuleOf(&anchor), id, true)).first;
    }
    return it->second;
}

HRESULT InsertDocumentCommands(HostClassObjectPair& pair)
{
    // A null object gives E_POINTER before anything is registered.
    if (!pair.object)
        return E_POINTER;
    // The host's object for the class takes the items as it is handed out.
    Inserter menu(pair, static_cast<ICommandRegistration*>(pair.object));

    // The command group: "HRV" as its caption and separator text, style 0x38, order 10000.
    if (IHostCommandFactory* factory = GetHostCommandFactory()) {
        vx::com::Ref<ICAFCommand> group;
        const KEL::String hrv(L"HRV");
        const HRESULT made
            = factory->CreateGroup(0, 0, hrv.Rep(), 0, 0, 0, hrv.Rep(), 0, 0, 0x38, 0, 0, 10000, group.Put());
        menu.Add(made, group.Get());
    } else {
        // Without a command factory the group is missing and E_FAIL becomes the result, but the
        // items below are still registered.
        menu.Add(E_FAIL, nullptr);
    }
    // Each text id is the first of its triple in kTexts (30, 33, 36, ...). Command numbers follow
    // the Command enum, and 14 (kCmdNothing) is never inserted.
    menu.Simple(0, 27, L"HRV^EXTENSION|");
    menu.Anchored(1, 30, L"HRV|Settings", 10, 1003, "settings");
    menu.Separator();
    menu.Anchored(2, 33, L"HRV|ClassifierView", 10, 1006, "window_BPClass");
    menu.Anchored(3, 36, L"HRV|Report", 10, 1007, "Spiro_Report");
    menu.Anchored(4, 39, L"HRV|AnalysisPlots|", 522, 1005, "windows_graphsmenu");
    menu.Simple(5, 45, L"HRV|AnalysisPlots|Tachogram");
    menu.Simple(6, 48, L"HRV|AnalysisPlots|RRHistogram");
    menu.Simple(7, 51, L"HRV|AnalysisPlots|DeltaRRHistogram");
    menu.Simple(8, 54, L"HRV|AnalysisPlots|Poincare");
    menu.Simple(9, 57, L"HRV|AnalysisPlots|Spectrum");
    menu.Separator();
    menu.Simple(10, 60, L"HRV|AddMarker");
    menu.Simple(11, 63, L"HRV|RemoveMarker");
    menu.Simple(12, 66, L"HRV|ShowMarkers");
    menu.Simple(13, 69, L"HRV|AllBeatsNormal");
    menu.Separator();
    menu.Simple(15, 74, L"HRV|OnlineMode");
    menu.Separator();
    menu.Simple(16, 77, L"HRV|Reselect");
    menu.Simple(17, 80, L"HRV|ClearAnalysis");
    menu.Anchored(18, 42, L"HRV|Analyse", 10, 1004, "analyse");
    // S_OK only if every item was made and registered; otherwise the first failure.
    return menu.Result();
}

} // namespace HRV
