// The noise model as a text file of "key = value" lines.
#include "mipdenoise.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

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
            if (strcasecmp(key, (std::string(kPointKeys[k]) + "_" + std::to_string(p)).c_str()) == 0)
                return &pointValue(m, p, k);
    if (strcasecmp(key, "th_max") == 0)
        return &m.th_max;
    if (strcasecmp(key, "k1") == 0)
        return &c.k1;
    if (strcasecmp(key, "k2") == 0)
        return &c.k2;
    if (strcasecmp(key, "k3") == 0)
        return &c.k3;
    return nullptr;
}

bool writeModel(FILE *f, _NoiseModel &m, const _ControlPar &c)
{
    bool ok = true;
    auto line = [&](const std::string &key, double v) { ok = ok && fprintf(f, "%-16s= %lf\n", key.c_str(), v) > 0; };
    for (int p = 0; p < 3; ++p)
        for (int k = 0; k < 6; ++k)
            line(std::string(kPointKeys[k]) + "_" + std::to_string(p), pointValue(m, p, k));
    line("th_max", m.th_max);
    ok = ok && fprintf(f, "%-16s= %d\n", "pixel_range", int(4095 / m.pixelScale + 0.5)) > 0;
    line("k1", c.k1);
    line("k2", c.k2);
    line("k3", c.k3);
    ok = ok && fprintf(f, "%-16s= %d\n", "edgeConstrained", c.edgeConstrained) > 0;
    ok = ok && fprintf(f, "%-16s= %d\n", "extMode", c.extMode) > 0;
    return ok;
}

} // namespace

// Written under a temporary name and renamed, so a failed save leaves any
// earlier file as it was.
int CDeNoise::SaveNoiseModel(const char *path)
{
    if (!path || !*path)
        return 1;
    const std::string temp = std::string(path) + ".tmp";
    FILE *f = fopen(temp.c_str(), "w");
    if (!f)
        return 1;
    bool ok = writeModel(f, m_Model, m_Control);
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(temp.c_str(), path) != 0) {
        remove(temp.c_str());
        return 1;
    }
    return 0;
}

int CDeNoise::LoadNoiseModel(const char *path)
{
    FILE *f = path ? fopen(path, "r") : nullptr;
    if (!f)
        return 1;
    char line[256], key[128], value[128];
    while (fgets(line, sizeof line, f)) {
        if (sscanf(line, "%127[^= ] = %127s", key, value) != 2)
            continue;
        const long n = strtol(value, nullptr, 10);
        const double d = strtod(value, nullptr);
        if (strcasecmp(key, "pixel_range") == 0) {
            if (n > 0) // a range of 0 or below gives no usable scale
                m_Model.pixelScale = 4095.0 / double(n);
        } else if (strcasecmp(key, "edgeConstrained") == 0)
            m_Control.edgeConstrained = int(n);
        else if (strcasecmp(key, "extMode") == 0)
            m_Control.extMode = int(n);
        else if (double *v = modelDouble(m_Model, m_Control, key))
            *v = d;
    }
    fclose(f);
    return 0;
}
