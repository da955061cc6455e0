/*
 * Makes one object act as a host document's channel names, channel collection, record information
 * and object factory for an ArithmeticChannelManager, which Serve connects to it. The manager
 * names channels and gets numbers from mFirst upward. It asks the factory for a Calc and a
 * Settings object, attaches the Calc to a channel and hands it the settings. The Calc reads the
 * formula text out of the settings and passes it, with the channel's name, to the owner, recording
 * either the accepted pair or the refusal's message. Channel objects found through the collection
 * look up whichever Calc is attached to their number. Record queries go straight to the owner's
 * callbacks.
 */
#pragma once
// A channel source of a host document for the tests and benchmarks that run the detector without
// the host: named channels with their link items, flags and group names, the channels' formula
// calculations and the object factory that makes them, and the records the owner describes.
// What a formula computes is the owner's business: each formula a calculation is given goes to
// the owner's formula function, which throws to refuse it. The source lives on the stack of its
// owner and must outlive whoever it serves; its counts never delete it.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/base/SimpleUnknownImp.h"
#include "hostframework/calcglue/ChannelManager.h"
#include "hostframework/interfaces/ChannelRecordInterfaces.h"
#include "hostframework/interfaces/RecordingInterfaces.h"

namespace vx::integration {

// QueryInterface answers IUnknown with the IChannelNames face, the same pointer Serve hands the
// manager.
class ChannelSource final : public IChannelNames,
                            public IChannelCollection,
                            public IChannelRecords,
                            public IHostClassObject {
public:
    // The keys under which the source's factory makes calculations and their formula settings.
    static constexpr DWORD kCalcKey = 0x7E010000u;
    static constexpr DWORD kSettingsKey = 0x7E010001u;

    struct Owner {
        // Sets a channel's formula; throws to refuse it (the channel keeps what it had).
        std::function<void(const std::wstring& name, const std::wstring& formula)> setFormula;
        // The name went (optional).
        std::function<void(const std::wstring& name)> removed;
        // The recording's records: count, whether a channel holds samples in one, its interval.
        std::function<std::int32_t()> recordCount;
        // Each of these three callbacks may be left empty: the record calls then report no
        // records, no data and a zero interval, which GetChannelInterval refuses.
        std::function<bool(std::uint32_t channel, std::int32_t record)> hasData;
        std::function<double(std::uint32_t channel, std::int32_t record)> interval;
    };

    // Named channels are numbered from `firstNumber`, in the order they are made.
    explicit ChannelSource(Owner owner, std::uint32_t firstNumber = 0x100)
        : mOwner(std::move(owner))
        , mFirst(firstNumber)
    {
    }
    // Copying is disabled because each Calc keeps a reference to its source, and the manager keeps
    // this object's address.
    ChannelSource(const ChannelSource&) = delete;
    ChannelSource& operator=(const ChannelSource&) = delete;
    // Drops the reference mCalcs holds on each calculation still attached.
    ~ChannelSource()
    {
        for (auto& [number, calc] : mCalcs)
            calc->Release();
    }

    // The manager (a detector) works on this source, with its factory and keys.
    void Serve(ExtLib::ArithmeticChannelManager& manager)
    {
        // The manager gets only the IChannelNames face; it reaches the others through
        // QueryInterface.
        manager.SetChannelSource(static_cast<IChannelNames*>(this));
        manager.UseObjectFactory(this, kCalcKey, kSettingsKey);
    }

    // Every formula set, in order, and the last refusal's reason.
    std::vector<std::pair<std::wstring, std::wstring>> formulas;
    std::string lastError;
    // Flags and groups are keyed by name and links by number; RemoveName erases all three for the
    // channel it removes.
    std::map<std::wstring, WORD> flags;
    std::map<std::wstring, std::wstring> groups;
    std::map<std::uint32_t, std::vector<vx::hf::LinkItem>> links;

    // A linear search of the slots; 0xFFFFFFFF means the name is unknown. With firstNumber 0x100
    // and names "a", "b", "b" is 0x101.
    std::uint32_t Number(const std::wstring& name) const
    {
        const auto it = std::find(mNames.begin(), mNames.end(), name);
        return it == mNames.end() ? 0xFFFFFFFFu : mFirst + static_cast<std::uint32_t>(it - mNames.begin());
    }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IUnknown::kIid || iid == IChannelNames::kIid)
            *out = static_cast<IChannelNames*>(this);
        else if (iid == IChannelCollection::kIid)
            *out = static_cast<IChannelCollection*>(this);
        else if (iid == IChannelRecords::kIid)
            *out = static_cast<IChannelRecords*>(this);
        else if (iid == IHostClassObject::kIid)
            *out = static_cast<IHostClassObject*>(this);
        else
            return E_NOINTERFACE;
        // A reference is added only when an interface is returned.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++mCount; }
    ULONG Release() override { return --mCount; }

