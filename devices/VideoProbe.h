#pragma once
// Why an address gives no video, asked of the camera itself: whether its
// name is known, whether it takes a connection and, for an HTTP address,
// what its answer is. The players ask when their library tells too little.
// Blocks for up to timeoutMs (twice for an HTTP address); never call it from
// the user-interface thread.
#include "devices/VideoPlayer.h"

// fault None when the address takes a connection (and, for HTTP, answers
// with what may be a stream): the cause lies elsewhere.
TVideoStatus ProbeVideoAddress(const QString& url, int timeoutMs);

// The port of an address of that scheme (in lower case) that names none.
int VideoDefaultPort(const QString& scheme);

#include <mutex>
#include <thread>

// One ProbeVideoAddress on a thread of its own, started when a player first
// needs the answer and read without waiting. The destructor waits for it.
class TVideoProbe {
public:
    TVideoProbe() = default;
    ~TVideoProbe() { Reset(); }
    TVideoProbe(const TVideoProbe&) = delete;
    TVideoProbe& operator=(const TVideoProbe&) = delete;

    // Starts the probe unless it ran or runs already.
    void Start(const QString& url);
    // True with the answer once the probe has ended.
    bool Done(TVideoStatus* answer);
    // Waits for a running probe and forgets its answer (a new start).
    void Reset();

private:
    std::mutex mutex_;
    std::thread thread_;
    bool started_ = false;
    bool done_ = false;
    TVideoStatus answer_;
};
