// The noise model as a text file of "key = value" lines.
#include "mipdenoise.h"

#include "devicelib/mi_ascii.h"
#include "devicelib/mi_numtext.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char *const kPointKeys[6] = {"p_low", "p_mid", "th_low", "Slope_low", "Slope_mid", "Anagain"};

double &pointValue(_NoiseModel &m, int point, int k)
{
    double *v[6] = {&m.point[point].p_low,     &m.point[point].p_mid,     &m.point[point].th_low,
                    &m.point[point].Slope_low, &m.point[point].Slope_mid, &m.point[point].Anagain};
    return *v[k];
}

// The double of a key other than pixel_range, or null when unknown.
double *modelDouble(_NoiseModel &m, _ControlPar &c, const char *key)
{
    for (int p = 0; p < 3; ++p)
        for (int k = 0; k < 6; ++k)
            if (osal_stricmp(key, (std::string(kPointKeys[k]) + "_" + std::to_string(p)).c_str()) == 0)
                return &pointValue(m, p, k);
    if (osal_stricmp(key, "th_max") == 0)
        return &m.th_max;
    if (osal_stricmp(key, "k1") == 0)
        return &c.k1;
    if (osal_stricmp(key, "k2") == 0)
        return &c.k2;
    if (osal_stricmp(key, "k3") == 0)
        return &c.k3;
    return nullptr;
}

bool writeModel(FILE *f, _NoiseModel &m, const _ControlPar &c, int range)
{
    bool ok = true;
    auto line = [&](const std::string &key, double v) { ok = ok && mi_fprintf(f, "%-16s= %lf\n", key.c_str(), v) > 0; };
    for (int p = 0; p < 3; ++p)
        for (int k = 0; k < 6; ++k)
            line(std::string(kPointKeys[k]) + "_" + std::to_string(p), pointValue(m, p, k));
    line("th_max", m.th_max);
    ok = ok && fprintf(f, "%-16s= %d\n", "pixel_range", range) > 0;
    line("k1", c.k1);
    line("k2", c.k2);
    line("k3", c.k3);
    ok = ok && fprintf(f, "%-16s= %d\n", "edgeConstrained", c.edgeConstrained) > 0;
    ok = ok && fprintf(f, "%-16s= %d\n", "extMode", c.extMode) > 0;
    return ok;
}

// The pixel range a scale stands for, when it is one a file can carry.
bool rangeOfScale(double pixelScale, int &range)
{
    const double r = 4095 / pixelScale + 0.5;
    if (!(r >= 1 && r < double(INT_MAX) + 1))
        return false;
    range = int(r);
    return true;
}

// Whether the value, written as a file writes it, reads back whole: a
// value is read as at most 127 characters.
bool fitsValueField(double v)
{
    return mi_snprintf(nullptr, 0, "%lf", v) <= 127;
}

} // namespace

// Written under a temporary name and renamed, so a failed save leaves any
// earlier file as it was.
int CDeNoise::SaveNoiseModel(const char *path)
{
    int range = 0;
    if (!path || !*path || !rangeOfScale(m_Model.pixelScale, range))
        return 1;
    const std::string temp = std::string(path) + ".tmp";
    FILE *f = fopen(temp.c_str(), "w");
    if (!f)
        return 1;
    bool ok = writeModel(f, m_Model, m_Control, range);
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(temp.c_str(), path) != 0) {
        remove(temp.c_str());
        return 1;
    }
    return 0;
}

// Read into a copy and kept only when every line could be taken: a file
// with a pixel range the model cannot hold (none, or beyond what a file
// carries back) or a value too long for a file to carry back changes
// nothing.
int CDeNoise::LoadNoiseModel(const char *path)
{
    FILE *f = path ? fopen(path, "r") : nullptr;
    if (!f)
        return 1;
    _NoiseModel model = m_Model;
    _ControlPar control = m_Control;
    bool ok = true;
    char line[256], key[128], value[128];
    while (ok && fgets(line, sizeof line, f)) {
        if (sscanf(line, "%127[^= ] = %127s", key, value) != 2)
            continue;
        errno = 0;
        const long n = strtol(value, nullptr, 10);
        const bool isInt = errno == 0 && n >= INT_MIN && n <= INT_MAX;
        const double d = mi_strtod(value, nullptr);
        if (osal_stricmp(key, "pixel_range") == 0) {
            ok = isInt && n > 0;
            if (ok)
                model.pixelScale = 4095.0 / double(n);
        } else if (osal_stricmp(key, "edgeConstrained") == 0)
            control.edgeConstrained = isInt ? int(n) : n < 0 ? INT_MIN : INT_MAX;
        else if (osal_stricmp(key, "extMode") == 0)
            control.extMode = isInt ? int(n) : n < 0 ? INT_MIN : INT_MAX;
        else if (double *v = modelDouble(model, control, key)) {
            ok = fitsValueField(d);
            *v = d;
        }
    }
    fclose(f);
    if (!ok)
        return 1;
    m_Model = model;
    m_Control = control;
    return 0;
}
