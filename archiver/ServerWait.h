#pragma once
// Calls to the server made off the window's thread. A server that hangs
// (Debian's 3.0.11 in Super mode can leave every attachment waiting on a
// mutex; a stopped process answers nothing) holds a call in the client
// library for good, and nothing can break it off: so each call runs on a
// thread of its own while the window goes on (painting, timers, a stop
// signal; user input held back), and is given up when its bound passes or
// the program ends. A call given up goes on alone until the server lets it
// end; it must own everything it touches. The program then ends without
// waiting for it (ExitLeavingCalls).
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QEventLoop;

// How long a question to the server (an attachment, a check, a header, a
// shutdown) is waited for before the server is told as one that hangs.
extern int ServerAnswerMs;

namespace serverwait {

enum class End {
    Done,   // the call ended
    Silent, // its bound passed first
    Ending, // the program ends: given up at once
};

// One call's meeting point between its thread and the waiting window.
class Call {
public:
    // Called by the call's own thread when it has ended.
    void finish();
    bool done() const;
    // Given up on and still running: the server holds it.
    bool stuck() const;
    // f runs on the application's thread once the call has ended (at once
    // when it has), however late.
    void whenDone(std::function<void()> f);

private:
    friend End Wait(const std::shared_ptr<Call>&, const char*, int, const std::function<void()>&, int);
    friend bool WaitQuietly(const std::shared_ptr<Call>&, int);
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    bool givenUp_ = false;
    QEventLoop* loop_ = nullptr;
    std::function<void()> then_;
};

// Waits for call with the event loop running and user input held back: at
// most boundMs (0: no bound but the program's end); every, when given, is
// called each everyMs meanwhile (a look at whether the server still
// answers). Without an application's event loop, or off the main thread,
// the call is waited for as it is.
End Wait(const std::shared_ptr<Call>& call, const char* what, int boundMs, const std::function<void()>& every = {},
         int everyMs = 0);
// Waits for call at most ms without running the event loop (the program's
// last steps); false when it did not end: it is then given up.
bool WaitQuietly(const std::shared_ptr<Call>& call, int ms);

// Runs work on a thread of its own and waits for it as Wait does. When the
// program is ending already, work does not start (Ending).
End Run(const char* what, int boundMs, std::function<void()> work, const std::function<void()>& every = {},
        int everyMs = 0);

// How many calls given up are still inside the client library.
int LeftRunning();
// The end of the program once its windows are gone: with calls still held
// by a server, the process ends at once with status (the client library's
// own end would wait for them); else it returns.
void ExitLeavingCalls(int status);

} // namespace serverwait
