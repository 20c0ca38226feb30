#include "mi_home.h"

#include "mi_errors.h"
#include "mi_osal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both folders are computed under the lock. A home is computed again when
// the variables that name it (or the working folder) change, so that a
// process that sets its home anew gets it; every pair computed is kept, so
// that a text handed out stays valid and unchanged for the life of the
// process.
struct Home {
    char home[OSAL_MAX_PATH + 1] = {};
    char sensorData[OSAL_MAX_PATH + 1] = {};
};
std::mutex g_homeLock;
std::list<Home> g_homes;
std::string g_homeVariables; // what the variables held when the last was computed
char *g_home = nullptr;
char *g_sensorData = nullptr;

// Both variables as one text, unset told from empty, and the working
// folder, which the folders tried without them are found from.
std::string home_variables()
{
    std::string text;
    for (const char *name : {"MI_HOME_DEV", "MI_HOME"}) {
        const char *value = getenv(name);
        text += value ? "=" + std::string(value) : std::string("-");
        text += '\0';
    }
    char cwd[OSAL_MAX_PATH + 1];
    if (getcwd(cwd, sizeof cwd))
        text += cwd;
    return text;
}

bool folder_exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// 1 the variable gave the home, 0 it is not set, -1 it was refused.
int home_from_variable(const char *name)
{
    const char *value = getenv(name);
    if (!value || !*value)
        return 0;
    // The home must also hold the sensor-data folder below it: a home that
    // cannot is refused whole, never cut into the name of another folder.
    if (strlen(value) + sizeof "/sensor_data" > OSAL_MAX_PATH) {
        char text[160];
        snprintf(text, sizeof text, "%s is too long for a data home (%zu characters; at most %zu)", name,
                 strlen(value), OSAL_MAX_PATH - sizeof "/sensor_data");
        mi_Errorlog(MI_CAMERA_ERROR, -1, text, __FILE__, "mi_Home", __LINE__);
        // The library keeps no log yet, and a user must learn why no data
        // home is used: said once for each home refused, on the error
        // stream (under g_homeLock; an empty home is computed again at each
        // call).
        static std::string told;
        if (told != value)
            fprintf(stderr, "%s: no data home is used\n", text);
        told = value;
        return -1;
    }
    osal_strcpy_s(g_home, OSAL_MAX_PATH + 1, value);
    return 1;
}

void compute_home()
{
    int found = home_from_variable("MI_HOME_DEV");
    if (found == 0)
        found = home_from_variable("MI_HOME");
    if (found < 0)
        return;
    if (found == 0)
        osal_strcpy_s(g_home, OSAL_MAX_PATH + 1,
                      folder_exists("../../data") ? "../../data"
                      : folder_exists("../..")    ? "../.."
                                                  : ".");
    size_t len = strlen(g_home);
    // The root folder keeps its only separator.
    if (len > 1 && g_home[len - 1] == '/')
        g_home[len - 1] = 0;
    // The length check above leaves room; a cut name is never handed out.
    if (snprintf(g_sensorData, OSAL_MAX_PATH + 1, "%s/sensor_data", g_home) >= OSAL_MAX_PATH + 1)
        g_home[0] = g_sensorData[0] = 0;
}

// The home for the variables as they stand, computed under g_homeLock.
void update_home()
{
    std::string variables = home_variables();
    if (g_home && g_home[0] && variables == g_homeVariables)
        return;
    g_homeVariables = std::move(variables);
    // An empty home was no folder: it is filled again in place.
    if (g_home && !g_home[0]) {
        compute_home();
        return;
    }
    char *const was = g_home, *const wasSensorData = g_sensorData;
    Home &fresh = g_homes.emplace_back();
    g_home = fresh.home;
    g_sensorData = fresh.sensorData;
    compute_home();
    // The same home again keeps the texts already handed out.
    if (was && strcmp(was, g_home) == 0) {
        g_homes.pop_back();
        g_home = was;
        g_sensorData = wasSensorData;
    }
}

} // namespace

const char *mi_Home()
{
    std::lock_guard<std::mutex> lock(g_homeLock);
    update_home();
    return g_home;
}

const char *mi_SensorData()
{
    std::lock_guard<std::mutex> lock(g_homeLock);
    update_home();
    return g_sensorData;
}
