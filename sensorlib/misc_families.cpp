/*
 * Decides which family of handlers serves a sensor part in a given role. Each role has a table,
 * indexed by part number, that yields a family token; the token then picks a handler set from a
 * second array, which families fill by registering. The tables are fixed and built on the first
 * lookup, while registrations can change at run time and are held in atomics. Cameras on the
 * plug-in transport have a separate set of entries, found by a lookup function or a single
 * default.
 */
#include "misc_families.h"

#include "misc_parts.h"

#include <array>
#include <atomic>

namespace {

// The part list only refers to a temporary array, so a Route is good for the duration of the
// make_table call it is written in and must not be stored.
struct Route {
    misc_family family;
    std::initializer_list<int> parts;
};

using RouteTable = std::array<misc_family, MI_LAST_SENSOR_TYPE + 1>;

// Turns a list of routes into a direct lookup by part number. If a part is listed twice, the later
// route wins without notice. Part numbers are not checked against the array, so each must lie in
// 0..MI_LAST_SENSOR_TYPE.
RouteTable make_table(std::initializer_list<Route> routes)
{
    RouteTable table{};
    // Needed because a zeroed table would send unlisted parts to whichever token has the value 0.
    table.fill(MISC_NO_FAMILY);
    for (const Route &r : routes)
        for (int part : r.parts)
            table[static_cast<size_t>(part)] = r.family;
    return table;
}

// The SMIA-style parts the generic module serves wherever it is routed.
#define MISC_CALDRIN_PARTS                                                                                        \
    {27, 33, 34, 41, 42, 43, 48, 50, 51, 52, 57, 59, 60, 63, 67, 69, 70, 77, 78, 80, 82, 87, 88, 90, 93, 96, 97,  \
     100, 101, 102, 107, 109, 112, 116, 117}

// Also the starting point of play_capable_table, so a part added or moved here changes there too
// unless that function overrides it.
RouteTable reg_control_table()
{
    return make_table({
        {MISC_Ivrand, {3}},
        {MISC_Sulvar, {7}},
        {MISC_TarnexSOC, {8}},
        {MISC_Abrolt, {9}},
        {MISC_IvrandSOC, {10}},
        {MISC_Gorvat, {12}},
        {MISC_Dorvik, {13}},
        {MISC_JostelSOC, {14}},
        {MISC_Bexmor, {15}},
        {MISC_BexmorSOCJ, {16}},
        {MISC_Lomrik, {17}},
        {MISC_UlmretSOC, {20}},
        {MISC_Nuvrel, {22, 40, 73, 85}},
        {MISC_CaldrinSOC, {23, 35, 38, 39, 47, 74, 106}},
        {MISC_GromelSOC, {24}},
        {MISC_Ilbrek, {25}},
        {MISC_Caldrin, MISC_CALDRIN_PARTS},
        {MISC_DorvikST, {28}},
        {MISC_BITMAP, {36}},
        {MISC_KESTOV2, {44}},
        {MISC_JarvolSOC, {46, 56, 62}},
        {MISC_Falsen, {49, 53}},
        {MISC_HaltorSOC, {54}},
        {MISC_QuildenSOC, {55}},
        {MISC_GAVRIK, {58}},
        {MISC_KarnupSOC, {61, 72, 75, 104, 115}},
        {MISC_Orvask, {64, 65, 91, 92, 108}},
        {MISC_NesdorSOC, {66, 79}},
        {MISC_SolvekSOC, {68}},
        {MISC_ZAMHD, {71, 103, 110, 111}},
        {MISC_FendrilSOC, {76}},
        {MISC_Zennik, {81, 94}},
        {MISC_Lusten, {84}},
        {MISC_Hesnar, {89, 98}},
        {MISC_MORDAX, {95, 99}},
        {MISC_FORNIK, {105, 118}},
        {MISC_JORVEN, {113}},
    });
}

// The may-stream test follows the hook table except: the image file always
// may stream, two more CaldrinSOC parts, and Zennik serves 83 and 94.
RouteTable play_capable_table()
{
    RouteTable t = reg_control_table();
    t[36] = MISC_NO_FAMILY;
    t[37] = t[45] = MISC_CaldrinSOC;
    t[81] = MISC_NO_FAMILY;
    t[83] = t[94] = MISC_Zennik;
    return t;
}

// A part can have a route in one role and none in another: 114 is served here but has no entry in
// reg_control_table.
RouteTable cmd_control_table()
{
    return make_table({
        {MISC_HaltorSOC, {54}},
        {MISC_KarnupSOC, {61, 72, 75, 104, 115}},
        {MISC_FendrilSOC, {76}},
        {MISC_MORDAX, {95, 99, 114}},
    });
}

// The snapshot tables are derived from this one, so an edit here reaches the mode, save, restore
// and take roles as well.
RouteTable viewfinder_table()
{
    return make_table({
        {MISC_Sulvar, {7}},
        {MISC_TarnexSOC, {8}},
        {MISC_Abrolt, {9}},
        {MISC_IvrandSOC, {10}},
        {MISC_Gorvat, {12}},
        {MISC_JostelSOC, {14}},
        {MISC_Bexmor, {15}},
        {MISC_BexmorSOCJ, {16}},
        {MISC_UlmretSOC, {20}},
        {MISC_Nuvrel, {22, 40, 73, 85}},
        {MISC_CaldrinSOC, {23, 37, 38, 39, 45, 47, 74, 106}},
        {MISC_Ilbrek, {25}},
        {MISC_Caldrin, MISC_CALDRIN_PARTS},
        {MISC_KESTOV2, {44}},
        {MISC_JarvolSOC, {46, 56, 62}},
        {MISC_QuildenSOC, {55}},
        {MISC_Orvask, {64, 65, 91, 92, 98, 108}},
        {MISC_SolvekSOC, {68}},
        {MISC_ZAMHD, {71, 103, 111}},
        {MISC_Hesnar, {84, 89}},
    });
}

// CaldrinSOC leaves out 35 here, although reg_control_table routes that part to it.
RouteTable firmware_table()
{
    return make_table({
        {MISC_BexmorSOCJ, {16}},
        {MISC_CaldrinSOC, {23, 38, 39, 47, 74, 106}},
        {MISC_KESTOV2, {44}},
        {MISC_JarvolSOC, {46, 56, 62}},
        {MISC_QuildenSOC, {55}},
        {MISC_KarnupSOC, {61, 72, 75, 104, 115}},
        {MISC_NesdorSOC, {66, 79}},
        {MISC_SolvekSOC, {68}},
        {MISC_ZAMHD, {71, 103, 110, 111}},
        {MISC_FendrilSOC, {76}},
        {MISC_MORDAX, {95, 99}},
    });
}

// Families cover more parts here than in reg_control_table: Ivrand also takes 10 and 17, Gorvat
// the four Nuvrel parts, and Dorvik part 28. The token therefore names the handler set to use in
// this role, not the part's own family.
RouteTable bayer_table()
{
    return make_table({
        {MISC_Ivrand, {3, 10, 17}},
        {MISC_Sulvar, {7}},
        {MISC_TarnexSOC, {8}},
        {MISC_Abrolt, {9}},
        {MISC_Gorvat, {12, 22, 40, 73, 85}},
        {MISC_Dorvik, {13, 28}},
        {MISC_JostelSOC, {14}},
        {MISC_Bexmor, {15}},
        {MISC_BexmorSOCJ, {16}},
        {MISC_UlmretSOC, {20}},
        {MISC_CaldrinSOC, {23, 37, 38, 39, 45, 47, 74, 106}},
        {MISC_Ilbrek, {25}},
        {MISC_BITMAP, {36}},
        {MISC_KESTOV2, {44}},
        {MISC_JarvolSOC, {46, 56, 62}},
        {MISC_Falsen, {49, 53}},
        {MISC_QuildenSOC, {55}},
        {MISC_KarnupSOC, {61, 72, 75, 104, 115}},
        {MISC_NesdorSOC, {66, 79}},
        {MISC_SolvekSOC, {68}},
        {MISC_ZAMHD, {71, 103, 110, 111}},
        {MISC_FendrilSOC, {76}},
        {MISC_Lusten, {84}},
        {MISC_MORDAX, {95, 99}},
        {MISC_Caldrin, MISC_CALDRIN_PARTS},
    });
}

RouteTable skip_table()
{
    return make_table({{MISC_TarnexSOC, {8}}, {MISC_JostelSOC, {14}}, {MISC_UlmretSOC, {20}}});
}

// Shares the skip routes, so a part added to skip_table gets a zone route as well; split the two
// if only one is wanted.
RouteTable awb_zone_table()
{
    return skip_table();
}

RouteTable out_mode_table()
{
    return make_table({
        {MISC_TarnexSOC, {8}},
        {MISC_JostelSOC, {14}},
        {MISC_UlmretSOC, {20}},
        {MISC_GromelSOC, {24}},
        {MISC_HaltorSOC, {54}},
        {MISC_KarnupSOC, {61, 72, 75, 104, 115}},
        {MISC_NesdorSOC, {66, 79}},
        {MISC_FendrilSOC, {76}},
    });
}

// BexmorSOCJ stands in for parts that the other roles give to KESTOV2, JarvolSOC, QuildenSOC,
// SolvekSOC and FendrilSOC.
RouteTable buffer_size_table()
{
    return make_table({
        {MISC_BexmorSOCJ, {16, 44, 46, 55, 56, 62, 68, 76}},
        {MISC_ZAMHD, {71, 103, 110, 111}},
        {MISC_FORNIK, {105, 118}},
    });
}

RouteTable dvs_crop_table()
{
    return make_table({{MISC_ZAMHD, {71, 103, 110, 111}}});
}

// Stills follow the view-finder map, except that Lusten takes 84 from
// Hesnar, Hesnar takes 98 from Orvask and CaldrinSOC adds 35. Save and
// restore drop a few of these below.
RouteTable snapshot_mode_table()
{
    RouteTable t = viewfinder_table();
    t[35] = MISC_CaldrinSOC;
    t[84] = MISC_Lusten;
    t[98] = MISC_Hesnar;
    return t;
}

RouteTable flash_lamp_table()
{
    return make_table({
        {MISC_Sulvar, {7}},
        {MISC_Abrolt, {9}},
        {MISC_IvrandSOC, {10}},
        {MISC_Gorvat, {12}},
        {MISC_Nuvrel, {22, 40, 73, 85}},
        {MISC_Ilbrek, {25}},
        {MISC_Lusten, {84}},
        {MISC_Caldrin, MISC_CALDRIN_PARTS},
    });
}

RouteTable save_snapshot_table()
{
    RouteTable t = snapshot_mode_table();
    // These four keep their snapshot mode route but have no family handler for saving; restoring
    // inherits the gap.
    t[8] = t[14] = t[15] = t[20] = MISC_NO_FAMILY;
    return t;
}

RouteTable restore_snapshot_table()
{
    RouteTable t = save_snapshot_table();
    // Part 35 can thus be saved through its family but has no family route for the restore.
    t[35] = MISC_NO_FAMILY;
    return t;
}

// Orvask, Hesnar and Bexmor set up their stills but grab generically.
RouteTable take_snapshot_table()
{
    // Built from the mode table and not from the save table, so 8, 14 and 20 keep their routes
    // here; of the parts dropped for saving, only 15 is cleared again.
    RouteTable t = snapshot_mode_table();
    for (int part : {15, 64, 65, 89, 91, 92, 98, 108})
        t[static_cast<size_t>(part)] = MISC_NO_FAMILY;
    return t;
}

// Part 110 is left out, although firmware_table gives it to ZAMHD along with 71, 103 and 111.
RouteTable firmware_still_table()
{
    return make_table({
        {MISC_KESTOV2, {44}},
        {MISC_JarvolSOC, {46, 56, 62}},
        {MISC_QuildenSOC, {55}},
        {MISC_SolvekSOC, {68}},
        {MISC_ZAMHD, {71, 103, 111}},
    });
}

// The co-processor modules that decode embedded status, data blocks and
// thumbnail tables. The image-file pseudo sensor (36) reaches the data-block
// module only for JPEG files, which its dispatcher checks.
RouteTable status_block_table()
{
    return make_table({{MISC_ZAMHD, {71}}, {MISC_NEVRAK, {103, 110, 111}}});
}

RouteTable data_block_table()
{
    return make_table({{MISC_FendrilSOC, {36, 76}}});
}

// Part 44 joins JarvolSOC and 68 joins QuildenSOC here, while the header table below keeps them
// with KESTOV2 and SolvekSOC.
RouteTable thumbnail_table()
{
    return make_table({{MISC_JarvolSOC, {44, 46, 56, 62}}, {MISC_QuildenSOC, {55, 68}}});
}

RouteTable jpeg_header_table()
{
    return make_table({
        {MISC_BexmorSOCJ, {16}},
        {MISC_KESTOV2, {44}},
        {MISC_JarvolSOC, {46, 56, 62}},
        {MISC_QuildenSOC, {55}},
        {MISC_SolvekSOC, {68}},
        {MISC_ZAMHD, {71, 103, 110, 111}},
        {MISC_FendrilSOC, {76}},
    });
}

RouteTable jpeg_get_quant_table()
{
    return make_table({
        {MISC_BexmorSOCJ, {16}},
        {MISC_JarvolSOC, {44, 46, 56, 62}},
        {MISC_QuildenSOC, {55}},
        {MISC_SolvekSOC, {68}},
    });
}

// Narrower than the table for reading: 55 and 68 can have their quantisation tables read through a
// family but have no route for setting them.
RouteTable jpeg_set_quant_table()
{
    return make_table({
        {MISC_BexmorSOCJ, {16}},
        {MISC_JarvolSOC, {44, 46, 56, 62}},
    });
}

RouteTable jpeg_set_huffman_table()
{
    return make_table({{MISC_BexmorSOCJ, {16}}});
}

// Of the JarvolSOC parts only 46 and 56 are routed; 62 is not, and neither is ZAMHD's 110.
RouteTable half_press_table()
{
    return make_table({{MISC_JarvolSOC, {46, 56}}, {MISC_QuildenSOC, {55}}, {MISC_ZAMHD, {71, 103, 111}}});
}

RouteTable active_cam_table()
{
    return make_table({{MISC_JarvolSOC, {44, 46, 56}}, {MISC_ZAMHD, {71, 103, 111}}});
}

RouteTable shutter_release_table()
{
    return make_table({{MISC_ZAMHD, {71, 103, 111}}});
}

RouteTable snapshot_wb_table()
{
    return make_table({{MISC_IvrandSOC, {10}}});
}

#undef MISC_CALDRIN_PARTS

// The order of this list must match the values of misc_role, because misc_routeFamily indexes it
// by role; a table inserted in the wrong place shifts every role after it. The array is built
// once, on the first call, and the language makes that safe when several threads arrive together.
const std::array<RouteTable, MISC_ROLE_COUNT> &routes()
{
    static const std::array<RouteTable, MISC_ROLE_COUNT> tables = {
        reg_control_table(),    play_capable_table(),  cmd_control_table(),      viewfinder_table(),
        firmware_table(),       bayer_table(),         skip_table(),             out_mode_table(),
        buffer_size_table(),    dvs_crop_table(),      snapshot_mode_table(),    flash_lamp_table(),
        save_snapshot_table(),  restore_snapshot_table(), take_snapshot_table(), firmware_still_table(),
        status_block_table(),   data_block_table(),    thumbnail_table(),        jpeg_header_table(),
        jpeg_get_quant_table(), jpeg_set_quant_table(), jpeg_set_huffman_table(),
        half_press_table(),     active_cam_table(),    shutter_release_table(),  snapshot_wb_table(),
        awb_zone_table(),
    };
    return tables;
}

// Static storage starts these out as null before other files' initialisers run, so a family may
// register itself from one. Only the pointer is kept, so a registered handler set must outlive its
// use.
std::array<std::atomic<const misc_family_t *>, MISC_FAMILY_COUNT> gFamilies{};
std::atomic<const misc_plugin_entries_t *> gPluginEntries{nullptr};
std::atomic<misc_plugin_lookup_t> gPluginLookup{nullptr};

} // namespace

