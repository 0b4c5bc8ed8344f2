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
