// The register access layer of the preset commands: every access is first
// offered to the camera object's slot; without one the device library is
// called here, bracketed by the host's begin- and end-access hooks.
#include "inifile.h"
#include "ini_device.h"

#include "camera/reg_helpers.h"
#include "camera/sensor_state.h"

#include "devicelib/mi_mcustyle.h"
#include "devicelib/mi_mcuvar.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensorreg.h"

#include <memory>

namespace {

// Switches the calling thread's register-cache mode for one read.
class CacheModeScope {
  public:
    // Saves the present mode before changing it, and the destructor puts it back on whichever path
    // the scope is left.
    CacheModeScope(_mi_camera_t *cam, bool useCache) : m_cam(cam)
    {
        mi_getMode(cam, MI_USE_REG_CACHE, &m_saved);
        mi_setMode(cam, MI_USE_REG_CACHE, useCache ? 1 : 0);
    }
    ~CacheModeScope() { mi_setMode(m_cam, MI_USE_REG_CACHE, m_saved); }
    // A copy would restore the mode a second time, possibly after somebody else had changed it.
    CacheModeScope(const CacheModeScope &) = delete;
    CacheModeScope &operator=(const CacheModeScope &) = delete;

  private:
    _mi_camera_t *m_cam;
    mi_u32 m_saved = 0;
};

unsigned mode_value(_mi_camera_t *cam, int mode)
{
    mi_u32 value = 0;
    mi_getMode(cam, mode, &value);
    return value;
}

// Marks an entry of m_SaveRegContext that has no known value; TranslateDirectVarThis() leaves an
// address alone when an entry it needs holds this.
constexpr unsigned kUnknown = 0xFFFFFFFFu;

} // namespace

// Without a hook this answers 0. Pairs can nest: SetSensorBitfield() opens one around calls that
// may open their own, so each begin needs its matching end.
int CIniFile::BeginAccess()
{
    CSensorState *s = m_pSensorState;
    return s && s->BeginAccessRegs ? s->BeginAccessRegs(s->pHostContext) : 0;
}

int CIniFile::EndAccess()
{
    CSensorState *s = m_pSensorState;
    return s && s->EndAccessRegs ? s->EndAccessRegs(s->pHostContext) : 0;
}

int CIniFile::ReadName(const char *name, bool useCache, unsigned *value)
{
    *value = 0;
    CSensorState *s = m_pSensorState;
    // The slot returns the value alone, with no status, so a read through it counts as a success
    // and leaves m_nLastResult as it was.
    if (s && s->GetRegister) {
        *value = s->GetRegister(s->pHostContext, name, useCache ? 1 : 0);
        return MI_CAMERA_SUCCESS;
    }
    if (!m_pCamera)
        return MI_CAMERA_ERROR;
    CacheModeScope cache(m_pCamera, useCache);
    BeginAccess();
    m_nLastResult = mi_ReadSensorRegStr(m_pCamera, name, nullptr, value);
    EndAccess();
    return m_nLastResult;
}

// A failed read gives 0, the same as a register that holds 0; ReadName() tells the two apart when
// the device library does the reading.
unsigned CIniFile::GetRegister(const char *name, bool useCache)
{
    unsigned value = 0;
    ReadName(name, useCache, &value);
    return value;
}

int CIniFile::SetRegister(const char *name, unsigned value)
{
    CSensorState *s = m_pSensorState;
    int result = MI_CAMERA_ERROR;
    if (s && s->SetRegister) {
        // Cuts the value to the bits the register can carry before the slot sees it: 0x12345 for a
        // 16-bit register with no wider mask becomes 0x2345. Values up to 255 skip the lookup, and
        // a name the description lacks is passed on uncut.
        if (value > 255 && m_pCamera && mi_ExistsRegister(m_pCamera, name))
            value &= DataMask(m_pCamera, mi_FindRegister(m_pCamera, name));
        result = s->SetRegister(s->pHostContext, name, value);
    } else if (m_pCamera) {
        BeginAccess();
        result = m_nLastResult = mi_WriteSensorRegStr(m_pCamera, name, nullptr, value);
        EndAccess();
    }
    // Reached on every path, so a call with neither slot nor camera reports MI_CAMERA_ERROR here
    // too.
    LogDeviceError(name, result);
    return result;
}

