#include "platform/context_thread.h"

#include <pthread.h>

#include <cstring>
#include <string>

namespace quenlith::platform {

namespace {
void* Trampoline(void* arg) {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
}
}  // namespace

Result<void> RunOnThreadWithStack(std::size_t stack_size, const std::function<void()>& work) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return Fail(std::strerror(rc));
    int rc = pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread{};
    if (rc == 0) {
        rc = pthread_create(&thread, &attr, &Trampoline, const_cast<std::function<void()>*>(&work));
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        return Fail(std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")");
    }
    pthread_join(thread, nullptr);
    return Ok();
}

}  // namespace quenlith::platform
