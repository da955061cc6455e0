/*
 * Tests the reference counting shared by the SimpleUnknownImp templates and KEL::CComObjectRoot.
 * The cases cover birth counts, the holder MakeRef returns, which ids QueryInterface answers, one
 * count shared across interfaces, a reference taken and dropped inside a destructor, and
 * interface-map lookup. The test interfaces carry fixed ids and only return constants. gDestroyed,
 * reset by the fixture before each test, counts the destructor runs that the assertions check.
 */
#include <gtest/gtest.h>

#include "foundation/base/MakeRef.h"
#include "foundation/base/SimpleUnknownImp.h"
#include "hostframework/base/ComObjectRoot.h"

namespace {

struct IAlpha : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{11111111-0000-0000-0000-000000000001}");
    virtual int Alpha() = 0;
};
struct IBeta : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{11111111-0000-0000-0000-000000000002}");
    virtual int Beta() = 0;
};
struct IBetaBase : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{11111111-0000-0000-0000-000000000003}");
    virtual int Base() = 0;
};
struct IBetaDerived : IBetaBase {
    static constexpr IID kIid = vx::com::MakeGuid("{11111111-0000-0000-0000-000000000004}");
};
constexpr IID kOther = vx::com::MakeGuid("{11111111-0000-0000-0000-0000000000FF}");

// Bumped by the destructors of One, Two, Reentrant and ReentrantRoot only; Plain, TwoOne and
// RootObject leave it alone.
int gDestroyed = 0;

// n is the count the object is born with, so One<0> and One<1> can be compared directly.
template <ULONG n> struct One : SimpleUnknownImp1<IAlpha, n> {
    int Alpha() override { return 1; }
    ~One() override { ++gDestroyed; }
};

struct Two : SimpleUnknownImp2<IAlpha, IBeta, 0> {
    int Alpha() override { return 1; }
    int Beta() override { return 2; }
    ~Two() override { ++gDestroyed; }
};

struct Plain : SimpleUnknownImp1<IAlpha, 1> {
    int Alpha() override { return 5; }
};

// The test below shows that it answers IBetaBase through its first interface as well as IAlpha.
struct TwoOne : SimpleUnknownImp2_1<IBetaDerived, IBetaBase, IAlpha, 1> {
    int Base() override { return 3; }
    int Alpha() override { return 1; }
};

class RefCountTest : public ::testing::Test {
protected:
    void SetUp() override { gDestroyed = 0; }
};

TEST_F(RefCountTest, InitialCountOneIsDestroyedByCreatorsRelease)
{
    // It is born at 1, so the creator's single Release reaches 0 and deletes it.
    auto* object = new One<1>;
    EXPECT_EQ(object->RefCount(), 1u);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(gDestroyed, 1);
}

// Whatever count an object is born with, the holder MakeRef gives has its one reference.
TEST_F(RefCountTest, MakeRefHoldsTheOnlyReferenceWhateverTheBirthCount)
{
    {
        // One<0> starts at 0 and One<1> at 1, yet each holder below reports exactly 1.
        auto zero = vx::com::MakeRef<One<0>>();
        auto one = vx::com::MakeRef<One<1>>();
        auto two = vx::com::MakeRef<TwoOne>();
        EXPECT_EQ(zero->RefCount(), 1u);
        EXPECT_EQ(one->RefCount(), 1u);
        EXPECT_EQ(two->RefCount(), 1u);
        // Held as one of its interfaces: a shared copy adds a reference, a moved one does not.
        vx::com::Ref<IAlpha> shared = zero;
        EXPECT_EQ(zero->RefCount(), 2u);
        vx::com::Ref<IAlpha> moved = std::move(one);
        EXPECT_FALSE(one);
        // The moved holder keeps the single reference, so the count stays 1.
        EXPECT_EQ(static_cast<One<1>*>(moved.Get())->RefCount(), 1u);
        EXPECT_EQ(gDestroyed, 0);
    }
    // Only 2, not 3: TwoOne's destructor does not bump gDestroyed. Both One objects die when their
    // holders leave scope, and zero dies once its second holder, shared, is gone too.
    EXPECT_EQ(gDestroyed, 2);
}

TEST_F(RefCountTest, QueryInterfaceAnswersOnlyItsOwnIds)
{
    // Born at 0, so the AddRef brings it to 1.
    auto* object = new One<0>;
    object->AddRef();
    // A non-null sentinel lets the test see that a refused query clears *out.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(object->QueryInterface(kOther, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(object->RefCount(), 1u);

    // Each id yields the same IAlpha pointer and adds one reference. That reference is released on
    // each pass, so the count is back to 1 before the next.
    for (const IID* iid : { &IUnknown::kIid, &IAlpha::kIid }) {
        ASSERT_EQ(object->QueryInterface(*iid, &out), S_OK);
        EXPECT_EQ(out, static_cast<IAlpha*>(object));
        EXPECT_EQ(object->RefCount(), 2u);
        static_cast<IAlpha*>(out)->Release();
    }
    // A null out pointer is refused before any id is matched.
    EXPECT_EQ(object->QueryInterface(IAlpha::kIid, nullptr), E_POINTER);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(gDestroyed, 1);
}

