// Register and bitfield handles on a camera of the simulated board: what
// they resolve to, and that writes go through the register gate for the
// sensor and straight to the chip for the board's own chips.
#include "stream_rig.h"

#include "camera/apregister.h"

#include <cstdlib>

namespace {

constexpr int kReadMode = 3;                     // READ_MODE: MIRROR 0x0030, SKIP 0x000F
constexpr const char *kChipReg = "SWFrameLines"; // a plain register of the board FPGA

// Returns a nonzero flag for READ_MODE alone. A SetValue that gives back 0x200 has therefore run
// through this hook, while a plain 0 does not show by itself that the hook was bypassed.
unsigned read_mode_hook(_mi_sensorControl_t *, _mi_reg_data_t *reg, mi_u32, mi_u32, mi_u32, int)
{
    return std::string(reg->unique_desc) == "READ_MODE" ? 0x200 : 0;
}

class HandleRig : public StreamRig {
  protected:
    void SetUp() override
    {
        StreamRig::SetUp();
        ap = bind();
        ASSERT_NE(ap, nullptr);
        // The cases use chip 0 as the valid board chip and chip 1 as one past the end, so the
        // camera must have exactly one.
        ASSERT_EQ(ap->m_pCamera->num_chips, 1);
        use_reg_control(read_mode_hook);
        const _mi_chip_t &chip = ap->m_pCamera->chip[0];
        // The register is found by name, so the cases do not depend on its place in the table. If
        // nothing matches, chipReg stays -1 and the assertion below stops the set-up before -1 is
        // used as an index.
        for (mi_u32 i = 0; i < chip.num_regs; ++i)
            if (std::string(chip.regs[i].unique_desc) == kChipReg)
                chipReg = static_cast<int>(i);
        ASSERT_GE(chipReg, 0);
        chipAddr = chip.regs[chipReg].reg_addr;
    }
    // Gives a board-chip register the bitfield the sensor description
    // format would give it.
    void give_chip_bitfield(mi_u32 mask)
    {
        _mi_reg_data_t &reg = ap->m_pCamera->chip[0].regs[chipReg];
        // The old array is released before its pointer is overwritten. The new one comes from
        // calloc, so it can be freed the same way, and fields not set here, such as minimum and
        // maximum, start at zero.
        free(reg.bitfields);
        reg.bitfields = static_cast<mi_bitfield_t *>(calloc(1, sizeof(mi_bitfield_t)));
        snprintf(reg.bitfields[0].name, sizeof reg.bitfields[0].name, "MODE");
        reg.bitfields[0].mask = mask;
        // The count must match the one-element array: field 0 is then the only one that resolves.
        reg.num_bitfields = 1;
    }
    SimSerialDevice &fpga() { return board_->device(kSimFpgaShip); }

    CApBase *ap = nullptr;
    int chipReg = -1;
    uint32_t chipAddr = 0;
};

} // namespace

TEST_F(HandleRig, SensorRegisterResolvesAndWritesThroughTheGate)
{
    // Chip number -1 selects the sensor; numbers from 0 select the camera's board chips.
    CApRegister reg(ap, -1, kReadMode);
    EXPECT_STREQ(reg.Symbol(), "READ_MODE");
    EXPECT_STREQ(reg.DisplayName(), "Read Mode");
    EXPECT_STREQ(reg.Detail(), "Mirroring and skipping");
    EXPECT_EQ(reg.Addr(), 0x20u);
    EXPECT_EQ(reg.Mask(), 0xFFFFu);
    EXPECT_EQ(reg.NumBitfields(), 2);
    // The value is planted in the simulated chip behind the handle's back, so the read below has
    // to fetch it from there.
    sensor().regs[0x20] = 0x1234;
    EXPECT_EQ(reg.Value(0), 0x1234u);
    EXPECT_EQ(reg.SetValue(0x0042), 0x200) << "the sensor hook's flags";
    EXPECT_EQ(sensor().regs[0x20], 0x0042u);
}

TEST_F(HandleRig, SensorBitfieldKeepsTheOtherBits)
{
    CApBitfield mirror(ap, -1, kReadMode, 0);
    EXPECT_STREQ(mirror.Symbol(), "MIRROR");
    EXPECT_EQ(mirror.Mask(), 0x30u);
    EXPECT_EQ(mirror.AdjustedMask(), 0x3u);
    // 0xCF has both MIRROR bits clear and the other bits of the low byte set. Writing 2 shifts it
    // up four places to 0x20, and merging gives 0xCF | 0x20 = 0xEF; a write that dropped the
    // neighbours would leave 0x20.
    sensor().regs[0x20] = 0xCF;
    EXPECT_EQ(mirror.Value(0), 0u);
    EXPECT_EQ(mirror.SetValue(2), 0x200);
    EXPECT_EQ(sensor().regs[0x20], 0xEFu);
    EXPECT_EQ(mirror.Value(0), 2u);
}

TEST_F(HandleRig, BoardChipRegisterWritesTheChipNotTheSensor)
{
    CApRegister reg(ap, 0, chipReg);
    EXPECT_STREQ(reg.Symbol(), kChipReg);
    // The count is taken just before the write and compared after it, so earlier sensor traffic
    // does not matter. It is needed because the hook returns 0 for this register too, and the
    // result alone could not tell the two paths apart.
    size_t sensorWrites = writes_to_sensor();
    EXPECT_EQ(reg.SetValue(0x1234), 0);
    EXPECT_EQ(fpga().regs[chipAddr], 0x1234u);
    EXPECT_EQ(writes_to_sensor(), sensorWrites);
    EXPECT_EQ(reg.Value(0), 0x1234u);
}

