#pragma once
// The live-weight beat: one thread that wakes every FoldIntervalMs (on a
// fixed grid of the steady clock) and runs, in turn, the tasks registered
// with it: first the drivers of the indicators that send on their own, which
// take in what arrived and write their slots, then the live weight, which
// has the UI thread fold and paint when anything changed. A scale that sends
// ten frames a second thus costs no thread wake-ups of its own: on a
// virtual machine every wake-up of a thread is expensive, and the weigher
// sees the weight only when it is folded anyway.
//
// Tasks must not block: they read what waits, decode, and hand work to the
// UI thread only as queued calls. The thread runs while any task is
// registered.
#include <functional>

namespace TReceiveBeat {

// Runs task on every tick, after the tasks of a lower order and those of the
// same order added before it. The number removes it.
int add(std::function<void()> task, int order = 0);
// Waits for a tick in progress; the task never runs again. Never call it
// from a task.
void remove(int id);

inline constexpr int DriverOrder = 0;
inline constexpr int FoldOrder = 1;

} // namespace TReceiveBeat