    // IChannelNames
    HRESULT CreateNamedChannel(DWORD, const wchar_t* name, IKELString** text, vx::hf::ChannelRef* ref) override
    {
        // No text is ever produced; a non-null `text` is set to null.
        if (!name || !*name || !ref)
            return E_INVALIDARG;
        if (text)
            *text = nullptr;
        // Naming an existing channel again returns its number. A new name takes the first slot
        // RemoveName emptied: after "a", "b" and then removing "a", a new "c" becomes 0x100.
        if (Number(name) == 0xFFFFFFFFu) {
            const auto gone = std::find(mNames.begin(), mNames.end(), std::wstring());
            if (gone != mNames.end())
                *gone = name;
            else
                mNames.push_back(name);
        }
        *ref = { Number(name), 0 };
        return S_OK;
    }
    HRESULT RemoveName(DWORD, const wchar_t* name) override
    {
        const std::uint32_t number = name ? Number(name) : 0xFFFFFFFFu;
        if (number == 0xFFFFFFFFu)
            return E_INVALIDARG;
        if (const auto it = mCalcs.find(number); it != mCalcs.end()) {
            it->second->Release();
            mCalcs.erase(it);
        }
        // The slot is emptied, not erased, so later channels keep their numbers.
        mNames[number - mFirst].clear();
        flags.erase(name);
        groups.erase(name);
        links.erase(number);
        // The owner is told only after the source's own state for the channel is gone.
        if (mOwner.removed)
            mOwner.removed(name);
        return S_OK;
    }
    HRESULT LookUp(DWORD, const wchar_t* name, vx::hf::ChannelRef* ref) override
    {
        if (!name || !ref)
            return E_POINTER;
        // An unknown name gives E_FAIL here, where the flag and group calls give E_INVALIDARG.
        if (Number(name) == 0xFFFFFFFFu)
            return E_FAIL;
        *ref = { Number(name), 0 };
        return S_OK;
    }
    HRESULT NameOf(DWORD, vx::hf::ChannelRef ref, IKELString** text) override
    {
        if (!text)
            return E_POINTER;
        *text = nullptr;
        // Numbers below mFirst, past the last slot, or of a removed slot are refused.
        if (ref.number < mFirst || ref.number - mFirst >= mNames.size() || mNames[ref.number - mFirst].empty())
            return E_INVALIDARG;
        *text = KEL::String(mNames[ref.number - mFirst]).CopyRep();
        return S_OK;
    }
    HRESULT AddLinkItem(DWORD, vx::hf::ChannelRef key, const vx::hf::LinkItem* item) override
    {
        if (!item)
            return E_POINTER;
        // Links are kept by number alone, duplicates included, without checking that the channel
        // exists.
        links[key.number].push_back(*item);
        return S_OK;
    }
    HRESULT ReadLinkItem(DWORD, vx::hf::ChannelRef key, ULONG i, vx::hf::LinkItem* item, ULONG* count) override
    {
        if (!item || !count)
            return E_POINTER;
        const auto it = links.find(key.number);
        *count = it == links.end() ? 0 : static_cast<ULONG>(it->second.size());
        if (i >= *count)
            return S_FALSE;
        *item = it->second[i];
        return S_OK;
    }
    HRESULT RemoveLinkItem(DWORD, vx::hf::ChannelRef key, const vx::hf::LinkItem* item) override
    {
        if (!item)
            return E_POINTER;
        // operator[] makes an empty list for an unseen key, so the call then answers S_FALSE.
        auto& items = links[key.number];
        const auto found = std::find(items.begin(), items.end(), *item);
        if (found == items.end())
            return S_FALSE;
        items.erase(found);
        return S_OK;
    }
    HRESULT SetNameFlag(DWORD, const wchar_t* name, WORD value) override
    {
        if (!name || Number(name) == 0xFFFFFFFFu)
            return E_INVALIDARG;
        flags[name] = value;
        return S_OK;
    }
    HRESULT GetNameFlag(DWORD, const wchar_t* name, WORD* value) override
    {
        if (!name || !value)
            return E_POINTER;
        if (Number(name) == 0xFFFFFFFFu)
            return E_INVALIDARG;
        *value = flags.count(name) ? flags.at(name) : 0;
        return S_OK;
    }
    HRESULT SetGroupName(DWORD, const wchar_t* name, const wchar_t* group) override
    {
        if (!name || !group)
            return E_POINTER;
        if (Number(name) == 0xFFFFFFFFu)
            return E_INVALIDARG;
        groups[name] = group;
        return S_OK;
    }

