// The sensor whose on-chip lens-shading correction the pipeline simulates,
// the knees the lens-correction overlay draws, and the calibration check.
#include "colorpipe.h"

#include "filter.h"
#include "imageproc/miplenscorrect.h"
#include "sensorlib/misc_families.h"
#include "sensorlib/misc_geometry.h"
#include "sensorlib/misc_helpers.h"
#include "sensorlib/misc_lens3.h"
#include "sensorlib/misc_parts.h"

#include "devicelib/mi_home.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_parse_sdat.h"
#include "devicelib/mi_regcache.h"
#include "devicelib/mi_reglookup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

// Keeps a second, simulated camera with its own sensor, register cache and corrector beside the
// live one. UpdateLCSim only raises a flag; RebuildLCSim tears the simulated set down and builds
// it again from the chosen part and revision, taking the sensor from a description file or from
// the live sensor's geometry. The knee functions and the calibration check then pick between the
// live corrector and the simulated one, which stands in when the frames come from an image file.
// They depend on the state the last rebuild left behind.
void part_number(_mi_camera_t *cam, int partId, int revision);

// Setters may run on any thread while the display thread simulates: they
// only ask, and the display thread rebuilds before its next frame.
void CColorPipe::UpdateLCSim()
{
    m_bNewLCSim = 1;
}

void CColorPipe::LoadLCSimDescription(int part, int revision)
{
    part_number(&m_SimCamera, part, revision);
    if (part != 0 && mi_SensorData()[0]) {
        std::string base =
            std::string(mi_SensorData()) + "/" + m_SimSensor.part_number + "-" + m_SimSensor.version_name;
        // Tries the -DEV descriptions before the plain ones, and the first that parses wins. A
        // failed parse may leave the sensor half filled, so it is destructed and part_number is
        // run again before the next name.
        for (const char *ending : {"-DEV.xsdat", "-DEV.sdat", ".xsdat", ".sdat"}) {
            if (mi_ParseSensorFile(&m_SimCamera, (base + ending).c_str(), &m_SimSensor) == MI_PARSE_SUCCESS) {
                m_SimSensor.version = static_cast<mi_u32>(revision);
                return;
            }
            mi_DestructSensor(&m_SimSensor);
            part_number(&m_SimCamera, part, revision);
        }
    }
    // Without a description, and with no sensor chosen at all, the simulated
    // sensor takes the camera's geometry: an image file's calibrations run
    // on the simulation's corrector, which must see the file's frame as the
    // whole array.
    const _mi_sensor_t *own = Sensor();
    bool bayerProcessor = LensProcessorSensor(&m_SimCamera) && mi_IsBayerImageType(static_cast<int>(own->image_type));
    // A Bayer frame with a lens processor counts as 8 pixels larger than the array each way, so
    // 1288x728 gives a full size of 1280x720.
    m_SimSensor.full_width = own->width - (bayerProcessor ? 8 : 0);
    m_SimSensor.full_height = own->height - (bayerProcessor ? 8 : 0);
    part_number(&m_SimCamera, part, revision);
    m_SimSensor.sensor_type = static_cast<mi_u32>(part);
}

// The description's register defaults are the simulated sensor's registers.
static void loadDefaults(_mi_camera_t *camera)
{
    if (_init_reg_cache(camera) != MI_CAMERA_SUCCESS)
        return;
    for (mi_u32 i = 0; i < camera->sensor->num_regs; ++i)
        _SetRegCacheValueI(camera, static_cast<int>(i), camera->sensor->regs[i].default_val);
}

void CColorPipe::RebuildLCSim()
{
    if (!m_pSensorControl || !Sensor())
        return;
    int part = m_nState[LENS_SIM_SENSOR], revision = m_nState[LENS_SIM_SENSOR_REV];
    if (!m_pSimPoly)
        m_pSimPoly = static_cast<misc_polyparams_t *>(calloc(1, sizeof(misc_polyparams_t)));
    // Compares with what the previous rebuild left in m_SimSensor, so it must run before the
    // teardown below. Correction values and their centre flags survive a rebuild for the same part
    // and revision, and are cleared when either changes.
    if (static_cast<int>(m_SimSensor.sensor_type) != part || static_cast<int>(m_SimSensor.version) != revision) {
        memset(&m_SimPwq2, 0, sizeof m_SimPwq2);
        if (m_pSimPoly)
            memset(m_pSimPoly, 0, sizeof *m_pSimPoly);
        m_bSimPwq2Centre = m_bSimPolyOrigin = false;
    }
    misc_destroySensorControl(&m_SimSensorControl);
    FreeLensSim();
    InitializeLensSim();
    mi_InitCameraContext(&m_SimCamera);
    LoadLCSimDescription(part, revision);
    // The frame size and image type are set after the description is loaded, so they override its
    // values, and before the sensor control is set up on this camera.
    m_SimSensor.width = Sensor()->width;
    m_SimSensor.height = Sensor()->height;
    m_SimSensor.image_type = part == 16 ? MI_RGB32 : MI_BAYER_S12;
    misc_initSensorControl(&m_SimCamera, &m_SimSensorControl);
    if (m_SimSensor.num_regs) {
        loadDefaults(&m_SimCamera);
        if (misc_Lc2Supported(&m_SimSensorControl))
            misc_getLc2Registers(&m_SimSensorControl, &m_SimPwq2);
        if (m_pSimPoly && _lc3_supported(&m_SimSensorControl) && part != 0)
            misc_getLc3Registers(&m_SimSensorControl, m_pSimPoly);
    }
    if (m_pSimLensCorrect)
        m_pSimLensCorrect->Construct(&m_SimSensorControl);
    else
        m_pSimLensCorrect = new CLensCorrect2(&m_SimSensorControl);
    ApplyLensFalloffs(m_pSimLensCorrect);
    m_pSimLensCorrect->m_nFloat16Bits = m_nState[LENS_CORRECTION_COEFF_PREC];
    m_pSimLensCorrect->m_nFitRadius = m_nState[LENS_CORRECTION_LENS_RADIUS];
    m_pSimLensCorrect->m_bLumaCenter = m_nState[LENS_CORRECTION_LUMA_ONLY];
}

