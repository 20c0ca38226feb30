// The zooms the image view can show: from 1/32 ("3 %", where Zoom Out stops)
// to 32 times ("3200 %", where Zoom In stops). A "Display Zoom Percent"
// outside them would scale the view to nothing, or past what a frame's shown
// size and the percent itself can hold, so the window never applies one and
// scripts and presets are refused one.
#pragma once

#include "colorpipe/colorpipe_states.h"

#include <algorithm>
#include <string>

constexpr int kZoomPercentLow = 3;
constexpr int kZoomPercentHigh = 3200;
constexpr double kZoomFactorLow = 1.0 / 32;
constexpr double kZoomFactorHigh = 32.0;

inline bool ZoomPercentShown(long long percent)
{
    return percent >= kZoomPercentLow && percent <= kZoomPercentHigh;
}

inline bool ZoomFactorShown(double factor)
{
    return factor >= kZoomFactorLow && factor <= kZoomFactorHigh;
}

// The percent a factor is kept as: truncated, and bounded first so that no
// factor can overflow it.
inline int ZoomPercentOf(double factor)
{
    return static_cast<int>(std::clamp(factor, kZoomFactorLow, kZoomFactorHigh) * 100);
}

// The zoom percent that setting `state` to `value` asks for: "Display Zoom
// Percent" itself, or "Display Zoom" in eighths; `value` for other states.
inline long long ZoomPercentAsked(TState state, long long value)
{
    return state == DISPLAY_ZOOM ? (value * 100 + 4) / 8 : value;
}

// Whether setting `state` to `value` leaves the view a zoom it can show;
// true for every state that is no zoom.
inline bool ZoomStateShown(TState state, long long value)
{
    if (state != DISPLAY_ZOOM_PERCENT && state != DISPLAY_ZOOM)
        return true;
    return ZoomPercentShown(ZoomPercentAsked(state, value));
}

// Why such a value is refused, naming the range.
inline std::string ZoomRefusal(TState state, long long value)
{
    return "a zoom of " + std::to_string(ZoomPercentAsked(state, value)) + " % cannot be shown: the view zooms from " +
           std::to_string(kZoomPercentLow) + " % (1/32) to " + std::to_string(kZoomPercentHigh) + " % (32 times)";
}
