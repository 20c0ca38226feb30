#include "mi_probe.h"
#include "mi_reason.h"
#include "mi_home.h"
#include "mi_regcache.h"
#include "mi_sensor.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

mi_transport_row_t gTransports[MI_NUM_TRANSPORTS] = {
    {MI_TRANSPORT_IMAGE_FILE, 0, nullptr, nullptr, nullptr},
    {MI_TRANSPORT_AVI_FILE, 0, nullptr, nullptr, nullptr},
    {MI_TRANSPORT_PLUGIN, 0, nullptr, nullptr, nullptr},
    {MI_TRANSPORT_NULL, 0, nullptr, nullptr, nullptr},
    {MI_TRANSPORT_USB, 0, nullptr, nullptr, nullptr},
};

std::atomic<int> g_cancel_all_probes{0};

std::mutex &_registry_lock()
{
    static std::mutex lock;
    return lock;
}

namespace {

int count_held()
{
    int n = 0;
    for (const mi_transport_row_t &row : gTransports)
        n += row.count;
    return n;
}

} // namespace

int mi_RegisterTransport(mi_u32 mask, mi_open_cameras_fn open, mi_close_cameras_fn close)
{
    const std::lock_guard<std::mutex> lock(_registry_lock());
    for (mi_transport_row_t &row : gTransports) {
        if (row.mask != mask)
            continue;
        row.open = open;
        row.close = close;
        return MI_CAMERA_SUCCESS;
    }
    return MI_CAMERA_ERROR;
}

int _registry_camera_count()
{
    const std::lock_guard<std::mutex> lock(_registry_lock());
    return count_held();
}

int mi_CancelProbe()
{
    g_cancel_all_probes = 1;
    return MI_CAMERA_SUCCESS;
}

// ---- probe -------------------------------------------------------------------------

namespace {

// Copies the path with every run of folder separators after the first
// character collapsed into one; false when it does not fit.
bool collapse_separators(const char *in, char *out, size_t size)
{
    size_t n = 0;
    for (size_t i = 0; in[i]; ++i) {
        if (i > 0 && osal_dirdelim(in[i]) && osal_dirdelim(in[i + 1]))
            continue;
        if (n + 1 >= size)
            return false;
        out[n++] = in[i];
    }
    out[n] = 0;
    return true;
}

// A file played as a camera replaces the hardware.
bool ends_probe(mi_u32 mask)
{
    return mask == MI_TRANSPORT_IMAGE_FILE || mask == MI_TRANSPORT_AVI_FILE || mask == 64;
}

// Under the registry's lock.
bool append_to_row(mi_transport_row_t &row, _mi_camera_t **cams, int n)
{
    void *grown = realloc(row.cameras, sizeof(_mi_camera_t *) * static_cast<size_t>(row.count + n));
    if (!grown)
        return false;
    row.cameras = static_cast<_mi_camera_t **>(grown);
    memcpy(row.cameras + row.count, cams, sizeof(_mi_camera_t *) * static_cast<size_t>(n));
    row.count += n;
    return true;
}

void close_with(mi_close_cameras_fn close, _mi_camera_t **cams, int n)
{
    if (close && n > 0)
        close(n, cams);
}

// Puts the n cameras opened at `cams` into the row's list, as many as there
// is still room for (another thread's open of the same moment may have
// taken some), and closes the rest; answers the number kept, or -1 when the
// list could not grow and all are closed.
int register_opened(int index, mi_close_cameras_fn close, _mi_camera_t **cams, int n)
{
    for (int i = 0; i < n; ++i) {
        _init_global_context(cams[i]);
        _init_reg_cache(cams[i]);
    }
    int kept = 0;
    bool listed = true;
    {
        const std::lock_guard<std::mutex> lock(_registry_lock());
        const int room = MI_MAX_CAMERAS - count_held();
        kept = n < room ? n : room > 0 ? room : 0;
        if (kept > 0)
            listed = append_to_row(gTransports[index], cams, kept);
    }
    if (!listed) {
        close_with(close, cams, n);
        return -1;
    }
    close_with(close, cams + kept, n - kept);
    return kept;
}

// Opens the row's cameras at `cams`; answers the transport's result and
// the number kept in *kept. A transport that opens more than it had room for
// gives the surplus back: the system holds MI_MAX_CAMERAS at most. The
// transport opens without the registry's lock, which only its lists take.
int open_row(int index, const mi_transport_row_t &row, _mi_camera_t **cams, const char *path, const char *device,
             int *kept)
{
    int room = MI_MAX_CAMERAS - _registry_camera_count();
    *kept = 0;
    // A transport may write its first camera whatever room it is told of.
    if (room <= 0)
        return MI_CAMERA_SUCCESS;
    int n = room;
    int rc = row.open(cams, &n, path, device);
    if (n < 0)
        n = 0;
    if (n > room)
        mi_Errorlog(MI_CAMERA_ERROR, -1, "transport opened more cameras than there is room for", __FILE__, __func__,
                    __LINE__);
    int listed = register_opened(index, row.close, cams, n);
    if (listed < 0) {
        listed = 0;
        rc = MI_ERRORLOG(MI_CAMERA_ERROR, "out of memory");
    }
    *kept = listed;
    return rc;
}

// A row's transport as registered at this moment.
mi_transport_row_t row_now(int i)
{
    const std::lock_guard<std::mutex> lock(_registry_lock());
    mi_transport_row_t row = gTransports[i];
    row.count = 0;
    row.cameras = nullptr;
    return row;
}

int open_rows(_mi_camera_t **cameras, int *count, const char *path, mi_u32 mask, const char *device)
{
    int worst = MI_CAMERA_SUCCESS;
    for (int i = 0; i < MI_NUM_TRANSPORTS; ++i) {
        const mi_transport_row_t row = row_now(i);
        if (!(row.mask & mask) || !row.open)
            continue;
        if (_registry_camera_count() >= MI_MAX_CAMERAS)
            break;
        int n = 0;
        int rc = open_row(i, row, cameras + *count, path, device, &n);
        *count += n;
        if (*count == 0 && rc > worst)
            worst = rc;
        if (n > 0 && ends_probe(row.mask))
            break;
    }
    return worst;
}

void expand_description_paths(_mi_camera_t **cameras, int count)
{
    for (int i = 0; i < count; ++i)
        if (cameras[i] && cameras[i]->sensor)
            osal_expandpath(cameras[i]->sensor->file_name, 255);
}

} // namespace

