// The families whose sensors check the writes they receive feed every
// after-write call to the running checksum: the low halves of the address
// and the new value; test-only calls feed nothing; a write of the
// sensor's own checksum register reseeds it from the chip.
#include "hook_rig.h"

#include "sensorlib/misc_checksum.h"

#include <string>

namespace {

struct FeedCase {
    const char *name;
    const char *fixture;
    mi_u32 part;
};

class FedChecksum : public HookRig, public ::testing::WithParamInterface<FeedCase> {
  protected:
    void SetUp() override
    {
        use(GetParam().fixture, GetParam().part);
        HookRig::SetUp();
        record.crc_enabled = 1;
    }
};

TEST_P(FedChecksum, AfterWritesFeedTheirLowHalves)
{
    _mi_reg_data_t *start = reg("X_ADDR_START");
    mi_u32 expected = 0;
    {
        _mi_sensorControl_t alone = record;
        _Calculate_Crc_miorvask(&alone, start->reg_addr, 0x0008);
        expected = alone.crc_value;
    }
    misc_regControl(&record, start, 0, 0xABCD0008, 0xFFFFFFFF, 1);
    EXPECT_EQ(record.crc_value, 0xFFFFu) << "test-only calls feed nothing";
    misc_regControl(&record, start, 0, 0xABCD0008, 0xFFFFFFFF, 0);
    EXPECT_EQ(record.crc_value, expected);
    EXPECT_NE(expected, 0xFFFFu);

    chip("I2C_WRT_CHECKSUM", 0x1234);
    EXPECT_EQ(misc_regControl(&record, reg("I2C_WRT_CHECKSUM"), 0xFFFF, 1, 0xFFFF, 0), 0u);
    EXPECT_EQ(record.crc_value, 0x1234u) << "reseeded from the chip, not fed";
}

INSTANTIATE_TEST_SUITE_P(Cases, FedChecksum,
                         ::testing::Values(FeedCase{"Orvask", "nv1650_orvask.sdat", 65},
                                           FeedCase{"OrvaskLinear", "nv1650_orvask.sdat", 108},
                                           FeedCase{"Hesnar", "nv1890_hesnar.sdat", 98},
                                           FeedCase{"Lusten", "nv1840_lusten.sdat", 84}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
