// The head's PROM on the simulated USB board: a store that opens the
// cameras itself builds a record, flushes it into the board's EEPROM, and
// the device library's loader applies it to the sensor through the same
// transport.
#include "simboard/sim_board.h"
#include "simboard/sim_eeprom.h"

#include "presets/mi_Prom.h"

#include "devicelib/mi_errors.h"
#include "devicelib/mi_modes.h"
#include "devicelib/mi_probe.h"
#include "devicelib/mi_prom.h"
#include "devicelib/mi_sensor.h"
#include "transport/usb/usb_devlib.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Puts a formatted but empty PROM on a simulated USB board. Each test opens its own store on it,
// and TearDown checks what must hold after all of them: no transfer ran past the memory, and no
// device handle stayed open.
class PromBoard : public ::testing::Test {
  protected:
    void SetUp() override
    {
        sim_bus_install();
        board = &sim_bus_add_probe_board();
        eeprom = &sim_board_add_eeprom(*board, kPromShip, kPromSize, PromImage().end());
        // Replaces the waits with a function that returns at once; TearDown resets the hook, since
        // it is shared by the whole program.
        mi_PromSetSleep([](int) {});
    }
    void TearDown() override
    {
        EXPECT_EQ(eeprom->outside, 0) << "a transfer reached past the memory";
        mi_PromSetSleep(nullptr);
        // Stores are locals of the test bodies, so they have been destroyed by the time this runs.
        EXPECT_EQ(sim_bus_open_handles(), 0) << "the store closes the cameras it opened";
        sim_bus_uninstall();
    }
    static std::string folder() { return std::string(VISTREL_TEST_DATA) + "/probe_usb"; }

    SimBoard *board = nullptr;
    SimSerialDevice *eeprom = nullptr;
};

TEST_F(PromBoard, RecordFlushedToTheBoardIsLoadedIntoTheSensor)
{
    {
        // The inner block ends this store, so what is read afterwards has to come from the board's
        // memory.
        CProm prom(0, folder().c_str());
        ASSERT_NE(prom.m_pCamera, nullptr);
        EXPECT_FALSE(prom.m_bAttached) << "the cameras are the store's own";
        std::vector<uint8_t> record = CProm::NewRecord(PROM_PGA, 64, kPromLabelBytes);
        CProm::SetLabel(record.data(), "D65");
        ASSERT_EQ(prom.AppendRegToSet(record.data(), 64, MI_REG_ADDR, 0, 0x10, 0, 0, 0x1234), 0);
        ASSERT_EQ(prom.AppendRegToSet(record.data(), 64, MI_REG_ADDR, 0, 0x11, 0, 0, 0x5678), 0);
        // The record joins the store's own image; the board gets it at Flush(), and Verify() then
        // compares the two.
        ASSERT_EQ(prom.AppendRecord(record.data()), 0);
        ASSERT_EQ(prom.Flush(), 0);
        EXPECT_EQ(prom.Verify(-1, -1), 0);
    }
    std::vector<uint8_t> bytes = sim_eeprom_bytes(*eeprom);
    // The records begin after a 5-byte header.
    EXPECT_EQ(bytes[5], PROM_PGA);
    // A 3-byte record head, a 9-byte label, a 3-byte group head and two 4-byte items make 23
    // bytes, so the end marker sits at 5 + 23 = 28.
    EXPECT_EQ(bytes[5 + 3 + 9 + 3 + 8], 0xFF) << "the end marker after the record";

    CProm again(0, folder().c_str());
    std::vector<uint8_t> read(64);
    // Labels match in any letter case, and the result is the full record length of 23 bytes.
    EXPECT_EQ(again.ReadRecord(PROM_PGA, "d65", 0, read.data(), 64), 3 + 9 + 3 + 8);
    // Clears the log so that it holds the loader's writes alone.
    board->device(kSimSensorShip).writes.clear();
    EXPECT_EQ(mi_LoadPromLensCalibration(again.m_pCamera, kPromShip, "D65"), MI_INI_SUCCESS);
    EXPECT_EQ(board->device(kSimSensorShip).writes,
              (std::vector<std::pair<uint32_t, uint32_t>>{{0x10, 0x1234}, {0x11, 0x5678}}));
}

TEST_F(PromBoard, HeadThatDoesNotAnswerGivesNoAcknowledge)
{
    CProm prom(0, folder().c_str());
    eeprom->nacks = 1000; // beyond any retry
    EXPECT_EQ(prom.CheckIdent(), -6);
    // The failure is not remembered: the same store succeeds once the memory answers again.
    eeprom->nacks = 0;
    EXPECT_EQ(prom.CheckIdent(), 0) << "a failed read is tried again";
}

TEST_F(PromBoard, TransferPastTheMemoryIsNotAcknowledgedAndCounted)
{
    CProm prom(0, folder().c_str());
    // This read bypasses the store, so the test itself sets the 16-bit addresses and 8-bit data
    // that the memory uses.
    mi_setMode(prom.m_pCamera, MI_REG_ADDR_SIZE, 16);
    mi_setMode(prom.m_pCamera, MI_REG_DATA_SIZE, 8);
    mi_u32 values[2] = {};
    // Two bytes from the last address: the first is inside, the second is one past the end.
    EXPECT_EQ(mi_readRegisters(prom.m_pCamera, kPromShip, kPromSize - 1, 2, values), MI_I2C_NACK_ERROR);
    EXPECT_GT(eeprom->outside, 0) << "each try is counted";
    // Reset because TearDown demands zero. It also lets the next read prove itself: of the 100
    // bytes asked for, the store fetches the 6 that remain.
    eeprom->outside = 0;
    EXPECT_EQ(prom.Read(kPromSize - 6, 100, nullptr), 6) << "the store itself stays inside";
}

TEST_F(PromBoard, MissingCameraLeavesTheStoreWithoutOne)
{
    // The board offers one camera, at index 0. The store can still be constructed and called
    // without a camera, and reports -1.
    CProm prom(1, folder().c_str());
    EXPECT_EQ(prom.m_pCamera, nullptr);
    EXPECT_EQ(prom.CheckIdent(), -1);
}

} // namespace