int mi_OpenCameras2(_mi_camera_t **cameras, int *count, const char *sensorData, int transportMask,
                    const char *deviceName)
{
    if (!count || !cameras)
        return MI_ERRORLOG(MI_CAMERA_ERROR, "no camera array");
    *count = 0;
    const char *given = sensorData ? sensorData : mi_SensorData();
    char path[OSAL_MAX_PATH];
    // A path that does not fit would name another file once cut; a home that
    // did not fit leaves no sensor-data folder at all.
    if ((!sensorData && !*given) || !collapse_separators(given, path, sizeof path)) {
        if (sensorData) {
            char reason[80];
            snprintf(reason, sizeof reason, "Path too long (%zu characters; at most %zu)", strlen(sensorData),
                     sizeof path - 1);
            mi_noteReason(reason);
        }
        return MI_ERRORLOG(MI_CAMERA_ERROR, "sensor data path too long or missing");
    }
    g_cancel_all_probes = 0;
    int result = open_rows(cameras, count, path, static_cast<mi_u32>(transportMask), deviceName ? deviceName : "");
    g_cancel_all_probes = 0;
    if (*count == 0)
        return result;
    expand_description_paths(cameras, *count);
    mi_EnterThread();
    return MI_CAMERA_SUCCESS;
}

int mi_OpenCameras(_mi_camera_t **cameras, int *count, const char *sensorData)
{
    return mi_OpenCameras2(cameras, count, sensorData, 0xFFFF, "");
}

// ---- closing ------------------------------------------------------------------------

namespace {

// Under the registry's lock: takes the camera out of its row's list and
// answers the row's close function, or false when no row lists it.
bool take_from_registry(const _mi_camera_t *cam, mi_close_cameras_fn *close)
{
    for (mi_transport_row_t &row : gTransports)
        for (int i = 0; i < row.count; ++i) {
            if (row.cameras[i] != cam)
                continue;
            memmove(&row.cameras[i], &row.cameras[i + 1],
                    sizeof(_mi_camera_t *) * static_cast<size_t>(row.count - 1 - i));
            if (--row.count == 0) {
                free(row.cameras);
                row.cameras = nullptr;
            }
            *close = row.close;
            return true;
        }
    return false;
}

} // namespace

// Out of the lists before the record goes: nothing may name it after. The
// transport closes without the registry's lock.
void mi_CloseCameras2(_mi_camera_t **cameras, int count)
{
    for (int i = 0; cameras && i < count; ++i) {
        _mi_camera_t *cam = cameras[i];
        mi_close_cameras_fn close = nullptr;
        bool listed = false;
        if (cam) {
            const std::lock_guard<std::mutex> lock(_registry_lock());
            listed = take_from_registry(cam, &close);
        }
        if (!listed)
            continue;
        _remove_thread_context(cam);
        close_with(close, &cam, 1);
    }
    if (_registry_camera_count() == 0)
        mi_ExitThread();
}

void mi_CloseCameras()
{
    mi_transport_row_t taken[MI_NUM_TRANSPORTS];
    {
        const std::lock_guard<std::mutex> lock(_registry_lock());
        for (int i = 0; i < MI_NUM_TRANSPORTS; ++i) {
            taken[i] = gTransports[i];
            gTransports[i].count = 0;
            gTransports[i].cameras = nullptr;
        }
    }
    for (mi_transport_row_t &row : taken) {
        if (row.count == 0)
            continue;
        for (int i = 0; i < row.count; ++i)
            _remove_thread_context(row.cameras[i]);
        close_with(row.close, row.cameras, row.count);
        free(row.cameras);
    }
    mi_ExitThread();
}

// ---- unusable ship addresses ----------------------------------------------------------

namespace {

mi_u32 *base_word(_mi_camera_t *cam, mi_u32 shipAddr, mi_u32 *bit)
{
    if (!cam || !cam->context || shipAddr > 0xFF)
        return nullptr;
    *bit = 1u << ((shipAddr >> 1) & 31);
    return &cam->context->unusableAddrs[shipAddr / 64];
}

} // namespace

void _setUnusedBase(_mi_camera_t *cam, mi_u32 shipAddr)
{
    mi_u32 bit = 0;
    if (mi_u32 *word = base_word(cam, shipAddr, &bit))
        *word |= bit;
}

int _unusedBase(_mi_camera_t *cam, mi_u32 shipAddr)
{
    mi_u32 bit = 0;
    mi_u32 *word = base_word(cam, shipAddr, &bit);
    return word && (*word & bit) ? 1 : 0;
}

void _resetBaseMap(_mi_camera_t *cam)
{
    if (cam && cam->context)
        memset(cam->context->unusableAddrs, 0, sizeof cam->context->unusableAddrs);
}

int _checkAddrSize(_mi_camera_t *cam, mi_u32 size)
{
    if (size == 0)
        return 1;
    if (!cam || !cam->sensor)
        return 0;
    mi_u32 own = cam->sensor->reg_addr_size;
    return size == own || (size == 16 && own == 32);
}
