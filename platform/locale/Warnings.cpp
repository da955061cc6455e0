/*
 * Keeps one warning handler for the process behind a mutex, plus a flag that lets only the first
 * process-wide warning through. Warn copies the handler under the lock and calls the copy after
 * releasing it, so a handler may itself call SetWarningHandler or Warn without deadlocking.
 */
#include "locale/Warnings.h"

#include <atomic>
#include <mutex>

namespace vx::locale {
namespace {

std::mutex& HandlerMutex()
{
    static std::mutex m;
    return m;
}

WarningHandler& Handler()
{
    static WarningHandler handler;
    return handler;
}

std::atomic<bool> gProcessWideWarned { false };

} // namespace

WarningHandler SetWarningHandler(WarningHandler handler)
{
    std::lock_guard lock(HandlerMutex());
    WarningHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

bool Warn(const std::wstring& text, const std::wstring& caption)
{
    WarningHandler handler;
    {
        std::lock_guard lock(HandlerMutex());
        handler = Handler();
    }
    if (!handler)
        return false;
    handler(text, caption);
    return true;
}

bool FirstProcessWideWarning()
{
    // exchange sets the flag and returns its old value, so only the first caller sees false and
    // gets true.
    return !gProcessWideWarned.exchange(true);
}

} // namespace vx::locale
