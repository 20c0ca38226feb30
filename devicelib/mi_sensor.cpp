/*
 * Looks up part names, keywords and register names by linear search, and frees what a parsed
 * sensor owns. Teardown goes from _freeSensor through mi_DestructSensor to _freeSensorRegs, which
 * releases long descriptions, bitfields, registers and address spaces in that order. Freed
 * pointers in the surviving records are set to null and their counts to 0, so a second teardown
 * finds nothing to free. The look-ups ignore case and answer the first match.
 */
#include "mi_sensor.h"
#include "mi_regcache.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>

// Every part id from 1 to 119 has a name so that any sensor module can be
// reached from a description; a few parts are also known by a colour-variant
// name. The names are our own.
const mi_field_t sensor_names[] = {
    {1, "NV1010"},   {2, "NV1020"},    {3, "NV1030"},   {3, "NV1030C"},   {4, "NV1040"},   {5, "NV1050"},
    {6, "NV1060"},   {6, "NV1060C"},   {7, "NV1070"},   {8, "NV1080"},    {9, "NV1090"},   {9, "NV1090C"},
    {10, "NV1100"},  {11, "NV1110"},   {12, "NV1120"},  {12, "NV1120C"},  {13, "NV1130"},  {14, "NV1140"},
    {15, "NV1150"},  {15, "NV1150C"},  {16, "NV1160"},  {17, "NV1170"},   {18, "NV1180"},  {18, "NV1180C"},
    {19, "NV1190"},  {20, "NV1200"},   {21, "NV1210"},  {21, "NV1210C"},  {22, "NV1220"},  {23, "NV1230"},
    {24, "NV1240"},  {24, "NV1240C"},  {25, "NV1250"},  {26, "NV1260"},   {27, "NV1270"},  {27, "NV1270C"},
    {28, "NV1280"},  {29, "NV1290"},   {30, "NV1300"},  {30, "NV1300C"},  {31, "NV1310"},  {32, "NV1320"},
    {33, "NV1330"},  {33, "NV1330C"},  {34, "NV1340"},  {35, "NV1350"},   {36, "NV1360"},  {36, "NV1360C"},
    {37, "NV1370"},  {38, "NV1380"},   {39, "NV1390"},  {39, "NV1390C"},  {40, "NV1400"},  {41, "NV1410"},
    {42, "NV1420"},  {42, "NV1420C"},  {43, "NV1430"},  {44, "NV1440"},   {45, "NV1450"},  {45, "NV1450C"},
    {46, "NV1460"},  {47, "NV1470"},   {48, "NV1480"},  {48, "NV1480C"},  {49, "NV1490"},  {50, "NV1500"},
    {51, "NV1510"},  {51, "NV1510C"},  {52, "NV1520"},  {53, "NV1530"},   {54, "NV1540"},  {54, "NV1540C"},
    {55, "NV1550"},  {56, "NV1560"},   {57, "NV1570"},  {57, "NV1570C"},  {58, "NV1580"},  {59, "NV1590"},
    {60, "NV1600"},  {60, "NV1600C"},  {61, "NV1610"},  {62, "NV1620"},   {63, "NV1630"},  {63, "NV1630C"},
    {64, "NV1640"},  {65, "NV1650"},   {66, "NV1660"},  {66, "NV1660C"},  {67, "NV1670"},  {68, "NV1680"},
    {69, "NV1690"},  {69, "NV1690C"},  {70, "NV1700"},  {71, "NV1710"},   {72, "NV1720"},  {72, "NV1720C"},
    {73, "NV1730"},  {74, "NV1740"},   {75, "NV1750"},  {75, "NV1750C"},  {76, "NV1760"},  {77, "NV1770"},
    {78, "NV1780"},  {78, "NV1780C"},  {79, "NV1790"},  {80, "NV1800"},   {81, "NV1810"},  {81, "NV1810C"},
    {82, "NV1820"},  {83, "NV1830"},   {84, "NV1840"},  {84, "NV1840C"},  {85, "NV1850"},  {86, "NV1860"},
    {87, "NV1870"},  {87, "NV1870C"},  {88, "NV1880"},  {89, "NV1890"},   {90, "NV1900"},  {90, "NV1900C"},
    {91, "NV1910"},  {92, "NV1920"},   {93, "NV1930"},  {93, "NV1930C"},  {94, "NV1940"},  {95, "NV1950"},
    {96, "NV1960"},  {96, "NV1960C"},  {97, "NV1970"},  {98, "NV1980"},   {99, "NV1990"},  {99, "NV1990C"},
    {100, "NV2000"}, {101, "NV2010"},  {102, "NV2020"}, {102, "NV2020C"}, {103, "NV2030"}, {104, "NV2040"},
    {105, "NV2050"}, {105, "NV2050C"}, {106, "NV2060"}, {107, "NV2070"},  {108, "NV2080"}, {108, "NV2080C"},
    {109, "NV2090"}, {110, "NV2100"},  {111, "NV2110"}, {111, "NV2110C"}, {112, "NV2120"}, {113, "NV2130"},
    {114, "NV2140"}, {114, "NV2140C"}, {115, "NV2150"}, {116, "NV2160"},  {117, "NV2170"}, {117, "NV2170C"},
    {118, "NV2180"}, {119, "NV2190"},  {0, ""},
};
const int sensor_names_count = static_cast<int>(sizeof sensor_names / sizeof sensor_names[0]);

