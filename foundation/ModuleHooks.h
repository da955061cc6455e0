#pragma once
// ModuleHooks: the answers to one of the foundation's process-wide questions (the host's type
// index of a class, the user-interface language) that modules offer. The framework glue of every
// module that carries it (the host and each extension) offers its own as the module is loaded and
// withdraws it as the module is unloaded, so the foundation, which all of them share, never calls
// into a module that is gone, whatever order the modules go in. The most recent offer still in
// place answers.
#include <algorithm>
#include <mutex>
#include <vector>

namespace KEL {

template <class Hook> class ModuleHooks {
public:
    void Add(Hook hook)
    {
        if (!hook)
            return;
        const std::lock_guard lock(mMutex);
        mHooks.push_back(hook);
    }

    // Withdraws the latest offer of `hook`; nothing when it was not offered.
    void Remove(Hook hook)
    {
        const std::lock_guard lock(mMutex);
        const auto found = std::find(mHooks.rbegin(), mHooks.rend(), hook);
        if (found != mHooks.rend())
            mHooks.erase(std::next(found).base());
    }

    // The hook that answers; null when none is offered.
    Hook Current() const
    {
        const std::lock_guard lock(mMutex);
        return mHooks.empty() ? nullptr : mHooks.back();
    }

private:
    mutable std::mutex mMutex;
    std::vector<Hook> mHooks;
};

} // namespace KEL
