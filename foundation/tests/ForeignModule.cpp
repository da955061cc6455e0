// A second module with a copy of the foundation library kept to itself, as a module built apart
// from ours may have (ours link the shared library): its string representations have their own
// table of virtual operations, and it has its own locale record.
#include "foundation/LocaleInfo.h"
#include "foundation/String.h"

extern "C" __attribute__((visibility("default"))) IKELString* ForeignModuleMakeString(const wchar_t* text)
{
    return KEL::String(text).CopyRep();
}

extern "C" __attribute__((visibility("default"))) bool ForeignModuleIsNative(IKELString* rep)
{
    return KELString::StringRep::IsNative(rep);
}

// Builds this module's process-wide record of the locale settings; whether it holds a warning.
extern "C" __attribute__((visibility("default"))) bool ForeignModuleLocaleWarns()
{
    return !KEL::LocaleInfo::Build().mWarning.IsEmpty();
}