int CIniFile::ReadAddr(int space, unsigned page, unsigned address, int width, bool useCache, unsigned *value)
{
    *value = 0;
    CSensorState *s = m_pSensorState;
    // The slot gets the width as the caller gave it, even 0; only the path through the device
    // library replaces 0 with the register's own size.
    if (s && s->GetRegisterAddr) {
        *value = s->GetRegisterAddr(s->pHostContext, space, page, address, width, useCache ? 1 : 0);
        return MI_CAMERA_SUCCESS;
    }
    if (!m_pCamera)
        return MI_CAMERA_ERROR;
    BeginAccess();
    if (width == 0)
        width = RegSizeFromAddr(m_pCamera, space, page, address);
    // The device library takes a span where callers give a width in bits, so the width must be
    // settled first.
    int span = RegSizeToSpan(m_pCamera, space, page, address, width);
    {
        // The inner block ends the mode switch before EndAccess(), so only the read itself runs
        // under the requested cache mode.
        CacheModeScope cache(m_pCamera, useCache);
        m_nLastResult = mi_ReadSensorRegAddr(m_pCamera, space, page, address, span, value);
    }
    EndAccess();
    return m_nLastResult;
}

unsigned CIniFile::GetRegisterAddr(int space, unsigned page, unsigned address, int width, bool useCache)
{
    unsigned value = 0;
    ReadAddr(space, page, address, width, useCache, &value);
    return value;
}

// Follows the same steps as ReadAddr(), but the value is not cut to the register's mask as
// SetRegister() does for its slot.
int CIniFile::SetRegisterAddr(int space, unsigned page, unsigned address, int width, unsigned value)
{
    CSensorState *s = m_pSensorState;
    int result = MI_CAMERA_ERROR;
    if (s && s->SetRegisterAddr) {
        result = s->SetRegisterAddr(s->pHostContext, space, page, address, width, value);
    } else if (m_pCamera) {
        BeginAccess();
        if (width == 0)
            width = RegSizeFromAddr(m_pCamera, space, page, address);
        int span = RegSizeToSpan(m_pCamera, space, page, address, width);
        result = m_nLastResult = mi_WriteSensorRegAddr(m_pCamera, space, page, address, span, value);
        EndAccess();
    }
    LogDeviceError("register write", result);
    return result;
}

// The caller must have checked m_pCamera. Without a sensor the data size is 0 and the burst is
// refused. On a 16-bit sensor four 8-bit values make 32 bits and pass, while three make 24 and are
// refused.
int CIniFile::WriteSensorBurst(unsigned page, unsigned address, int width, unsigned *values, int count)
{
    int dataBits = static_cast<int>(m_pCamera->sensor ? m_pCamera->sensor->reg_data_size : 0);
    // Values that would leave a sensor register half written are refused
    // rather than packed into a word that drops one of them.
    if (dataBits <= 0 || (width * count) % dataBits != 0)
        return MI_CAMERA_ERROR;
    int n = BurstReformatCount(width, count, dataBits);
    // The unique_ptr takes over the array, which is therefore freed on each return below.
    std::unique_ptr<unsigned[]> packed(BurstReformatValues(width, values, count, dataBits));
    if (!packed)
        return MI_CAMERA_ERROR;
    BeginAccess();
    m_nLastResult = mi_writeSensorRegisters(m_pCamera, page, address, static_cast<mi_u32>(n), packed.get());
    EndAccess();
    return m_nLastResult;
}

// Firmware variables and SFR memory go to the library's own burst calls, sensor registers through
// WriteSensorBurst(), which brackets its access itself. Without a slot, other spaces end as
// MI_CAMERA_ERROR.
int CIniFile::SetRegBurstAddr(int space, unsigned page, unsigned address, int width, unsigned *values, int count)
{
    CSensorState *s = m_pSensorState;
    int result = MI_CAMERA_ERROR;
    if (s && s->SetRegBurstAddr) {
        result = s->SetRegBurstAddr(s->pHostContext, space, page, address, width, values, count);
    } else if (m_pCamera && (space == MI_MCU_ADDR || space == MI_SFR_ADDR)) {
        BeginAccess();
        auto burst = space == MI_MCU_ADDR ? mi_WriteVarBurst : mi_WriteSfrBurst;
        int bytes = width / 8;
        // The count is tested before its cast, as -1 would turn into 4294967295. A width below 8
        // bits divides to 0 bytes and is refused as well.
        result = m_nLastResult = count < 0 || bytes <= 0 ? MI_CAMERA_NOT_SUPPORTED
                                                         : burst(m_pCamera, page, address, static_cast<mi_u32>(count),
                                                                 static_cast<mi_u32>(bytes), values);
        EndAccess();
    } else if (m_pCamera && space == MI_REG_ADDR) {
        result = WriteSensorBurst(page, address, width, values, count);
    }
    LogDeviceError("register burst", result);
    return result;
}

