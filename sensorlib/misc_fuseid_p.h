// What the fuse decoders share: bounded appends, reads by address and
// registers put back as they were on every way out.
#pragma once

#include "misc_fuseid.h"

#include "devicelib/mi_sensorreg.h"

// Appends text to a buffer of `size` bytes at *pos; stops at the end.
void fuse_append(char *buffer, int size, int *pos, const char *text);
inline void fuse_report(fuse_texts_t *t, const char *text)
{
    fuse_append(t->report, kFuseReportSize, &t->report_pos, text);
}
inline void fuse_str(fuse_texts_t *t, const char *name, const char *value)
{
    writeFuseStr(name, value, t->names, &t->names_pos, t->values, &t->values_pos, t->report, &t->report_pos);
}
inline void fuse_int(fuse_texts_t *t, const char *name, int32_t value)
{
    writeFuseInt(name, value, t->names, &t->names_pos, t->values, &t->values_pos, t->report, &t->report_pos);
}

// A value of `bits` bits at the address, in as many registers as the
// sensor's data size needs.
bool fuse_read(_mi_camera_t *cam, uint32_t type, uint32_t page, uint32_t addr, uint32_t bits, uint32_t *value);
bool fuse_write(_mi_camera_t *cam, uint32_t type, uint32_t page, uint32_t addr, uint32_t bits, uint32_t value);

// A register saved on entry and written back on leaving once set() changed
// it. A register that could not be saved is never set (saved() false).
class FuseSavedReg {
  public:
    FuseSavedReg(_mi_camera_t *cam, uint32_t type, uint32_t page, uint32_t addr, uint32_t bits = 16)
        : cam_(cam), type_(type), page_(page), addr_(addr), bits_(bits),
          saved_(fuse_read(cam, type, page, addr, bits, &value_))
    {
    }
    ~FuseSavedReg()
    {
        if (changed_)
            fuse_write(cam_, type_, page_, addr_, bits_, value_);
    }
    bool set(uint32_t value)
    {
        if (!saved_)
            return false;
        changed_ = true;
        return fuse_write(cam_, type_, page_, addr_, bits_, value);
    }
    FuseSavedReg(const FuseSavedReg &) = delete;
    FuseSavedReg &operator=(const FuseSavedReg &) = delete;
    bool saved() const { return saved_; }
    uint32_t value() const { return value_; }

  private:
    _mi_camera_t *cam_;
    uint32_t type_, page_, addr_, bits_;
    uint32_t value_ = 0;
    bool saved_;
    bool changed_ = false;
};

// A camera mode set for the length of a scope and then put back.
class FuseModeScope {
  public:
    FuseModeScope(_mi_camera_t *cam, int mode, mi_u32 value) : cam_(cam), mode_(mode)
    {
        saved_ = mi_getMode(cam, mode, &old_) == MI_CAMERA_SUCCESS;
        if (saved_)
            mi_setMode(cam, mode, value);
    }
    ~FuseModeScope()
    {
        if (saved_)
            mi_setMode(cam_, mode_, old_);
    }
    FuseModeScope(const FuseModeScope &) = delete;
    FuseModeScope &operator=(const FuseModeScope &) = delete;

  private:
    _mi_camera_t *cam_;
    int mode_;
    mi_u32 old_ = 0;
    bool saved_;
};

void _getFuseID_internal_Sulvar(uint32_t lo, uint32_t hi, fuse_texts_t *t);
