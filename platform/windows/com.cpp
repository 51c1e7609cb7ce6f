/*
 * Keeps the joining result in a thread-local constant, so a thread's later calls return the first
 * outcome, even a failure.
 */
#include "platform/windows/com.h"

namespace qmv::platform {

bool JoinCom() {
    thread_local const bool joined = [] {
        HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (result == RPC_E_CHANGED_MODE) {
            result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        }
        return SUCCEEDED(result);
    }();
    return joined;
}

}  // namespace qmv::platform
