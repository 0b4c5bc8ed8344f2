#pragma once
// The records that the workstation's data module declares and every layer of
// the workstation shares: the operator, the workstation row and the live scale.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>

struct RUserInfo {
    int ID = 0;
    QString Login;
    QString Password;
    QString FIO;
    QString WorkStatus;
    QStringList Grants;
    QDateTime DT;
};

struct RProgramInfo {
    int ID = 0;
    int MinPassBack = 0;
    QString Discription;
    bool DisableSavePrint = false;
    bool WeighTwice = false;
    bool UseCamera = false;
    bool UseDirVLC = false;
    // the report generator's photo folder, ending with a delimiter
    QString DirFoto;
    QStringList Config;
};

// Live scale state. Slots are written by device threads and read by the fold
// in the UI thread without a lock: every element is an atomic stored whole, a
// weight is published before its flag. The slot arrays are sized once, before
// any device thread starts, and never move afterwards.
struct RBlockControl {
    std::atomic<double> MassaReal{0.0};
    std::atomic<double> MinWeight{0.0};
    std::atomic<bool> ConnectStatus{false};
    std::atomic<bool> MotionStatus{false};
    std::atomic<std::uint16_t> CountWeight{1};

    std::unique_ptr<std::atomic<double>[]> Massa;
    std::unique_ptr<std::atomic<bool>[]> Connect;
    std::unique_ptr<std::atomic<bool>[]> Motion;

    int slotCount() const { return slots_; }

    // Only while no device thread runs: every slot in its reset state.
    void resizeSlots(int count)
    {
        slots_ = count < 0 ? 0 : count;
        Massa.reset(new std::atomic<double>[slots_]);
        Connect.reset(new std::atomic<bool>[slots_]);
        Motion.reset(new std::atomic<bool>[slots_]);
        for (int i = 0; i < slots_; ++i)
            resetSlot(i);
    }

    void resetSlot(int i)
    {
        if (i < 0 || i >= slots_)
            return;
        Massa[i].store(0.0);
        Motion[i].store(false);
        Connect[i].store(false);
    }

    // A device's reading: weight first, then its flags.
    void publish(int i, double massa, bool motion)
    {
        if (i < 0 || i >= slots_)
            return;
        Massa[i].store(massa);
        Motion[i].store(motion);
        Connect[i].store(true);
    }

private:
    int slots_ = 0;
};

enum TWorkingMode { wmAllwaysRed, wmAllwaysGreen, wmAutomatic };

enum TErrorLogin { elNoError, elUnknownUser, elInvalidPassword, elNoAccess };

// The one instance of each record in a program.
extern RUserInfo UserInfo;
extern RProgramInfo ProgramInfo;
extern RBlockControl BlockControl;
