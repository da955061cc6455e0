#pragma once
// A host object as a host that knows only some interface ids would hand it to an extension: the
// object's table is replaced by a copy whose QueryInterface, when called from inside the
// extension's library, answers only the ids the filter allows and notes every id it refused.
// Each interface it answers is filtered in turn. The object stays itself (its address, its other
// operations, its type for the host's own code), and the host's own calls pass unfiltered.
// Objects an operation other than QueryInterface hands out are not filtered.
#include <string>
#include <vector>

#include "com/Unknown.h"

namespace vx::host::test {

class InterfaceFilter {
public:
    struct Allowed {
        IID iid;
        const char* name;
    };
    // The calls filtered are those made from the library loaded from `extensionPath`, and the
    // class-object lookup's on its behalf (the library holding CoGetClassObject).
    InterfaceFilter(std::vector<Allowed> allowed, const std::string& extensionPath);
    ~InterfaceFilter(); // the filtered objects answer every id again
    InterfaceFilter(const InterfaceFilter&) = delete;
    InterfaceFilter& operator=(const InterfaceFilter&) = delete;

    // Filters `object`'s interface in place; returns it with a reference for the caller.
    IUnknown* Wrap(IUnknown* object);

    bool Allows(REFIID iid) const;
    // The ids the extension asked for and was refused, in the order first asked.
    std::vector<std::string> Refused() const;
    // The ids the extension asked for and was given, in the order first asked.
    std::vector<std::string> Answered() const;
    // Whether a call returning to `address` comes from the extension.
    bool FromExtension(const void* address) const;
    void NoteRefused(REFIID iid);
    void NoteAnswered(REFIID iid);

private:
    std::vector<Allowed> mAllowed;
    std::vector<std::string> mCallers; // the libraries whose calls are filtered
    std::vector<std::string> mRefused, mAnswered;
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
std::string GuidText(REFIID iid);

} // namespace vx::host::test
