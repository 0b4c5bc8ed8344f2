#pragma once
// The display boards' shared state: the mode chosen on the main toolbar and
// the weight the weighing dialogs accepted. Board threads read it without a
// lock, so every field is an atomic stored whole; a dialog publishes the
// weight before the flag, and a board clears the flag only by comparing it
// with the value it saw, so it never shows green for a weight not accepted.
#include "common/SharedRecords.h"

#include <QByteArray>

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

// What a board shows, in the order the rows are tried: the first that holds
// decides.
enum class TTabloRow {
    Terminating, // dark
    NoConnect,   // an indicator is silent: red
    AlwaysRed,   // the weight on red
    AlwaysGreen, // the weight on green
    DriveOn,     // automatic, scale empty: "drive on", green
    Weight,      // a vehicle not yet weighed: its weight on red
    Wait,        // weighed once and half off the scale: red for the next one
    DriveOff,    // weighed: "drive off", green
};

// The live scale as a board sees it in one pass.
struct TTabloInputs {
    bool terminating = false;
    bool connect = true;
    double massa = 0.0;     // tonnes
    double minWeight = 0.0; // tonnes
    int countWeight = 1;
};

// BlockControl as it stands now.
TTabloInputs CurrentTabloInputs(bool terminating);

// One pass of the state machine. Rows NoConnect to DriveOn clear the
// acceptance, but only when the acceptance this pass saw is still there (a
// weight accepted meanwhile stays accepted). The acceptance is read before
// the weight, so a board that sees it also sees its weight.
TTabloRow EvaluateTablo(TTabloState& state, const TTabloInputs& in);

// Both board families' check bytes: the frame taken in pairs of bytes while
// the pair's first byte is not the last one; A is the XOR of the pairs' first
// bytes, B of their second. Written at offsets a and a + 1 (which must hold 0
// while the bytes are computed).
void PutTabloCheckBytes(QByteArray& frame, int a);
