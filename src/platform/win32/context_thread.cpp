#include "platform/context_thread.h"

#include <windows.h>

#include "platform/win32/os_error.h"

namespace quenlith::platform {

namespace {
DWORD WINAPI Trampoline(LPVOID arg) {
    (*static_cast<const std::function<void()>*>(arg))();
    return 0;
}
}  // namespace

Result<void> RunOnThreadWithStack(std::size_t stack_size, const std::function<void()>& work) {
    // The size is the thread's reservation, not its first commit.
    HANDLE thread = CreateThread(nullptr, stack_size, &Trampoline, const_cast<std::function<void()>*>(&work),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return Fail(win32::LastOsErrorText());
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return Ok();
}

}  // namespace quenlith::platform
