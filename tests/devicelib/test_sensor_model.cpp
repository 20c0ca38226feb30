/*
 * Checks the table of part names, the keyword look-ups, and who owns and releases the blocks of a
 * sensor description. The release test builds a description by hand from calloc and strdup, as the
 * release functions free each block on its own. The later tests work on the fixture's camera: they
 * check what is dropped with a sensor or a new parse, and how _init_global_context forms its block
 * names from the device name and the description's file name.
 */
#include "devicelib/mi_camera.h"
#include "devicelib/mi_regcache.h"
#include "sdat_fixture.h"

#include <cstdlib>
#include <cstring>
#include <set>

TEST(SensorNames, EveryPartIdHasAName)
{
    std::set<int> ids;
    // The last row is an end marker with id 0 and an empty name, so the loop stops one short of
    // it.
    for (int i = 0; i < sensor_names_count - 1; ++i) {
        ids.insert(sensor_names[i].id);
        EXPECT_EQ(_sensorTypeFromName(sensor_names[i].name), sensor_names[i].id) << sensor_names[i].name;
    }
    // Several names may share an id, so the set is checked for gaps: each id in the range needs at
    // least one name.
    for (int id = MI_FIRST_SENSOR_TYPE; id <= MI_LAST_SENSOR_TYPE; ++id)
        EXPECT_TRUE(ids.count(id)) << "part id " << id;
    EXPECT_EQ(sensor_names[sensor_names_count - 1].id, 0);
    EXPECT_STREQ(sensor_names[sensor_names_count - 1].name, "");
}

TEST(SensorNames, LookUpIgnoresCase)
{
    EXPECT_EQ(_sensorTypeFromName("nv1080"), 8);
    EXPECT_EQ(_sensorTypeFromName("NV1030c"), 3);
    // Unknown, empty and null names all answer 0, the id of the end marker.
    EXPECT_EQ(_sensorTypeFromName("NO-SUCH-PART"), 0);
    EXPECT_EQ(_sensorTypeFromName(""), 0);
    EXPECT_EQ(_sensorTypeFromName(nullptr), 0);
}

TEST(SensorNames, GenericKeywordLookUp)
{
    const mi_field_t table[] = {{4, "ALPHA"}, {9, "Beta"}, {5, "alpha"}};
    // ALPHA and alpha both match when case is ignored, and the first row wins, so the answer is 4
    // and not 5.
    EXPECT_EQ(get_field("alpha", table, 3), 4);
    EXPECT_EQ(get_field("BETA", table, 3), 9);
    EXPECT_EQ(get_field("Beta", table, 1), -1) << "only count rows are read";
    EXPECT_EQ(get_field("gamma", table, 3), -1);
}

TEST(SensorModel, RegIdFindsFirstOfAName)
{
    _mi_reg_data_t regs[3]{};
    strcpy(regs[0].unique_desc, "A");
    strcpy(regs[1].unique_desc, "mcu_address");
    strcpy(regs[2].unique_desc, "MCU_ADDRESS");
    // Row 1 wins although row 2 has the exact spelling: case is ignored and the order decides.
    EXPECT_EQ(_regId(regs, 3, "MCU_ADDRESS"), 1);
    EXPECT_EQ(_regId(regs, 1, "MCU_ADDRESS"), -1);
    EXPECT_EQ(_regId(regs, 3, "B"), -1);
}

