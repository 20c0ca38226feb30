// The exposure slider scale (16 steps per decade from 10^-8 s) and the
// calibration of the exposure and gain sliders.
#include "controlpage.h"

#include "devicelib/mi_sensor.h"
#include "sensorlib/misc_gain.h"
#include "sensorlib/misc_integ.h"

#include <QSlider>

#include <cmath>

namespace {

// The thirds are kept with eleven decimals, as the scale was first written.
const double nice_exposure_16[17] = {1.0, 1.25, 1.33333333333, 1.5, 1.66666666666, 2.0, 2.5, 2.66666666666,
                                     3.33333333333, 3.6, 4.2, 5.0, 5.6, 6.66666666666, 7.5, 8.33333333333, 10.0};

// Below this the table index of a step would be negative.
const double kShortestTime = 1e-8;

} // namespace

// A time not yet known (0), a negative or NaN time, or one below the scale
// would give an infinite, undefined or negative step: all answer step 0.
int ControlPage::nice_exposure(double seconds)
{
    if (!(seconds >= kShortestTime) || !std::isfinite(seconds))
        return 0;
    const double l = std::log10(seconds);
    const double e = std::floor(l);
    const double m = std::pow(10.0, l - e);
    int below = 15, above = 16;
    for (int k = 1; k <= 15; ++k) {
        if (nice_exposure_16[k] > m) {
            below = k - 1;
            above = k;
            break;
        }
    }
    const int chosen = (nice_exposure_16[above] - m) > (m - nice_exposure_16[below]) ? below : above;
    return 16 * (static_cast<int>(e) + 8) + chosen;
}

double ControlPage::Step2Expos(int step) const
{
    if (step < 0)
        step = 0;
    double t = nice_exposure_16[step % 16] * std::pow(10.0, step / 16 - 8);
    if (partId() == 54 && t > 0.01665)
        t = 0.01665;
    return t;
}

int ControlPage::CalibrateShutterSlider(QSlider &slider)
{
    const int lo = nice_exposure(misc_getExposureMin(m_pSensorControl));
    const int hi = nice_exposure(misc_getExposureMax(m_pSensorControl));
    ManualDlgCtrl(true);
    slider.setRange(lo, hi);
    slider.setPageStep(4);
    slider.setTickInterval(1);
    ManualDlgCtrl(false);
    return hi - lo;
}

int ControlPage::calibrateGain(QSlider &slider, int lo, int hi)
{
    if (lo == hi)
        return 0;
    const int tick = std::max(1, (hi - lo + 1) / 30);
    slider.setRange(lo, hi);
    slider.setTickInterval(tick);
    slider.setPageStep(4 * tick);
    return hi - lo;
}

int ControlPage::CalibrateColorGainSlider(QSlider &slider)
{
    if (!m_pSensorControl)
        return 0;
    return calibrateGain(slider, misc_calcGainValueStep(m_pSensorControl, m_pSensorControl->min_gain),
                         misc_calcGainValueStep(m_pSensorControl, m_pSensorControl->max_gain));
}

int ControlPage::CalibrateGlobalGainSlider(QSlider &slider)
{
    if (partId() == 113) {
        slider.setRange(0, 7);
        slider.setTickInterval(1);
        slider.setPageStep(4);
        return 7;
    }
    if (!m_pSensorControl)
        return 0;
    return calibrateGain(slider, misc_calcGlobalGainValueStep(m_pSensorControl, m_pSensorControl->min_global_gain),
                         misc_calcGlobalGainValueStep(m_pSensorControl, m_pSensorControl->max_global_gain));
}
