// Register traffic of the camera object on two threads at once: writers of
// different bitfields of one register, and reads that bypass the cache.
#include "field_writers.h"
#include "stream_rig.h"

#include "devicelib/mi_modes.h"
#include "sensorlib/misc_reglist.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

// Writes per writer; two writers.
constexpr int kWrites = 10000;

// How one writer puts a value into bitfield MIRROR of READ_MODE.
struct MirrorWriter {
    const char *name;
    std::function<int(CApBase &, unsigned)> write;
};

void PrintTo(const MirrorWriter &w, std::ostream *os)
{
    *os << w.name;
}

int through_camera_object(CApBase &ap, unsigned value)
{
    return ap.SetSensorRegister("READ_MODE", "MIRROR", value, nullptr);
}

int through_display_list(CApBase &ap, unsigned value)
{
    mi_regList_t &list = ap.m_pDisplay->m_RegList;
    if (misc_AppendRegListWrite(&list, "READ_MODE", "MIRROR", value, 1) != 0)
        return MI_CAMERA_ERROR;
    ap.m_pDisplay->ProcessRegList();
    return MI_CAMERA_SUCCESS;
}

// The field as the register now holds it.
unsigned field(_mi_camera_t *cam, const char *name)
{
    mi_u32 v = 0;
    return mi_ReadSensorRegStr(cam, "READ_MODE", name, &v) == MI_CAMERA_SUCCESS ? v : 0xFFFFu;
}

// Mirroring changes the frame, so the camera object offers the write to the
// main window first, which stops the stream and so takes its time; a while
// in which another thread may write the register.
unsigned mirror_changes_the_frame(_mi_sensorControl_t *, _mi_reg_data_t *reg, mi_u32, mi_u32, mi_u32, int)
{
    return std::string(reg->unique_desc) == "READ_MODE" ? MISC_FRAME_CHANGED : 0;
}

int stopping_takes_a_while(void *, const char *, unsigned, int)
{
    std::this_thread::sleep_for(std::chrono::microseconds(20));
    return 1;
}

class BitfieldWriters : public StreamRig, public ::testing::WithParamInterface<MirrorWriter> {};

} // namespace

// Two writers of different fields of READ_MODE: the one of the case and the
// device library; no write of either may be undone by the other.
TEST_P(BitfieldWriters, WritersOfTwoFieldsOfOneRegisterLoseNoWrite)
{
    use_reg_control(mirror_changes_the_frame);
    CApBase *ap = bind();
    ASSERT_NE(ap, nullptr);
    ap->m_Callbacks.BeforeSetSensorReg = stopping_takes_a_while;
    _mi_camera_t *cam = ap->m_pCamera;
    sensor().regs[0x20] = 0;
    mi_InvalidateRegCache(cam);
    FieldWriter mirror{"MIRROR", 3, [&](unsigned v) { return GetParam().write(*ap, v); },
                       [&] { return field(cam, "MIRROR"); }};
    FieldWriter skip{"SKIP", 15, [&](unsigned v) { return mi_WriteSensorRegStr(cam, "READ_MODE", "SKIP", v); },
                     [&] { return field(cam, "SKIP"); }};
    run_field_writers(skip, mirror, kWrites);
    for (const FieldWriter *w : {&mirror, &skip}) {
        EXPECT_EQ(w->failed.load(), 0) << w->field;
        EXPECT_EQ(w->lost.load(), 0) << w->field << " writes undone by the other writer, of " << w->made.load();
    }
    EXPECT_EQ(sensor().regs[0x20], mirror.last << 4 | skip.last);
}

INSTANTIATE_TEST_SUITE_P(Writers, BitfieldWriters,
                         ::testing::Values(MirrorWriter{"CameraObject", through_camera_object},
                                           MirrorWriter{"DisplayRegisterList", through_display_list}),
                         [](const ::testing::TestParamInfo<MirrorWriter> &info) {
                             return std::string(info.param.name);
                         });

// A thread that enters the library takes the camera's cache mode as it was
// last set; reads that bypass the cache on another thread must never leave
// it inverted for the threads that start meanwhile.
TEST_F(StreamRig, UncachedReadsLeaveTheCacheModeAsSet)
{
    CApBase *ap = bind();
    ASSERT_NE(ap, nullptr);
    _mi_camera_t *cam = ap->m_pCamera;
    _mi_reg_data_t *reg = mi_FindRegister(cam, "READ_MODE");
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(mi_setMode(cam, MI_USE_REG_CACHE, 1), MI_CAMERA_SUCCESS);
    constexpr int kReads = 20000;
    const size_t readsBefore = reads_of_sensor();
    std::atomic<bool> done{false};
    std::atomic<int> failed{0};
    std::thread reader([&] {
        unsigned v = 0;
        for (int i = 0; i < kReads; ++i)
            failed += ap->GetSensorRegisterPtr(reg, &v, 0) != MI_CAMERA_SUCCESS;
        done = true;
        mi_ExitThread();
    });
    int started = 0, inverted = 0;
    while (!done) {
        mi_u32 mode = 7;
        std::thread fresh([&] {
            mi_getMode(cam, MI_USE_REG_CACHE, &mode);
            mi_ExitThread();
        });
        fresh.join();
        ++started;
        inverted += mode != 1;
    }
    reader.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(reads_of_sensor() - readsBefore, static_cast<size_t>(kReads)) << "every read went to the device";
    EXPECT_GT(started, 0);
    EXPECT_EQ(inverted, 0) << "of " << started << " threads started during the reads";
    mi_u32 mode = 7;
    EXPECT_EQ(mi_getMode(cam, MI_USE_REG_CACHE, &mode), MI_CAMERA_SUCCESS);
    EXPECT_EQ(mode, 1u);
}
