// The extension's named messages written as text through the host: a message made with a view
// type's name carries the host's payload flag, and its text names the view type after the
// message's own parameters (a host message has none of its own).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HrvExtensionTest.h"
#include "com/Ref.h"
#include "foundation/String.h"
#include "foundation/base/SimpleUnknownImp.h"
#include "host/caf/CafHost.h"
#include "host/caf/FrameworkServices.h"
#include "hostframework/interfaces/MessageClassInterfaces.h"
#include "hostframework/interfaces/MessageInterfaces.h"
#include "hostframework/interfaces/MessageTextInterfaces.h"

namespace {

std::wstring Text(IKELString* s)
{
    return s ? KEL::String(s).ToWString() : std::wstring();
}

// Keeps the statement the message class builds: its class name and its parameters.
class Statement final : public SimpleUnknownImp1<IStatementBuilder, 1> {
public:
    HRESULT Begin(IKELString*, IKELString* className) override
    {
        log.push_back(L"begin " + Text(className));
        return S_OK;
    }
    HRESULT AddParameter(IKELString* parameter, IKELString* values, int type) override
    {
        log.push_back(Text(parameter) + L"=" + Text(values) + L"|" + std::to_wstring(type));
        return S_OK;
    }
    HRESULT GetText(IKELString** out) override
    {
        *out = KEL::String(L"statement").CopyRep();
        return S_OK;
    }
    std::vector<std::wstring> log;
};

class Writer final : public SimpleUnknownImp1<IMessageTextWriter, 1> {
public:
    HRESULT Write(IKELString*, DWORD) override { return S_OK; }
    HRESULT GetStatementBuilder(IStatementBuilder** out) override
    {
        statement.AddRef();
        *out = &statement;
        return S_OK;
    }
    HRESULT GetDeclarationBuilder(IDeclarationBuilder**) override { return E_NOTIMPL; }
    HRESULT GetValueBuilder(IValueBuilder**) override { return E_NOTIMPL; }
    HRESULT GetObjectText(IKELString** out) override
    {
        *out = KEL::String(L"Doc").CopyRep();
        return S_OK;
    }
    Statement statement;
};

class NamedMessageText : public vx::host::test::HrvExtensionTest {
protected:
    vx::com::Ref<IMsgIdMessageClassObject> Named(const std::wstring& name)
    {
        for (const caf::Registration& r : caf::Registrations()) {
            auto c = r.kind == caf::Registration::Kind::MessageClass
                ? vx::com::Query<IMsgIdMessageClassObject>(r.object)
                : vx::com::Ref<IMsgIdMessageClassObject>();
            KEL::String registered;
            if (c && SUCCEEDED(c->GetName(&registered)) && registered.ToWString() == name)
                return c;
        }
        return {};
    }
};

} // namespace

TEST_F(NamedMessageText, AMessageNamingAViewTypeIsWrittenWithItsPayload)
{
    const auto analyze = Named(L"HRV_Analyze");
    ASSERT_TRUE(analyze);
    struct Case {
        const wchar_t* argument; // null: none
        std::vector<std::wstring> statement;
    };
    const Case cases[] = {
        { nullptr, { L"begin HRV_Analyze" } },
        { L"HRV Report View", { L"begin HRV_Analyze", L"ViewType=\"HRV Report View\"|0" } },
    };
    for (const Case& c : cases) {
        VARIANT value;
        VariantInit(&value);
        if (c.argument) {
            value.vt = VT_BSTR;
            value.bstrVal = SysAllocString(c.argument);
        }
        const MessageArguments arguments { &value, c.argument ? 1u : 0u, 0 };
        vx::com::Ref<IMessage> message;
        ASSERT_EQ(analyze->CreateMessage(&arguments, message.Put()), S_OK);
        VariantClear(&value);
        DWORD flags = 0;
        message->GetFlags(&flags);
        EXPECT_EQ((flags & IMessage::kFlagPayload) != 0, c.argument != nullptr);
        // The host's message has no parameters of its own: its data object is no text.
        vx::com::Ref<IUnknown> data;
        message->GetData(data.Put());
        EXPECT_FALSE(data && vx::com::Query<IKELString>(data.Get()));
        Writer writer;
        EXPECT_EQ(analyze->WriteMessage(message.Get(), &writer, 0), S_OK);
        EXPECT_EQ(writer.statement.log, c.statement);
    }
}

// A message with parameters of its own carries them as the text its data object answers (slot 9):
// they are written first, the payload's view type after them.
TEST_F(NamedMessageText, TheMessagesOwnParametersAreTheTextOfItsDataObject)
{
    const auto analyze = Named(L"HRV_Analyze");
    ASSERT_TRUE(analyze);
    struct Case {
        const wchar_t* argument; // null: none
        std::vector<std::wstring> statement;
    };
    const Case cases[] = {
        { nullptr, { L"begin HRV_Analyze", L"Level=\"5\"|0" } },
        { L"HRV Report View", { L"begin HRV_Analyze", L"Level=\"5\"|0", L"ViewType=\"HRV Report View\"|0" } },
    };
    for (const Case& c : cases) {
        VARIANT value;
        VariantInit(&value);
        if (c.argument) {
            value.vt = VT_BSTR;
            value.bstrVal = SysAllocString(c.argument);
        }
        const MessageArguments arguments { &value, c.argument ? 1u : 0u, 0 };
        vx::com::Ref<IMessage> message;
        ASSERT_EQ(analyze->CreateMessage(&arguments, message.Put()), S_OK);
        VariantClear(&value);
        auto* made = dynamic_cast<caf::HostMessage*>(message.Get());
        ASSERT_NE(made, nullptr);
        vx::com::Ref<IKELString> own;
        *own.Put() = KEL::String(L"CAFId,Level,\"5\"").CopyRep();
        made->SetData(own.Get());
        Writer writer;
        EXPECT_EQ(analyze->WriteMessage(message.Get(), &writer, 0), S_OK);
        EXPECT_EQ(writer.statement.log, c.statement) << (c.argument ? "with a payload" : "without");
    }
}