    // IChannelCollection
    HRESULT GetChannelObject(vx::hf::ChannelRef ref, IChannelObject** out) override
    {
        if (!out)
            return E_POINTER;
        *out = new Channel(*this, ref.number);
        return S_OK;
    }

    // IChannelRecords
    HRESULT GetRecordCount(LONG* count) override
    {
        if (!count)
            return E_POINTER;
        *count = mOwner.recordCount ? mOwner.recordCount() : 0;
        return S_OK;
    }
    HRESULT HasChannelData(DWORD, LONG record, ULONG channel) override
    {
        // Without a hasData callback every query answers S_FALSE.
        return mOwner.hasData && mOwner.hasData(channel, record) ? S_OK : S_FALSE;
    }
    HRESULT GetChannelInterval(DWORD, LONG record, ULONG channel, double* seconds) override
    {
        if (!seconds)
            return E_POINTER;
        *seconds = mOwner.interval ? mOwner.interval(channel, record) : 0.0;
        // A zero or negative interval, including the default when no callback is set, is returned
        // alongside E_INVALIDARG.
        return *seconds > 0 ? S_OK : E_INVALIDARG;
    }

    // IHostClassObject
    HRESULT CreateAggregated(IUnknown* outer, DWORD classKey, REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // Only the settings key is served here; calculations come from CreateObject.
        if (classKey != kSettingsKey)
            return CLASS_E_CLASSNOTAVAILABLE;
        auto* settings = new Settings;
        // The caller's reference comes from QueryInterface; the Release that follows drops the one
        // the object was made with.
        const HRESULT hr = settings->QueryInterface(iid, out);
        settings->Release();
        return hr;
    }
    HRESULT CreateObject(DWORD classKey, REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Only the calculation key is served; settings come from CreateAggregated.
        if (classKey != kCalcKey)
            return CLASS_E_CLASSNOTAVAILABLE;
        auto* calc = new Calc(*this);
        const HRESULT hr = calc->QueryInterface(iid, out);
        calc->Release();
        return hr;
    }
    HRESULT RegisterClassObject(IUnknown*) override { return E_NOTIMPL; }

private:
    class Settings final : public SimpleUnknownImp2<IFormulaSettingsObject, IFormulaText, 1> {
    public:
        // Only the formula is kept; a null formula is stored as empty, and the other two arguments
        // are ignored.
        HRESULT SetFormula(const wchar_t* formula, const wchar_t*, WORD) override
        {
            mFormula = formula ? formula : L"";
            return S_OK;
        }
        HRESULT GetFormula(BSTR* formula) override
        {
            if (!formula)
                return E_POINTER;
            *formula = SysAllocString(mFormula.c_str());
            return S_OK;
        }

    private:
        std::wstring mFormula;
    };