TEST_F(HandleRig, BoardChipBitfieldMergesIntoTheRegister)
{
    give_chip_bitfield(0x0C);
    // 0xF3 has bits 2 and 3, the field's mask 0x0C, clear. The value 2 becomes 0x08 in place, and
    // 0xF3 | 0x08 = 0xFB.
    fpga().regs[chipAddr] = 0xF3;
    CApBitfield field(ap, 0, chipReg, 0);
    EXPECT_EQ(field.Value(0), 0u);
    EXPECT_EQ(field.SetValue(2), 0);
    EXPECT_EQ(fpga().regs[chipAddr], 0xFBu);
    EXPECT_EQ(field.Value(0), 2u);
}

TEST_F(HandleRig, BoardChipBitfieldIsNotWrittenWhenTheRegisterCannotBeRead)
{
    give_chip_bitfield(0x0C);
    fpga().regs[chipAddr] = 0xF3;
    // Changing a field means reading the register first to keep its other bits. With the chip
    // refusing accesses there is nothing to merge into, so the old 0xF3 has to survive.
    fpga().nacks = 100;
    CApBitfield(ap, 0, chipReg, 0).SetValue(2);
    fpga().nacks = 0;
    EXPECT_EQ(fpga().regs[chipAddr], 0xF3u);
}

TEST_F(HandleRig, PositionsThatDoNotResolveAnswerEmptyValues)
{
    int sensorCount = static_cast<int>(ap->m_pCamera->sensor->num_regs);
    int chipCount = static_cast<int>(ap->m_pCamera->chip[0].num_regs);
    // In turn: a handle attached to nothing, an index equal to the register count for the sensor
    // and for the chip, a chip past the last, a chip number below the sensor's -1, and a negative
    // register index.
    for (CApRegister reg : {CApRegister(), CApRegister(ap, -1, sensorCount), CApRegister(ap, 0, chipCount),
                            CApRegister(ap, 1, 0), CApRegister(ap, -2, 0), CApRegister(ap, -1, -1)}) {
        EXPECT_EQ(reg.Reg(), nullptr);
        EXPECT_STREQ(reg.Symbol(), "");
        EXPECT_STREQ(reg.DisplayName(), "");
        EXPECT_EQ(reg.Mask(), 0u);
        EXPECT_EQ(reg.Minimum(), 0);
        EXPECT_EQ(reg.Maximum(), 0);
        EXPECT_EQ(reg.Value(0), 0u);
        EXPECT_EQ(reg.SetValue(1), 0);
        EXPECT_EQ(reg.NumBitfields(), 0);
    }
    // READ_MODE has fields 0 and 1, so 2 is one past the end. The last handle names a real chip
    // register, but this case never calls give_chip_bitfield, so it has no field 0.
    for (CApBitfield bf : {CApBitfield(), CApBitfield(ap, -1, kReadMode, 2), CApBitfield(ap, -1, sensorCount, 0),
                           CApBitfield(ap, 0, chipReg, 0)}) {
        EXPECT_EQ(bf.Bif(), nullptr);
        EXPECT_STREQ(bf.Symbol(), "");
        EXPECT_EQ(bf.AdjustedMask(), 0u);
        EXPECT_EQ(bf.Value(0), 0u);
        EXPECT_EQ(bf.SetValue(1), 0);
    }
}

TEST_F(HandleRig, RangeComesFromTheDataTypeWithoutADescribedOne)
{
    // SKIP's mask 0x000F is four bits wide, which gives the range 0 to 15 while the description
    // holds no range of its own.
    CApBitfield skip(ap, -1, kReadMode, 1);
    EXPECT_EQ(skip.Minimum(), 0);
    EXPECT_EQ(skip.Maximum(), 15);
    mi_bitfield_t *bf = skip.Bif();
    ASSERT_NE(bf, nullptr);
    // Bif gives the description's own entry, not a copy. The same handle must report the new
    // limits, so the range cannot be remembered from the calls above.
    bf->minimum = 2;
    bf->maximum = 9;
    EXPECT_EQ(skip.Minimum(), 2);
    EXPECT_EQ(skip.Maximum(), 9);
}

TEST_F(HandleRig, CopiesAreIndependent)
{
    CApBitfield first(ap, -1, kReadMode, 0);
    CApBitfield copy = first;
    // Re-attaching the copy to no camera must leave the handle it was copied from on its camera
    // and field.
    copy.Attach(nullptr, -1, kReadMode, 1);
    EXPECT_EQ(first.apbase(), ap);
    EXPECT_STREQ(first.Symbol(), "MIRROR");
    EXPECT_EQ(copy.Bif(), nullptr);
    // The target starts on a board chip, so the assignment has to replace the chip number as well
    // as the register index.
    CApRegister reg(ap, -1, kReadMode), other(ap, 0, 0);
    other = reg;
    EXPECT_STREQ(other.Symbol(), "READ_MODE");
    other = CApRegister();
    EXPECT_STREQ(reg.Symbol(), "READ_MODE");
}