TEST_F(RefCountTest, TwoInterfacesShareOneCount)
{
    auto* object = new Two;
    // After the AddRef the count is 1, and the IBeta query makes it 2.
    object->AddRef();
    void* out = nullptr;
    ASSERT_EQ(object->QueryInterface(IBeta::kIid, &out), S_OK);
    IBeta* beta = static_cast<IBeta*>(out);
    EXPECT_EQ(beta->Beta(), 2);
    EXPECT_EQ(object->RefCount(), 2u);
    // IUnknown through the second interface forwards to the first base.
    ASSERT_EQ(beta->QueryInterface(IUnknown::kIid, &out), S_OK);
    EXPECT_EQ(out, static_cast<IAlpha*>(object));
    // The count runs 1 from AddRef, 2 from the IBeta query, 3 from the IUnknown query, and 4 from
    // this AddRef. Three releases then bring it back to 1.
    EXPECT_EQ(beta->AddRef(), 4u);
    beta->Release();
    beta->Release();
    static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(gDestroyed, 0);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(gDestroyed, 1);
}

TEST_F(RefCountTest, DerivedFirstInterfaceAlsoAnswersItsBase)
{
    // Born at 1. Each query adds a reference that is released straight away, so the last Release
    // reaches 0.
    auto* object = new TwoOne;
    void* out = nullptr;
    ASSERT_EQ(object->QueryInterface(IBetaBase::kIid, &out), S_OK);
    EXPECT_EQ(static_cast<IBetaBase*>(out)->Base(), 3);
    static_cast<IBetaBase*>(out)->Release();
    ASSERT_EQ(object->QueryInterface(IAlpha::kIid, &out), S_OK);
    static_cast<IAlpha*>(out)->Release();
    EXPECT_EQ(object->Release(), 0u);
}

// An object whose destructor takes and drops a reference to itself, as an object does when it
// hands itself to a callee during teardown.
template <class Base> struct Reentrant : Base {
    // The test shows AddRef here returns kDyingCount + 1. The dying object's count sits at
    // kDyingCount, so the paired Release does not reach zero and start a second deletion.
    ~Reentrant() override
    {
        seenDuringDestruction = this->AddRef();
        this->Release();
        ++gDestroyed;
    }
    // One variable per instantiation of the template, read after the object is gone.
    inline static ULONG seenDuringDestruction = 0;
};

struct RootObject : IAlpha, KEL::CComObjectRoot {
    static const KEL::InterfaceMapEntry* GetInterfaceMap()
    {
        // Only IAlpha is listed, but the test below shows IUnknown is answered too, with the same
        // IAlpha pointer.
        static const KEL::InterfaceMapEntry map[] = { KEL::MapEntry<RootObject, IAlpha>(), KEL::kMapEnd };
        return map;
    }
    int Alpha() override { return 7; }
};

// Implements IUnknown itself, so its own destructor can still call its operations.
struct ReentrantRoot final : RootObject {
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        return InternalQueryInterface(static_cast<RootObject*>(this), GetInterfaceMap(), iid, out);
    }
    ULONG AddRef() override { return InternalAddRef(); }
    // ReleaseObject deletes the object when the count reaches zero, so the destructor runs from
    // here.
    ULONG Release() override { return ReleaseObject(this); }
    ~ReentrantRoot() override
    {
        seenDuringDestruction = AddRef();
        Release();
        ++gDestroyed;
    }
    inline static ULONG seenDuringDestruction = 0;
};

TEST_F(RefCountTest, ReleaseDuringDestructionDoesNotDestroyTwice)
{
    auto* simple = new Reentrant<Plain>;
    EXPECT_EQ(simple->Release(), 0u);
    EXPECT_EQ(gDestroyed, 1);
    EXPECT_EQ(Reentrant<Plain>::seenDuringDestruction, vx::com::kDyingCount + 1);

    gDestroyed = 0;
    // Born at 0: one AddRef and one Release end it.
    IAlpha* root = new ReentrantRoot;
    root->AddRef();
    EXPECT_EQ(root->Release(), 0u);
    EXPECT_EQ(gDestroyed, 1);
    EXPECT_EQ(ReentrantRoot::seenDuringDestruction, vx::com::kDyingCount + 1);
}

TEST_F(RefCountTest, InterfaceMapLookup)
{
    // Born at 0, so the AddRef gives the single reference that the final Release drops.
    auto* object = new KEL::CComObject<RootObject>;
    object->AddRef();
    void* out = reinterpret_cast<void*>(0x1);
    const KEL::InterfaceMapEntry* map = RootObject::GetInterfaceMap();
    // A null object or a null map gives E_INVALIDARG; a null out pointer gives E_POINTER.
    EXPECT_EQ(KEL::CComObjectRoot::InternalQueryInterface(nullptr, map, IAlpha::kIid, &out), E_INVALIDARG);
    EXPECT_EQ(KEL::CComObjectRoot::InternalQueryInterface(object, nullptr, IAlpha::kIid, &out), E_INVALIDARG);
    EXPECT_EQ(KEL::CComObjectRoot::InternalQueryInterface(static_cast<RootObject*>(object), map, IAlpha::kIid, nullptr),
        E_POINTER);
    EXPECT_EQ(object->QueryInterface(kOther, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(object->RefCount(), 1u);
    ASSERT_EQ(object->QueryInterface(IUnknown::kIid, &out), S_OK);
    EXPECT_EQ(out, static_cast<IAlpha*>(object));
    EXPECT_EQ(object->RefCount(), 2u);
    static_cast<IAlpha*>(out)->Release();
    // The critical section is set up lazily, on the first call to CriticalSection().
    EXPECT_FALSE(object->CriticalSectionInitialised());
    {
        std::lock_guard lock(object->CriticalSection());
        EXPECT_TRUE(object->CriticalSectionInitialised());
    }
    EXPECT_EQ(object->Release(), 0u);
}

} // namespace
