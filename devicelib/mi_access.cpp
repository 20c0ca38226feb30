// Register lock, per-thread sizes and the locked access layers over a
// transport's raw register functions.
#include "mi_access.h"
#include "mi_modes.h"
#include "mi_sensor.h"

namespace {

// Holds the camera's recursive register lock for the whole of a call.
class RegLock {
  public:
    explicit RegLock(_mi_camera_t *cam) : m_ctx(cam->context) { osal_enter_critical_section(&m_ctx->regLock); }
    ~RegLock() { osal_leave_critical_section(&m_ctx->regLock); }
    RegLock(const RegLock &) = delete;
    RegLock &operator=(const RegLock &) = delete;

  private:
    _mi_common_context_t *m_ctx;
};

} // namespace

int _generic_sendCommand(_mi_camera_t *cam, int a, int b, int c, int d, int e, int f, int g)
{
    if (!cam || !cam->context || !cam->context->rawSendCommand)
        return MI_CAMERA_NOT_SUPPORTED;
    RegLock lock(cam);
    return cam->context->rawSendCommand(cam, a, b, c, d, e, f, g);
}

// These sensors reach their far sensors through firmware, never directly.
void _initialRegModes(_mi_camera_t *cam, _mi_sensor_t *sensor)
{
    if (!cam || !cam->context || !sensor)
        return;
    mi_u32 type = sensor->sensor_type;
    if (type == 71 || type == 103 || type == 110 || type == 111)
        _SetMode(cam, MI_ALLOW_FAR_ACCESS, 0);
}
