/*
 * Writes out the description and the text of one message id. DescribeMessage sends lines built
 * from the id's name, description and a parameter text to a line sink. WriteMessageText splits the
 * parameter text into groups of three fields and adds each group to the target's statement
 * builder. It then writes the built statement. If a group's type is a safe array or a rectangle,
 * the whole message goes to WriteBracketedMessageText instead, which writes a declaration and a
 * value for each group before the statement. Results keep the first failure.
 */
#include "hostframework/messages/MsgIdMessageClassObjectRootImpl.h"

#include <cwctype>

#include "com/Ref.h"
#include "hostframework/messages/MessageText.h"

namespace KEL {
namespace {

using vx::com::Ref;

// Keeps the first failure of a series of calls, else the last answer.
class FirstFailure {
public:
    // Until a failure is stored, each answer replaces the last; after that nothing changes it.
    // Example: S_OK, E_FAIL, S_FALSE gives E_FAIL; S_OK, S_FALSE gives S_FALSE.
    void operator()(HRESULT hr)
    {
        if (!mFailed)
            mResult = hr;
        mFailed = mFailed || FAILED(hr);
    }
    HRESULT Result() const { return mResult; }

private:
    HRESULT mResult = S_OK;
    bool mFailed = false;
};

std::wstring Lower(std::wstring_view text)
{
    std::wstring out(text);
    for (wchar_t& c : out)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return out;
}

// One parameter group as it is written: type code, parameter text and value list converted.
struct Parameter {
    int type;
    std::wstring text;
    std::wstring values;
};

// Group g covers fields 3g to 3g+2, so group 1 reads fields 3, 4 and 5. Callers keep g below
// fields.size() / 3, which drops trailing fields that make no whole group. The type name is
// lowercased before lookup.
Parameter ParameterOf(const std::vector<std::wstring>& fields, std::size_t group)
{
    return { KEL::ParamTypeFromName(Lower(fields[3 * group])), ReplaceAllText(fields[3 * group + 1], L";", L","),
        ReplaceAllText(fields[3 * group + 2], L";;", L",") };
}

// Writes the text a builder gives.
template <class Builder> HRESULT WriteBuilt(Builder* builder, IMessageTextWriter* target, DWORD flags)
{
    // Only the write's result is returned; the text written is whatever the builder left in rep.
    Ref<IKELString> rep;
    builder->GetText(rep.Put());
    const String text(rep.Get());
    return target->Write(text.Rep(), flags);
}

} // namespace

MsgIdMessageClassObjectRootImpl::MsgIdMessageClassObjectRootImpl(DWORD number, String name, String description,
    String parameterDescription, DWORD value1, DWORD value2, String extra)
    : mNumber(number)
    , mName(std::move(name))
    , mDescription(std::move(description))
    , mParameterDescription(std::move(parameterDescription))
    , mValue1(value1)
    , mValue2(value2)
    , mExtra(std::move(extra))
{
}

MsgIdMessageClassObjectRootImpl::~MsgIdMessageClassObjectRootImpl() = default;

int MsgIdMessageClassObjectRootImpl::ParamTypeFromName(const String& name)
{
    return KEL::ParamTypeFromName(name.View());
}

HRESULT MsgIdMessageClassObjectRootImpl::DescribeMessage(
    const String& parameterText, IMessageLineSink* sink, std::uintptr_t argument) const
{
    if (!sink)
        return E_POINTER;
    FirstFailure result;
    // Every line is written even after a failed one; the answer is the first failure, else the
    // last line's result.
    for (const std::wstring& line : DescribeMessageLines(mName.View(), mDescription.View(), parameterText.View()))
        result(sink->WriteLine(String(line).Rep(), argument));
    return result.Result();
}

HRESULT MsgIdMessageClassObjectRootImpl::WriteMessageText(
    const String& parameterText, IMessageTextWriter* target, DWORD flags) const
{
    if (!target)
        return E_FAIL;
    Ref<IKELString> objectRep;
    const HRESULT objectResult = target->GetObjectText(objectRep.Put());
    const String objectText(objectRep.Get());
    // With no name or no object text nothing is written, and the answer is whatever GetObjectText
    // returned, which can be a success.
    if (mName.IsEmpty() || objectText.IsEmpty())
        return objectResult;

    Ref<IStatementBuilder> statement;
    if (FAILED(target->GetStatementBuilder(statement.Put())) || !statement)
        return E_FAIL;
    statement->Begin(objectText.Rep(), mName.Rep());
    const std::vector<std::wstring> fields = SplitMessageFields(parameterText.View());
    HRESULT result = S_OK;
    bool bracketed = false;
    for (std::size_t g = 0; g < fields.size() / 3; ++g) {
        const Parameter p = ParameterOf(fields, g);
        // The first safe-array or rectangle group hands the whole field list to the bracketed
        // writer, which starts again from group 0. Groups added before it stay in the statement,
        // which that writer writes last; later groups are not added.
        if (p.type == kParamTypeSafeArray || p.type == kParamTypeRect) {
            result = WriteBracketedMessageText(fields, target, statement.Get(), flags);
            bracketed = true;
            break;
        }
        statement->AddParameter(String(p.text).Rep(), String(p.values).Rep(), p.type);
    }
    if (!bracketed)
        result = WriteBuilt(statement.Get(), target, flags);
    return result;
}

HRESULT MsgIdMessageClassObjectRootImpl::WriteBracketedMessageText(const std::vector<std::wstring>& fields,
    IMessageTextWriter* target, IStatementBuilder* statement, DWORD flags) const
{
    // kNoCommentLines drops only the Begin and End lines.
    const bool comments = (flags & kNoCommentLines) == 0;
    FirstFailure result;
    if (comments)
        result(target->Write(String(L"' Begin " + mName.ToWString() + L"\n").Rep(), flags));
    for (std::size_t g = 0; g < fields.size() / 3; ++g) {
        const Parameter p = ParameterOf(fields, g);
        Ref<IDeclarationBuilder> declaration;
        // A target without a declaration or value builder just loses that part of the group, with
        // no failure.
        if (SUCCEEDED(target->GetDeclarationBuilder(declaration.Put())) && declaration) {
            declaration->SetName(String(p.text).Rep());
            for (std::size_t f = 3 * g; f < 3 * g + 3; ++f)
                declaration->AddField(String(fields[f].empty() ? L"{{}}" : fields[f]).Rep());
            result(WriteBuilt(declaration.Get(), target, flags));
        }
        Ref<IValueBuilder> value;
        if (SUCCEEDED(target->GetValueBuilder(value.Put())) && value) {
            // The value is named by the parameter text up to its first space, so 'Width in px'
            // gives 'Width'; with no space, find returns npos and the whole text is kept.
            value->SetName(String(p.text.substr(0, p.text.find(L' '))).Rep());
            value->SetValue(String(p.values).Rep(), p.type);
            result(WriteBuilt(value.Get(), target, flags));
        }
    }
    result(WriteBuilt(statement, target, flags));
    if (comments)
        result(target->Write(String(L"' End " + mName.ToWString() + L"\n\n").Rep(), flags));
    return result.Result();
}

} // namespace KEL
