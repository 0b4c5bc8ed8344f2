#include "devices/MotionDetector.h"

#include "common/SettingsText.h"

#include <algorithm>
#include <cmath>

bool TMotionDetector::GetMotion(double Massa)
{
    if (!CheckMotion)
        return false;
    try {
        ArrayList.push_back(Massa);
        if (static_cast<long long>(ArrayList.size()) < ArrayCount)
            return true;
        while (!ArrayList.empty() && static_cast<long long>(ArrayList.size()) > ArrayCount)
            ArrayList.pop_front();
        if (ArrayList.size() <= 1)
            return false;
        for (double v : ArrayList)
            if (!std::isfinite(v))
                return true;
        const auto [lo, hi] = std::minmax_element(ArrayList.begin(), ArrayList.end());
        // Readings are decimal values held in binary: 12.35 - 12.20 comes out a
        // hair above 0.15, so the spread is compared at a milligram's grain and
        // a spread equal to the threshold stays no motion.
        const double spreadKg = std::round((*hi - *lo) * 1000.0 * 1e6) / 1e6;
        return spreadKg > Difference;
    } catch (...) {
        return true;
    }
}

void TMotionDetector::configure(const QStringList& config, const QString& motionKey,
                                const QString& countKey, int countDefault,
                                const QString& differenceKey, int differenceDefault)
{
    CheckMotion = IsFlagOn(config, motionKey);
    ArrayCount = SettingsIntDef(config, countKey, countDefault);
    Difference = SettingsIntDef(config, differenceKey, differenceDefault);
}
