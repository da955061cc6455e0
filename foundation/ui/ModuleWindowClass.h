#pragma once
// A window class whose procedure lives in the module that registers it. The process's table of
// classes outlives the module (a host unloads an extension and may load it again), so the module
// takes its class out when it goes, and a later load registers its own procedure instead of
// finding the gone one's. Kept as a function-local static of the module: made on first use,
// destroyed when the module is unloaded.
#include <string>

#include "ui/Window.h"

namespace KEL {

class ModuleWindowClass {
public:
    explicit ModuleWindowClass(const vx::ui::WindowClass& windowClass)
        : mName(windowClass.name)
        , mRegistered(vx::ui::RegisterClass(windowClass))
    {
    }
    ~ModuleWindowClass()
    {
        if (mRegistered)
            vx::ui::UnregisterClass(mName);
    }
    ModuleWindowClass(const ModuleWindowClass&) = delete;
    ModuleWindowClass& operator=(const ModuleWindowClass&) = delete;

private:
    std::wstring mName;
    bool mRegistered;
};

} // namespace KEL
