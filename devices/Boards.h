#pragma once
// The display boards' shared state: the mode chosen on the main toolbar and
// the weight the weighing dialogs accepted. Board threads read it without a
// lock, so every field is an atomic stored whole; a dialog publishes the
// weight before the flag, and a board clears the flag only by comparing it
// with the value it saw, so it never shows green for a weight not accepted.
#include "common/SharedRecords.h"

#include <atomic>
#include <functional>

struct TTabloState {
    std::atomic<TWorkingMode> WorkingMode{wmAutomatic};
    std::atomic<double> WeightFixed{0.0};
    std::atomic<bool> WeightAccepted{false};
};

// Every board object registers itself for its lifetime; the mode and the
// accepted weight reach every registered board, of whatever type.
void RegisterTablo(TTabloState* tablo);
void UnregisterTablo(TTabloState* tablo);
int TabloCount();

// After a weighing was saved: WeightFixed := weight, then WeightAccepted :=
// true, on every board.
void HandWeightToBoards(double weight);
// The toolbar's mode buttons.
void SetBoardsMode(TWorkingMode mode);