namespace {

// The polynomial family is refused first, even with a lens processor. Parts 22 and 25 qualify only
// from version 7.
bool kneesQualify(const _mi_camera_t *camera, bool processor)
{
    if (PolyLcFamily(camera))
        return false;
    if (processor)
        return true;
    mi_u32 part = misc_partId(camera);
    return misc_partIn(part, {27, 40, 73, 85}) ||
           ((part == 22 || part == 25) && camera->sensor && camera->sensor->version >= 7);
}

} // namespace

// Returns the member array, which the next call overwrites, so callers must not keep it as a
// snapshot. When no knees apply, the count is 0 and the array keeps its earlier contents; count
// may be null.
const int *CColorPipe::GetLensCorrectionKnees(int direction, int *count)
{
    int n = 0;
    if (count)
        *count = 0;
    bool file = ImageFileSensor();
    _mi_camera_t *camera = file ? &m_SimCamera : m_pCamera;
    _mi_sensorControl_t *record = file ? &m_SimSensorControl : m_pSensorControl;
    CLensCorrect2 *lc = file ? m_pSimLensCorrect : m_pLensCorrect;
    bool processor = camera && LensProcessorSensor(camera);
    if (!lc || !camera || !camera->sensor || !kneesQualify(camera, processor))
        return m_nLensKnees;
    // Entries past the count hold 1000000, far outside a frame. If either size is not positive,
    // the loop below maps nothing and the counted entries hold it too.
    std::fill(m_nLensKnees, m_nLensKnees + 32, 1000000);
    const int *knees = nullptr;
    if (file) {
        misc_Lc2RegsToZones(record, &m_SimPwq2);
        knees = direction ? m_SimPwq2.knee_y : m_SimPwq2.knee_x;
        n = 9;
    } else {
        knees = lc->GetKneePoints(direction, &n);
    }
    n = std::clamp(n, 0, 32);
    double F = direction ? camera->sensor->full_height : camera->sensor->full_width;
    double A = direction ? Sensor()->height : Sensor()->width;
    for (int i = 0; i < n && A > 0 && F > 0; ++i)
        m_nLensKnees[i] = MapLensKnee(knees[i], direction, F, A, processor, record);
    if (count)
        *count = n;
    return m_nLensKnees;
}

// Maps knee k from full-array pixels (size F) to frame pixels (size A); both must be above zero
// because they are divisors.
int CColorPipe::MapLensKnee(int k, int direction, double F, double A, bool processor, _mi_sensorControl_t *record)
{
    if (processor && mi_IsBayerImageType(static_cast<int>(record->sensor->image_type))) {
        // The scale is F / A rounded to a whole number, at least 1, and the scaled array is
        // centred in the frame. With F = 2592 and A = 640, s is 4, and the middle knee 1296 gives
        // 324 - 4 = 320, the frame's middle.
        int s = std::max(1, static_cast<int>((A / 2 + F) / A));
        return static_cast<int>(k / s + (A - F / s) / 2);
    }
    if (processor)
        return static_cast<int>(std::floor(k * std::min(A / F, 1.0) + 0.5));
    double window = direction ? misc_getWindowHeight(record) : misc_getWindowWidth(record);
    double start = direction ? misc_getWindowY(record) : misc_getWindowX(record);
    if (mi_ExistsRegister(record->camera, "LC_ROW_OFFSET"))
        start -= _readRegister(record->camera, direction ? "LC_ROW_OFFSET" : "LC_COLUMN_OFFSET", "", 1);
    // Falling back to A makes the scale 1 and avoids dividing by zero.
    if (window <= 0)
        window = A;
    if (k <= start)
        return 0;
    // With F = 1280, start = 64, window = 1152 and A = 576, knee 400 gives 336 * 0.5 = 168. Knees
    // up to 64 give 0, and those from 1216 on give 576.
    if (k < F - start)
        return static_cast<int>(std::floor((k - start) * std::min(A / window, 1.0) + 0.5));
    return static_cast<int>(A);
}

bool CColorPipe::CanAutoCorrect()
{
    if (m_nState[PURE_RAW] || !m_pFilter || !m_pLensCorrect)
        return false;
    // The order matters: the live camera's family decides before the image-file case is looked at.
    // These families need Bayer data, while a lens processor needs non-Bayer data.
    if (BayerLcFamily(m_pCamera) || PolyLcFamily(m_pCamera))
        return mi_IsBayer(m_pCamera) && m_pLensCorrect->CanAutoCorrect(RawWidth(), RawHeight());
    if (ImageFileSensor())
        return m_pSimLensCorrect && m_pSimLensCorrect->CanAutoCorrect(RawWidth(), RawHeight());
    if (LensProcessorSensor(m_pCamera))
        return !mi_IsBayer(m_pCamera) && m_pLensCorrect->CanAutoCorrect(RawWidth(), RawHeight());
    return true;
}
