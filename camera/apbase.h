// The camera object: the one way the main window, the register browser, the
// presets and the scripts reach a probed camera. The device-level objects of
// every probed camera live in static tables of 50 slots; an object bound to
// slot n is only a view of slot n's objects.
#pragma once

#include "apbase_callbacks.h"
#include "mouse.h"
#include "tl_context.h"
#include "triple_buffer.h"

#include "devicelib/mi_sensor.h"

#include <atomic>

struct _mi_sensorControl_t;
struct CSensorState;
struct mi_reg_written_t;
struct misc_regWrite_t;
class CColorPipe;
class CDisplay;
class CCamera;
class CPython;

constexpr int APBASE_SLOTS = 50;

// Register-write flags this layer adds to those of the sensor's hook.
enum {
    APBASE_OUTSIDE_MASK = 0x20,
    APBASE_READ_ONLY = 0x400,
    APBASE_REFUSED = 0x8000,
};

// Threads: the probe thread builds and frees the slot tables while no stream
// runs; the main thread binds views, sets the alive flags and the callbacks
// before the stream threads start. Register calls run on any thread and are
// serialised by the device library's register lock; results go to the
// calling thread's own record (tl_pnRet, tl_pnFlags).
class CApBase {
  public:
    explicit CApBase(int n);
    ~CApBase();
    CApBase(const CApBase &) = delete;
    CApBase &operator=(const CApBase &) = delete;

    static int DeviceProbe(const char *sensorFile);
    static int DeviceProbeDll(const char *sensorFile, const char *library);
    static int CancelProbe();
    static int PostProbeSetup(int result);
    // Frees every slot and closes its camera, once no script's call uses
    // them (scripting/camera_use.h).
    static void Cleanup();

    // The description's part number, or "" without a description.
    const char *GetPartNumber();
    int CheckSensorState(unsigned flags);
    int GetImageFormat(unsigned *width, unsigned *height, char *typeName, unsigned size);
    void SetState(const char *stateName, int value);
    // 1 when the three stream buffers are ready, else 0.
    int AllocStreamBuffers();
    void FreeStreamBuffers();
    // `sectionRan`, when given, tells whether the section was found and
    // started: a missing one answered "go on" leaves the answer a success.
    int LoadIniPreset(const char *fileName, const char *sectionName, bool *sectionRan = nullptr);

    // Register access through the gate (apbase_regs.cpp).
    int GetSensorRegisterPtr(_mi_reg_data_t *reg, unsigned *value, unsigned useCache);
    int GetSensorRegister(const char *regName, const char *bitfieldName, unsigned *value, unsigned useCache);
    int TestSetSensorRegisterPtr(_mi_reg_data_t *reg, unsigned newValue, unsigned oldValue, unsigned *oldOut);
    int AfterSetSensorRegister(_mi_reg_data_t *reg, unsigned newValue, unsigned oldValue);
    int SetSensorRegisterPtr(_mi_reg_data_t *reg, unsigned value, int *flags);
    int SetSensorRegister(const char *regName, const char *bitfieldName, unsigned value, int *flags);
    int SetSensorRegisterAddr(int spaceType, unsigned spaceValue, unsigned address, int dataBits, unsigned value,
                              int *flags);
    int GetRegisters(int kind, unsigned ship, unsigned start, int addrBits, int dataBits, int count, unsigned *values);
    int SetRegisters(int kind, unsigned ship, unsigned start, int addrBits, int dataBits, int count, unsigned *values);
    int SendCommand(unsigned first, unsigned second, unsigned char *data, unsigned *dataSize, unsigned third,
                    unsigned char *reply, unsigned *replySize);
    // While one lives on a thread, the gate writes a register there only
    // when `due` answers so for it, asked under the register lock just
    // before the write: a write owed from earlier (a still's put-back) is
    // void once another thread's newer write has replaced it. One left out
    // answers success and is followed by nothing.
    struct WriteDue {
        bool (*due)(void *context, const _mi_reg_data_t *reg);
        void *context;
    };
    class WriteDueScope {
      public:
        explicit WriteDueScope(const WriteDue &due);
        ~WriteDueScope();
        WriteDueScope(const WriteDueScope &) = delete;
        WriteDueScope &operator=(const WriteDueScope &) = delete;

      private:
        WriteDue m_Due;
        const WriteDue *m_pOuter;
    };

    // ---- the slot tables -------------------------------------------------------
    static _mi_camera_t *m_pCameras[APBASE_SLOTS];
    static int m_nNumCameras;
    static _mi_frame_data_t m_frameDatas[APBASE_SLOTS];
    static _mi_sensorControl_t *m_pSensorControls[APBASE_SLOTS];
    static CSensorState *m_pSensorStates[APBASE_SLOTS];
    static CDisplay *m_pDisplays[APBASE_SLOTS];
    static CCamera *m_pCCameras[APBASE_SLOTS];
    static CTripleBuffer m_TripleBuffer[APBASE_SLOTS];
    // While set, the slot's grab and display threads run.
    static std::atomic<bool> m_bAlive[APBASE_SLOTS];
    static CMouse m_Mouse[APBASE_SLOTS];
    static CMouse m_RightMouse[APBASE_SLOTS];
    static int m_retStartTransport[APBASE_SLOTS];
    static unsigned char m_bCameraExists[APBASE_SLOTS];
    static CPython *m_pPython;

    // ---- the view of one slot ----------------------------------------------------
    int m_n = -1;
    _mi_camera_t *m_pCamera = nullptr;
    _mi_frame_data_t *m_pFrameData = nullptr;
    _mi_sensorControl_t *m_pSensorControl = nullptr;
    CSensorState *m_pSensorState = nullptr;
    CDisplay *m_pDisplay = nullptr;
    CCamera *m_pCCamera = nullptr;
    CColorPipe *m_pColorPipe = nullptr;
    std::atomic<bool> *m_pbAlive = nullptr;
    CTripleBuffer *m_pTripleBuffer = nullptr;
    CMouse *m_pMouse = nullptr;
    CMouse *m_pRightMouse = nullptr;
    apbase_callbacks_t m_Callbacks{};

  private:
    static void SetupSlot(int j);
    static void FreeSlot(int j);
    static void AbandonSlots();
    unsigned OldValueFor(_mi_reg_data_t *reg);
    void ReportRegister(_mi_reg_data_t *reg, unsigned value);
    static void RegistersWritten(void *self, const mi_reg_written_t *writes, mi_u32 count);
    int FollowWrites(misc_regWrite_t *writes, mi_u32 count, bool openBracket);
    void CloseWriteBracket(_mi_reg_data_t *reg, unsigned value, int testFlags);
    int WriteThroughGate(_mi_reg_data_t *reg, unsigned mask, unsigned value, int *flagsOut);
    int WriteUnderLock(_mi_reg_data_t *reg, unsigned mask, unsigned useCache, unsigned *value, unsigned *old,
                       bool *written);
    int RegisterBurst(bool write, int kind, unsigned ship, unsigned start, int addrBits, int dataBits, int count,
                      unsigned *values);
    int FarRegisters(bool write, int kind, unsigned ship, unsigned start, int addrBits, int dataBits, int count,
                     unsigned *values);
};
