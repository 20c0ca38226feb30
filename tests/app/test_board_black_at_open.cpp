// A freshly opened demonstration-board camera, with no register written yet,
// saves the black level its sensor adds to every sample, and the live
// pipeline takes the same black off: SAVE_IMAGE and a snapshot's raw files
// open again with the board's pedestal. The record is made with the sensor's
// black correction off; the start's replay of the board's registers is what
// puts the pedestal in force before the first frame.
#include "demo_board_rig.h"

#include "image_fixtures.h"

#include "devicelib/mi_reglookup.h"

#include <QTemporaryDir>

#include <string>

namespace {

// The black a reopened file gives, in counts of its own depth.
unsigned black_at_open_reopened(const std::string &path)
{
    ImageCamera camera(path);
    EXPECT_NE(camera.cam, nullptr) << path;
    if (!camera.cam)
        return ~0u;
    const _mi_reg_data_t *reg = mi_FindRegister(camera.cam, "DATA_PEDESTAL");
    EXPECT_NE(reg, nullptr) << path;
    if (!reg)
        return ~0u;
    return static_cast<unsigned>((uint64_t{camera.image()->regs[1]} << camera.sensor()->pixel_bits) /
                                 (uint64_t{reg->mask} + 1));
}

class BoardBlackAtOpen : public DemoBoardWindow {
  protected:
    // What the board adds, read from the board itself (12-bit counts).
    unsigned pedestal() { return board("DATA_PEDESTAL"); }
    QTemporaryDir folder;
};

} // namespace

TEST_F(BoardBlackAtOpen, TheFirstSavesAndTheLivePipelineUseTheBoardsPedestal)
{
    const unsigned black = pedestal();
    ASSERT_NE(black, 0u) << "the board adds no pedestal to tell from none";
    const std::string dir = folder.path().toStdString();
    ASSERT_NO_FATAL_FAILURE(
        app_rig::run_preset_line(*window->camera(), folder.path(), "SAVE_IMAGE=w.dng, w.ccr, w.itx"));
    for (const char *ext : {".dng", ".ccr", ".itx"}) {
        SCOPED_TRACE(ext);
        EXPECT_EQ(black_at_open_reopened(dir + "/w0000" + ext), black);
    }
    EXPECT_EQ(window->camera()->m_pColorPipe->GetState(ACTIVE_TRUE_BLACK), static_cast<int>(black));

    ASSERT_NO_FATAL_FAILURE(saveStill(folder.path() + "/still", {SAVE_RAW, SAVE_DNG, SAVE_CCR, SAVE_ITX}));
    for (const char *ext : {".dng", ".ccr", ".itx"}) {
        SCOPED_TRACE(ext);
        EXPECT_EQ(black_at_open_reopened(dir + "/still0000" + ext), black);
    }
}
