/*
 * Keeps a mutex-guarded registry of board states and pushes the toolbar mode and the accepted
 * weight to every registered board. It takes a snapshot of BlockControl for one pass and runs the
 * board state machine on it. It also computes the check bytes shared by both frame families.
 */
#include "devices/Boards.h"
#include "devices/CameraManager.h"

#include <QMutex>

#include <algorithm>
#include <vector>

TCameraManager* IPCamers = nullptr;

namespace {
// The list changes only when boards start or stop; it is read in the UI thread.
QMutex& listLock()
{
    static QMutex m;
    return m;
}
std::vector<TTabloState*>& tablos()
{
    static std::vector<TTabloState*> list;
    return list;
}
} // namespace

void RegisterTablo(TTabloState* tablo)
{
    QMutexLocker lock(&listLock());
    // Null and duplicate registrations are ignored, so each board receives every update once.
    if (tablo && std::find(tablos().begin(), tablos().end(), tablo) == tablos().end())
        tablos().push_back(tablo);
}

void UnregisterTablo(TTabloState* tablo)
{
    QMutexLocker lock(&listLock());
    tablos().erase(std::remove(tablos().begin(), tablos().end(), tablo), tablos().end());
}

int TabloCount()
{
    QMutexLocker lock(&listLock());
    return int(tablos().size());
}

void HandWeightToBoards(double weight)
{
    QMutexLocker lock(&listLock());
    for (TTabloState* t : tablos()) {
        // The weight is stored before the flag, so a board that sees the flag also sees this
        // weight.
        t->WeightFixed.store(weight);
        t->WeightAccepted.store(true);
    }
}

void SetBoardsMode(TWorkingMode mode)
{
    QMutexLocker lock(&listLock());
    for (TTabloState* t : tablos())
        t->WorkingMode.store(mode);
}

TTabloInputs CurrentTabloInputs(bool terminating)
{
    TTabloInputs in;
    in.terminating = terminating;
    in.connect = BlockControl.ConnectStatus.load();
    in.massa = BlockControl.MassaReal.load();
    in.minWeight = BlockControl.MinWeight.load();
    in.countWeight = BlockControl.CountWeight.load();
    return in;
}

TTabloRow EvaluateTablo(TTabloState& state, const TTabloInputs& in)
{
    if (in.terminating)
        return TTabloRow::Terminating;
    bool seen = state.WeightAccepted.load();
    const double fixed = state.WeightFixed.load();
    const TWorkingMode mode = state.WorkingMode.load();
    // The flag is cleared only when it was true this pass, and only if it still holds that value
    // at the moment of the compare.
    auto clearing = [&](TTabloRow row) {
        if (seen)
            state.WeightAccepted.compare_exchange_strong(seen, false);
        return row;
    };
    if (!in.connect)
        return clearing(TTabloRow::NoConnect);
    if (mode == wmAllwaysRed)
        return clearing(TTabloRow::AlwaysRed);
    if (mode == wmAllwaysGreen)
        return clearing(TTabloRow::AlwaysGreen);
    if (in.massa <= in.minWeight)
        return clearing(TTabloRow::DriveOn);
    if (!seen)
        return TTabloRow::Weight;
    // With one weighing per vehicle and 20 t fixed, a reading below 15 t gives Wait, and 15 t or
    // more gives DriveOff.
    if (in.countWeight == 1 && in.massa < fixed * 0.75)
        return TTabloRow::Wait;
    return TTabloRow::DriveOff;
}

void PutTabloCheckBytes(QByteArray& frame, int a)
{
    char A = 0, B = 0;
    // Pairs are (0,1), (2,3) and so on. For an odd size the last byte is left out: a 5-byte frame
    // XORs bytes 0 to 3 only.
    for (qsizetype i = 1; i < frame.size(); i += 2) {
        A ^= frame[i - 1];
        B ^= frame[i];
    }
    // Bytes a and a + 1 fall inside the XORed range, so they must be zero on entry or their old
    // values would alter A and B.
    frame[a] = A;
    frame[a + 1] = B;
}