// Both names of a part lead to the same id: "NV1030" and "NV1030C" each answer 3. A null or
// unlisted name answers MI_UNKNOWN_SENSOR.
int _sensorTypeFromName(const char *name)
{
    if (!name)
        return MI_UNKNOWN_SENSOR;
    for (int i = 0; i < sensor_names_count; ++i)
        if (osal_stricmp(sensor_names[i].name, name) == 0)
            return sensor_names[i].id;
    return MI_UNKNOWN_SENSOR;
}

// A miss answers -1 and not 0, so that 0 stays usable as an id in a table.
int get_field(const char *text, const mi_field_t *table, int count)
{
    if (!text || !table)
        return -1;
    for (int i = 0; i < count; ++i)
        if (osal_stricmp(table[i].name, text) == 0)
            return table[i].id;
    return -1;
}

// Answers an index into regs, not an id. When two registers share a name, the later one can't be
// reached through this call.
int _regId(const _mi_reg_data_t *regs, int count, const char *name)
{
    if (!regs || !name)
        return -1;
    for (int i = 0; i < count; ++i)
        if (osal_stricmp(regs[i].unique_desc, name) == 0)
            return i;
    return -1;
}

// The sensor must not be null here; _freeSensorRegs checks it before the call. An entry without a
// bitfield name needs no special case because free accepts null.
void _freeLongDescs(_mi_sensor_t *sensor)
{
    for (mi_u32 i = 0; sensor->long_descs && i < sensor->num_long_descs; ++i) {
        free(sensor->long_descs[i].reg_name);
        free(sensor->long_descs[i].bitfield_name);
        free(sensor->long_descs[i].text);
    }
    free(sensor->long_descs);
    sensor->long_descs = nullptr;
    sensor->num_long_descs = 0;
}

namespace {

// The array hangs on the list record, so it goes first; once the record is freed its pointer could
// no longer be read.
void free_addr_spaces(_mi_sensor_t *sensor)
{
    if (sensor->addr_spaces)
        free(sensor->addr_spaces->spaces);
    free(sensor->addr_spaces);
    sensor->addr_spaces = nullptr;
}

} // namespace

// Frees the tables but not the sensor record or its far copies, which mi_DestructSensor handles.
void _freeSensorRegs(_mi_sensor_t *sensor)
{
    if (!sensor)
        return;
    _freeLongDescs(sensor);
    // Each register owns its bitfield array, and the pointer to it lies inside the register table.
    // The table can therefore be freed only after this loop.
    for (mi_u32 i = 0; sensor->regs && i < sensor->num_regs; ++i)
        free(sensor->regs[i].bitfields);
    free(sensor->regs);
    sensor->regs = nullptr;
    sensor->num_regs = 0;
    free_addr_spaces(sensor);
}

// Frees the contents only; the record itself belongs to the caller, as the free calls after both
// uses show.
void mi_DestructSensor(_mi_sensor_t *sensor)
{
    if (!sensor)
        return;
    _freeSensorRegs(sensor);
    // A far copy owns no registers, but freeing through the same path keeps
    // that true even if one ever does.
    for (_mi_sensor_t **far : {&sensor->far1_sensor, &sensor->far2_sensor}) {
        // The recursion ends at a null far pointer, so a far sensor must never lead back to the
        // sensor that holds it.
        mi_DestructSensor(*far);
        free(*far);
        *far = nullptr;
    }
}

// A camera without a sensor still gets its register cache freed, since the steps before it accept
// null.
void _freeSensor(_mi_camera_t *cam)
{
    if (!cam)
        return;
    mi_DestructSensor(cam->sensor);
    free(cam->sensor);
    cam->sensor = nullptr;
    // Runs when cam->sensor is already null, so the cache teardown must manage without the sensor.
    _free_reg_cache(cam);
}
