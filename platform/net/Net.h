#pragma once
// libcurl behind the programs' e-mail and camera requests. NetInit runs once
// in main, before any thread starts; every call below blocks its caller.
#include <functional>

namespace net {

// curl_global_init for the program's lifetime (curl_global_cleanup at exit).
class NetInit {
public:
    NetInit();
    ~NetInit();
    NetInit(const NetInit&) = delete;
    NetInit& operator=(const NetInit&) = delete;
};

// Called now and then while a request waits on the network, so that a window
// can repaint (QCoreApplication::processEvents, say). May be empty.
using IdleCallback = std::function<void()>;

// The end of the program: every request under way, in any thread, ends at
// once as failed, and none waits on the network any more. Tests that go on
// in the same process lift it with false.
void StopAllRequests(bool stop = true);

} // namespace net