// The unit of size depends on the space: registers for the register spaces, bytes for firmware
// variables and SFR memory. Size 2 is thus 32 bits on a sensor with 16-bit data but 16 bits for a
// variable. Size 0 means one register, or 16 bits for a variable.
int CIniFile::BitfieldWidth(int space, int size)
{
    _mi_sensor_t *sensor = m_pCamera ? m_pCamera->sensor : nullptr;
    int own = sensor ? static_cast<int>(sensor->reg_data_size) : 16;
    int count = size ? size : 1;
    switch (space) {
    case MI_REG_ADDR:
        return count * own;
    // An indirect register is one data word wide, whatever the size says.
    case MI_IND_ADDR:
        return own;
    case MI_FAR1_REG_ADDR:
    case MI_FAR2_REG_ADDR: {
        _mi_sensor_t *far = !sensor ? nullptr : space == MI_FAR1_REG_ADDR ? sensor->far1_sensor : sensor->far2_sensor;
        // With no far sensor attached the width is 16 and the size is not used.
        return far ? count * static_cast<int>(far->reg_data_size) : 16;
    }
    case MI_MCU_ADDR:
    case MI_SFR_ADDR:
    case MI_FAR1_MCU_ADDR:
    case MI_FAR1_SFR_ADDR:
    case MI_FAR2_MCU_ADDR:
    case MI_FAR2_SFR_ADDR:
        return size ? size * 8 : 16;
    default:
        return 16;
    }
}

bool CIniFile::CacheForReadModifyWrite()
{
    // Only sensors with 8-bit register addresses use the cached value as the old one; for others
    // the read asks for the cache to be off.
    return m_pCamera && m_pCamera->sensor && m_pCamera->sensor->reg_addr_size == 8;
}

int CIniFile::SetSensorBitfield(int space, unsigned page, unsigned address, int size, unsigned mask, unsigned value)
{
    int width = BitfieldWidth(space, size);
    // The outer pair holds the read and the write together as one access for the host, with the
    // pairs of the inner calls nested in it.
    BeginAccess();
    unsigned old = 0;
    int result = ReadAddr(space, page, address, width, CacheForReadModifyWrite(), &old);
    // A failed read gives 0: writing the field over it would clear the
    // register's other bits on the device. The field goes in alone, as
    // another thread may have written the others since the read.
    if (result == MI_CAMERA_SUCCESS) {
        // Has to be a named object, because it must live until SetRegisterAddr() returns; a
        // temporary would end before the write.
        const mi_field_write_scope_t field(m_pCamera, static_cast<mi_u32>(space), page, address, mask,
                                           CacheForReadModifyWrite() ? 1 : 0);
        // With old 0x1234 and mask 0x00F0, 0x1204 is kept and the new field is merged into the
        // cleared bits.
        result = SetRegisterAddr(space, page, address, width, (old & ~mask) | BitMaskAdjust(mask, value, true));
    } else {
        LogDeviceError("register read", result);
    }
    EndAccess();
    return result;
}

unsigned CIniFile::GetRegisterAdjustValue(int space, unsigned page, unsigned address, unsigned mask)
{
    // Without a camera the width stays 0, and the read can still be answered by the slot.
    int width = m_pCamera ? RegSizeFromAddr(m_pCamera, space, page, address) : 0;
    return BitMaskAdjust(mask, GetRegisterAddr(space, page, address, width, false), false);
}

unsigned CIniFile::GetRegisterAdjustValue(const char *regName, const char *bitfieldName)
{
    // The camera is needed even when a slot does the reading, since the description decides
    // whether the name exists.
    if (!m_pCamera || !mi_ExistsRegister(m_pCamera, regName))
        return 0;
    unsigned value = GetRegister(regName, false);
    if (bitfieldName && *bitfieldName)
        if (mi_bitfield_t *bf = mi_FindBitfield(m_pCamera, regName, bitfieldName))
            return BitMaskAdjust(bf->mask, value, false);
    // Also reached when the bitfield name is not found, so the caller then gets the whole
    // register's value.
    return value;
}