TEST(SensorModel, ReleaseIsIdempotentAndFarCopiesOwnNothing)
{
    auto *sensor = static_cast<_mi_sensor_t *>(calloc(1, sizeof(_mi_sensor_t)));
    sensor->num_regs = 2;
    sensor->regs = static_cast<_mi_reg_data_t *>(calloc(2, sizeof(_mi_reg_data_t)));
    sensor->regs[1].num_bitfields = 1;
    sensor->regs[1].bitfields = static_cast<mi_bitfield_t *>(calloc(1, sizeof(mi_bitfield_t)));
    sensor->addr_spaces = static_cast<_mi_addr_space_list_t *>(calloc(1, sizeof(_mi_addr_space_list_t)));
    sensor->addr_spaces->spaces = static_cast<_mi_addr_space_t *>(calloc(1, sizeof(_mi_addr_space_t)));
    sensor->num_long_descs = 1;
    sensor->long_descs = static_cast<mi_long_desc_t *>(calloc(1, sizeof(mi_long_desc_t)));
    sensor->long_descs[0].reg_name = strdup("A");
    sensor->long_descs[0].text = strdup("text");
    sensor->far1_sensor = static_cast<_mi_sensor_t *>(calloc(1, sizeof(_mi_sensor_t)));

    _freeSensorRegs(sensor);
    EXPECT_EQ(sensor->num_regs, 0u);
    EXPECT_EQ(sensor->regs, nullptr);
    EXPECT_EQ(sensor->addr_spaces, nullptr);
    EXPECT_EQ(sensor->long_descs, nullptr);
    // The second release must find null pointers and zero counts and do nothing, otherwise blocks
    // would be freed twice.
    _freeSensorRegs(sensor);
    // Releasing the registers leaves the far copy attached; only mi_DestructSensor lets it go.
    EXPECT_NE(sensor->far1_sensor, nullptr);
    mi_DestructSensor(sensor);
    EXPECT_EQ(sensor->far1_sensor, nullptr);
    mi_DestructSensor(nullptr);
    _freeSensorRegs(nullptr);
    // mi_DestructSensor releases what the sensor holds but not the structure itself, so its
    // allocator frees it here.
    free(sensor);
}

using SensorLifecycle = SdatTest;

TEST_F(SensorLifecycle, FreeSensorDropsDescriptionAndCache)
{
    ASSERT_EQ(parse(data("nv1010_plain16.sdat")), MI_PARSE_SUCCESS);
    // A cache block made by hand. _freeSensor must release it and zero the count with it, as a
    // count left at 4 would let look-ups index a block that is gone.
    cam->context->regCache = static_cast<mi_reg_cache_entry_t *>(calloc(4, sizeof(mi_reg_cache_entry_t)));
    cam->context->regCacheCount = 4;
    _freeSensor(cam);
    EXPECT_EQ(cam->sensor, nullptr);
    EXPECT_EQ(cam->context->regCache, nullptr);
    EXPECT_EQ(cam->context->regCacheCount, 0u);
}

TEST_F(SensorLifecycle, ReparseReleasesFarCopies)
{
    ASSERT_EQ(parse(data("nv1010_plain16.sdat")), MI_PARSE_SUCCESS);
    sensor()->far2_sensor = static_cast<_mi_sensor_t *>(calloc(1, sizeof(_mi_sensor_t)));
    ASSERT_EQ(parse(data("nv1020_spans.sdat")), MI_PARSE_SUCCESS);
    EXPECT_EQ(sensor()->far2_sensor, nullptr) << "LeakSanitizer would report the lost copy";
}

TEST_F(SensorLifecycle, RegisterCacheBlockNamedAfterDeviceAndDescription)
{
    ASSERT_EQ(parse(data("nv1010_plain16.sdat")), MI_PARSE_SUCCESS);
    cam->context->deviceName = [](_mi_camera_t *) { return "Board 7"; };
    ASSERT_EQ(_init_global_context(cam), MI_CAMERA_SUCCESS);
    EXPECT_STREQ(cam->context->contextName, "context_Board_7");
    // The directory is dropped, and the space and the dot become underscores: Board 7 and
    // nv1010_plain16.sdat join as Board_7_nv1010_plain16_sdat.
    EXPECT_STREQ(cam->context->regCacheName, "regcache_Board_7_nv1010_plain16_sdat");
}

TEST_F(SensorLifecycle, RegisterCacheBlockWithoutDescription)
{
    cam->context->deviceName = [](_mi_camera_t *) { return "Board 7"; };
    ASSERT_EQ(_init_global_context(cam), MI_CAMERA_SUCCESS);
    // Without a description the name ends after the device, with no underscore left hanging.
    EXPECT_STREQ(cam->context->regCacheName, "regcache_Board_7");
}

TEST_F(SensorLifecycle, WindowsPathsNameTheCacheBlockToo)
{
    cam->sensor = static_cast<_mi_sensor_t *>(calloc(1, sizeof(_mi_sensor_t)));
    // Backslashes must count as separators on every platform, so only my part.sdat remains and
    // becomes my_part_sdat.
    strcpy(cam->sensor->file_name, "C:\\sensors\\my part.sdat");
    cam->context->deviceName = [](_mi_camera_t *) { return "B"; };
    ASSERT_EQ(_init_global_context(cam), MI_CAMERA_SUCCESS);
    EXPECT_STREQ(cam->context->regCacheName, "regcache_B_my_part_sdat");
}