// A token out of range is ignored. Registering again replaces the earlier handlers, and passing
// null removes them.
void misc_registerFamily(misc_family token, const misc_family_t *handlers)
{
    if (token > MISC_NO_FAMILY && token < MISC_FAMILY_COUNT)
        gFamilies[token].store(handlers);
}

const misc_family_t *misc_familyHandlers(misc_family token)
{
    return token > MISC_NO_FAMILY && token < MISC_FAMILY_COUNT ? gFamilies[token].load() : nullptr;
}

// The part number is unsigned, so only its upper bound needs a test. Parts beyond the table get
// the same answer as parts without a route.
misc_family misc_routeFamily(misc_role role, mi_u32 part)
{
    if (role < 0 || role >= MISC_ROLE_COUNT || part > MI_LAST_SENSOR_TYPE)
        return MISC_NO_FAMILY;
    return routes()[role][part];
}

// Null has two causes a caller cannot tell apart here: the part has no route in this role, or its
// family has not registered.
const misc_family_t *misc_route(misc_role role, const _mi_camera_t *camera)
{
    return misc_familyHandlers(misc_routeFamily(role, misc_partId(camera)));
}

void misc_setPluginEntries(const misc_plugin_entries_t *entries)
{
    gPluginEntries.store(entries);
}

void misc_setPluginLookup(misc_plugin_lookup_t lookup)
{
    gPluginLookup.store(lookup);
}

const misc_plugin_entries_t *misc_pluginEntries(const _mi_camera_t *camera)
{
    if (!camera || camera->transport_type != MI_TRANSPORT_PLUGIN)
        return nullptr;
    // Loaded once into a local, so a concurrent misc_setPluginLookup cannot turn the pointer null
    // between the test and the call.
    misc_plugin_lookup_t lookup = gPluginLookup.load();
    // A lookup, once set, has the final say: if it answers null, the default entries are not
    // tried.
    return lookup ? lookup(camera) : gPluginEntries.load();
}