_mi_reg_data_t *CIniFile::FindRegister(unsigned address, unsigned page, int space)
{
    if (!m_pCamera)
        return nullptr;
    // Works on this function's own copies, so the caller's address, page and space stay unchanged
    // while the lookup uses the translated ones.
    TranslateDirectVar(address, page, space);
    return mi_FindRegisterAddr(m_pCamera, address, page, static_cast<mi_u32>(space));
}

bool CIniFile::ExistsRegister(unsigned address, unsigned page, int space)
{
    return FindRegister(address, page, space) != nullptr;
}

// Turns a sensor address inside the processor's direct window into the variable or memory address
// behind it, using the modes the camera holds now. Addresses outside the window, and other styles,
// are left as they are.
void CIniFile::TranslateDirectVar(unsigned &address, unsigned &page, int &space)
{
    if (space != MI_REG_ADDR || !m_pCamera)
        return;
    int style = mi_McuDirectStyle(m_pCamera);
    if (style == 55 && address >= 0x8000) {
        // Reduces the mode to the single address bit that the overload ORs in.
        unsigned a15 = mode_value(m_pCamera, MI_XDMA_PHY_A15) ? 0x8000 : 0;
        TranslateDirectVar(static_cast<int>(mode_value(m_pCamera, MI_XDMA_LOGICAL)), a15,
                           mode_value(m_pCamera, MI_XDMA_PHY_REGION), address, page, space);
    } else if (style == 71 && address >= 0xE000 && address <= 0xEFFF) {
        TranslateDirectVarZAMHD(mode_value(m_pCamera, MI_XDMA_ADV_BASE), address, page, space);
    }
}

void CIniFile::TranslateDirectVar(int logical, unsigned a15, unsigned region, unsigned &address, unsigned &page,
                                  int &space)
{
    // Checked again here because TranslateDirectVarThis() calls this overload without testing the
    // address or the space.
    if (space != MI_REG_ADDR || address <= 0x7FFF || mi_McuDirectStyle(m_pCamera) != 55)
        return;
    if (logical) {
        // The page must be taken before the address is cut to its offset. Address 0x8C05 shifted
        // by 10 is 0x23, which gives page 3, and the offset is 5.
        page = (address >> 10) & 0x1F;
        address &= 0x3FF;
        space = MI_MCU_ADDR;
    } else {
        // Bit 15 of the window address only selects the window, so it is replaced by a15: 0x8123
        // becomes 0x0123 when a15 is 0 and stays 0x8123 when it is 0x8000.
        address = a15 | (address & 0x7FFF);
        page = region;
        space = MI_SFR_ADDR;
    }
}

void CIniFile::TranslateDirectVarZAMHD(unsigned base, unsigned &address, unsigned &page, int &space)
{
    if (space != MI_REG_ADDR || address < 0xE000 || address > 0xEFFF || mi_McuDirectStyle(m_pCamera) != 71)
        return;
    // The window is 0x1000 bytes long and starts at base, so 0xE010 becomes base + 0x10.
    address = base + (address - 0xE000);
    page = 0;
    space = MI_SFR_ADDR;
}

// Does the same translation from the values in m_SaveRegContext instead of the camera's present
// modes.
void CIniFile::TranslateDirectVarThis(unsigned &address, unsigned &page, int &space)
{
    const unsigned logical = m_SaveRegContext[0], region = m_SaveRegContext[1];
    const unsigned a15 = m_SaveRegContext[2], base = m_SaveRegContext[3];
    int style = mi_McuDirectStyle(m_pCamera);
    // Logical addressing carries its page in the address, so region and a15 must be known only
    // when logical is 0.
    if (style == 55 && logical != kUnknown && (logical != 0 || (region != kUnknown && a15 != kUnknown)))
        TranslateDirectVar(static_cast<int>(logical), a15 ? 0x8000 : 0, region, address, page, space);
    else if (style == 71 && base != kUnknown)
        TranslateDirectVarZAMHD(base, address, page, space);
}

bool CIniFile::IsMultiPage()
{
    const _mi_addr_space_list_t *list = m_pCamera && m_pCamera->sensor ? m_pCamera->sensor->addr_spaces : nullptr;
    // One select register, for reading or for writing, is enough to count as paged; without a
    // camera, sensor or list the answer is false.
    return list && (list->read_select_reg || list->write_select_reg);
}
