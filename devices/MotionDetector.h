#pragma once
// Software motion detection for indicators that report no motion of their own:
// the scale moves while the spread of its last readings exceeds a threshold.
#include <QString>
#include <QStringList>

#include <deque>

class TMotionDetector {
public:
    TMotionDetector() = default;
    virtual ~TMotionDetector() = default;

    int ArrayCount = 0;       // readings kept and compared
    int Difference = 0;       // kilograms; a larger spread is motion
    bool CheckMotion = false; // detection switched on

    // One reading in tonnes; true while the scale counts as moving. A history
    // that is not yet full counts as motion; so does a reading that is not a
    // number.
    bool GetMotion(double Massa);
    void ClearArrayList() { ArrayList.clear(); }

    // The three settings of a device row: motion is on only for exactly "1";
    // numbers that are missing or not whole take their defaults.
    void configure(const QStringList& config, const QString& motionKey, const QString& countKey,
                   int countDefault, const QString& differenceKey, int differenceDefault);

    const std::deque<double>& readings() const { return ArrayList; }

private:
    std::deque<double> ArrayList; // oldest first
};
