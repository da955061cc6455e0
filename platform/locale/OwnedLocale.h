#pragma once
// A locale object made by name and freed with its holder. A static holder is freed with the module
// that holds it, so a library unloaded and loaded again leaves no locale behind.
#include <locale.h>

namespace vx::locale {

class OwnedLocale {
public:
    OwnedLocale(int mask, const char* name)
        : mLocale(newlocale(mask, name, static_cast<locale_t>(nullptr)))
    {
    }
    OwnedLocale(const OwnedLocale&) = delete;
    OwnedLocale& operator=(const OwnedLocale&) = delete;
    ~OwnedLocale()
    {
        if (mLocale)
            freelocale(mLocale);
    }

    // Null when the system has no locale of that name.
    locale_t Get() const { return mLocale; }

private:
    locale_t mLocale;
};

} // namespace vx::locale