    class Calc final : public SimpleUnknownImp2<ICalculationClass, IChannelCalculation, 1> {
    public:
        explicit Calc(ChannelSource& source)
            : mSource(source)
        {
        }
        // The class operations: a formula class with no texts of its own.
        HRESULT GetCategory(const GUID** out) override
        {
            *out = nullptr;
            return E_NOTIMPL;
        }
        HRESULT GetIdText(IKELString** out) override { return NoText(out); }
        HRESULT IsCategory(const GUID*) override { return S_FALSE; }
        HRESULT GetName(IKELString** out) override { return NoText(out); }
        HRESULT GetDisplayName(IKELString** out) override { return NoText(out); }
        // The comma operator writes 0 and then returns S_OK.
        HRESULT GetReserved(DWORD* out) override { return *out = 0, S_OK; }
        HRESULT Configure(void*, IUnknown*, IUnknown** out) override { return NoText(out); }
        HRESULT Attach(vx::hf::ChannelRef ref, IChannelCollection* channels, IChannelCalculation** out) override
        {
            if (!out)
                return E_POINTER;
            *out = nullptr;
            // Only this source's own collection and a known reference are accepted.
            if (channels != static_cast<IChannelCollection*>(&mSource) || !ref.Known())
                return E_INVALIDARG;
            mChannel = ref.number;
            // Taking the reference for mCalcs before releasing the previous entry keeps the object
            // alive when the same Calc is attached twice to one channel.
            AddRef();
            // Another Calc already attached to the channel loses its place and the source's
            // reference; its later SetSettings calls answer E_UNEXPECTED.
            if (const auto it = mSource.mCalcs.find(mChannel); it != mSource.mCalcs.end())
                it->second->Release();
            mSource.mCalcs[mChannel] = this;
            *out = this;
            // This second reference belongs to the caller's `out`.
            AddRef();
            return S_OK;
        }
        HRESULT SetSettings(IUnknown* settings, DWORD) override
        {
            IFormulaText* text = nullptr;
            // The settings must offer IFormulaText, as Settings does.
            if (!settings || FAILED(settings->QueryInterface(IFormulaText::kIid, reinterpret_cast<void**>(&text))))
                return E_INVALIDARG;
            BSTR formula = nullptr;
            // GetFormula's result is not checked; a null BSTR becomes an empty formula.
            text->GetFormula(&formula);
            text->Release();
            const std::wstring f = formula ? formula : L"";
            SysFreeString(formula);
            // The attachment is checked only after the formula is read: a Calc that is detached or
            // displaced is refused here.
            if (mSource.mCalcs.count(mChannel) == 0 || mSource.mCalcs.at(mChannel) != this)
                return E_UNEXPECTED;
            const std::wstring name = mSource.mNames[mChannel - mSource.mFirst];
            try {
                // An empty setFormula throws std::bad_function_call, which is a std::exception, so
                // it too ends up as E_FAIL with its message in lastError.
                mSource.mOwner.setFormula(name, f);
            } catch (const std::exception& e) {
                mSource.lastError = e.what();
                return E_FAIL;
            }
            // Only accepted formulas are recorded; a refused one changes nothing but lastError.
            mSource.formulas.emplace_back(name, f);
            return S_OK;
        }
        HRESULT Detach() override
        {
            // The source's reference is dropped only if this Calc is still the one attached, so
            // repeating Detach does nothing.
            if (const auto it = mSource.mCalcs.find(mChannel); it != mSource.mCalcs.end() && it->second == this) {
                mSource.mCalcs.erase(it);
                Release();
            }
            return S_OK;
        }
        HRESULT GetClassId(DWORD* id) override
        {
            if (!id)
                return E_POINTER;
            *id = kCalcKey;
            return S_OK;
        }
        HRESULT GetChannelCalc(IChannelCalc** out) override
        {
            // These calculations offer no IChannelCalc, so a Channel asked for IChannelCalc
            // answers E_NOINTERFACE.
            if (out)
                *out = nullptr;
            return E_NOINTERFACE;
        }

    private:
        // Used for Configure as well, whose out parameter is an IUnknown**.
        template <class T> static HRESULT NoText(T** out)
        {
            *out = nullptr;
            return E_NOTIMPL;
        }
        ChannelSource& mSource;
        std::uint32_t mChannel = 0;
    };

    class Channel final : public SimpleUnknownImp1<IChannelObject, 1> {
    public:
        Channel(ChannelSource& source, std::uint32_t number)
            : mSource(source)
            , mNumber(number)
        {
        }
        // Also answers its calculation and, when the calculation computes the channel itself,
        // the calculation's IChannelCalc.
        HRESULT QueryInterface(REFIID iid, void** out) override
        {
            // Both interface ids are answered through the channel's attached calculation, not by
            // the Channel object.
            if (out && (iid == IChannelCalculation::kIid || iid == IChannelCalc::kIid)) {
                *out = nullptr;
                IChannelCalculation* calc = nullptr;
                if (GetCalculation(&calc) != S_OK || !calc)
                    return E_NOINTERFACE;
                if (iid == IChannelCalculation::kIid) {
                    *out = calc;
                    return S_OK;
                }
                IChannelCalc* computing = nullptr;
                const HRESULT hr = calc->GetChannelCalc(&computing);
                // The calculation is released once its IChannelCalc has been asked for, whatever
                // the answer.
                calc->Release();
                if (FAILED(hr) || !computing)
                    return E_NOINTERFACE;
                *out = computing;
                return S_OK;
            }
            return SimpleUnknownImp1::QueryInterface(iid, out);
        }
        HRESULT GetCalculation(IChannelCalculation** out) override
        {
            if (!out)
                return E_POINTER;
            const auto it = mSource.mCalcs.find(mNumber);
            *out = it == mSource.mCalcs.end() ? nullptr : it->second;
            if (!*out)
                return S_FALSE;
            (*out)->AddRef();
            return S_OK;
        }

    private:
        ChannelSource& mSource;
        std::uint32_t mNumber;
    };

    Owner mOwner;
    std::uint32_t mFirst;
    std::vector<std::wstring> mNames; // by number - first; "" once removed
    std::map<std::uint32_t, IChannelCalculation*> mCalcs; // held
    // Counted only for AddRef and Release to report.
    ULONG mCount = 0;
};

} // namespace vx::integration
