// Far sensors merged into the main description, and the refresh of a
// description under an open camera.
#include "mi_farsensor.h"
#include "mi_identify.h"
#include "mi_parse_sdat.h"
#include "mi_regcache.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

// Relative names are joined to the description's folder instead of changing
// the process's working folder, which every other thread shares.
bool _descriptionPath(const char *descFile, const char *file, char *out, size_t size)
{
    if (!file || !*file || !out || size == 0)
        return false;
    std::string joined;
    if (file[0] == '/' || file[0] == '\\') {
        joined = file;
    } else {
        std::string folder = descFile ? descFile : "";
        size_t cut = folder.find_last_of("/\\");
        folder = cut == std::string::npos ? "" : folder.substr(0, cut + 1);
        // A folder that is itself relative is put under the working folder: with descFile
        // sensors/main.sdat, file far.sdat and working folder /work, the result is
        // /work/sensors/far.sdat. A null descFile gives an empty folder and so the working folder
        // itself.
        if (folder.empty() || (folder[0] != '/' && folder[0] != '\\')) {
            char cwd[OSAL_MAX_PATH * 4];
            if (!osal_getcwd(cwd, sizeof cwd))
                return false;
            folder = std::string(cwd) + "/" + folder;
        }
        joined = folder + file;
    }
    // The terminating zero needs a place too, so a path of exactly size characters is refused
    // instead of cut.
    if (joined.size() >= size)
        return false;
    memcpy(out, joined.c_str(), joined.size() + 1);
    to_unix_path(out);
    return true;
}

namespace {

// A zero-filled camera with its own context and description, for reading a
// file without touching the real camera.
_mi_camera_t *make_scratch()
{
    auto *cam = static_cast<_mi_camera_t *>(calloc(1, sizeof(_mi_camera_t)));
    if (!cam)
        return nullptr;
    cam->sensor = static_cast<_mi_sensor_t *>(calloc(1, sizeof(_mi_sensor_t)));
    // free accepts null, so one cleanup serves a failed sensor allocation as well as a failed
    // context.
    if (!cam->sensor || _init_common_context(cam) != MI_CAMERA_SUCCESS) {
        free(cam->sensor);
        free(cam);
        return nullptr;
    }
    return cam;
}

void free_scratch(_mi_camera_t *cam)
{
    _freeSensor(cam);
    _free_common_context(cam);
    free(cam);
}

// Parses the file (relative to the main description) into a scratch camera:
// the parse result; *scratch is set whenever the camera was made.
int parse_scratch(const _mi_sensor_t *main, const char *file, _mi_camera_t **scratch)
{
    char path[1024];
    *scratch = nullptr;
    // The path has to fit the file_name field of a sensor record as well as the local buffer, so
    // the smaller of the two sets the limit.
    if (!_descriptionPath(main->file_name, file, path, sizeof path) || strlen(path) >= sizeof main->file_name)
        return MI_ERRORLOG(MI_PARSE_FILE_ERROR, "description path too long");
    *scratch = make_scratch();
    if (!*scratch)
        return MI_ERRORLOG(MI_CAMERA_ERROR, "out of memory");
    // A failed parse still leaves the scratch camera with the caller, who must free it.
    return mi_ParseSensorFile(*scratch, path, (*scratch)->sensor);
}

void far_space(const char *prefix, int connection, mi_u32 farAddr, const _mi_sensor_t *far,
               const _mi_addr_space_t *from, _mi_addr_space_t *to)
{
    if (from) {
        *to = *from;
        snprintf(to->name, sizeof to->name, "%.127s.%.127s", prefix, from->name);
        snprintf(to->description, sizeof to->description, "%.127s %.127s", prefix, from->description);
    } else {
        memset(to, 0, sizeof *to);
        snprintf(to->name, sizeof to->name, "%.127s.CORE", prefix);
        snprintf(to->description, sizeof to->description, "%.127s Registers", prefix);
    }
    // Shifts a near space type by the connection; a type above MI_SFR_ADDR stays as it is. The
    // neutral space starts at type 0 and so takes the connection's value itself.
    if (to->type <= MI_SFR_ADDR)
        to->type += static_cast<mi_u32>(connection);
    // _farTarget later takes the ship address and sizes from the space, so each appended space
    // carries them.
    to->far_ship_addr = farAddr;
    to->far_addr_size = far->reg_addr_size;
    to->far_data_size = far->reg_data_size;
}

// Appends the far spaces (one neutral space when it has none); the main
// registers move with the array. Answers the first appended space.
_mi_addr_space_t *merge_spaces(_mi_sensor_t *main, const _mi_sensor_t *far, const char *prefix, int connection,
                               mi_u32 farAddr)
{
    _mi_addr_space_list_t *list = main->addr_spaces;
    const _mi_addr_space_list_t *farList = far->addr_spaces;
    bool none = !farList || !farList->num_spaces;
    mi_u32 add = none ? 1 : farList->num_spaces;
    auto *spaces = static_cast<_mi_addr_space_t *>(malloc((list->num_spaces + add) * sizeof(_mi_addr_space_t)));
    if (!spaces)
        return nullptr;
    if (list->num_spaces)
        memcpy(spaces, list->spaces, list->num_spaces * sizeof(_mi_addr_space_t));
    // Registers point into the old array, so each pointer is rebuilt from its index: a register of
    // the third space gets spaces + 2. The old array must stay allocated until this is done.
    for (mi_u32 i = 0; i < main->num_regs; ++i)
        if (main->regs[i].addr_space_rec)
            main->regs[i].addr_space_rec = spaces + (main->regs[i].addr_space_rec - list->spaces);
    _mi_addr_space_t *first = spaces + list->num_spaces;
    for (mi_u32 i = 0; i < add; ++i)
        far_space(prefix, connection, farAddr, far, none ? nullptr : &farList->spaces[i], &first[i]);
    free(list->spaces);
    list->spaces = spaces;
    list->num_spaces += add;
    // The list holds one select register per connection, so merging another far sensor with a
    // space list on the same connection replaces it.
    if (farList)
        *(connection == MI_FAR1_REG_ADDR ? &list->far1_select_reg : &list->far2_select_reg) = farList->read_select_reg;
    return first;
}

// Appends the far registers; their bitfield arrays move with them.
bool merge_registers(_mi_sensor_t *main, _mi_sensor_t *far, const char *prefix, _mi_addr_space_t *first)
{
    // realloc may return null for a size of 0, which is no failure here. When it does fail,
    // main->regs still points to the old, intact array.
    void *grown = realloc(main->regs, (main->num_regs + far->num_regs) * sizeof(_mi_reg_data_t));
    if (!grown && main->num_regs + far->num_regs)
        return false;
    main->regs = static_cast<_mi_reg_data_t *>(grown);
    const _mi_addr_space_t *farSpaces = far->addr_spaces ? far->addr_spaces->spaces : nullptr;
    for (mi_u32 i = 0; i < far->num_regs; ++i) {
        _mi_reg_data_t *reg = &main->regs[main->num_regs + i];
        *reg = far->regs[i];
        // The struct copy above shares the bitfield array. Clearing the far side leaves one owner,
        // so freeing the scratch description does not release an array the main one uses.
        far->regs[i].bitfields = nullptr;
        far->regs[i].num_bitfields = 0;
        // A far register keeps its space by index within the appended ones; one without a space
        // goes into the first of them.
        reg->addr_space_rec = far->regs[i].addr_space_rec ? first + (far->regs[i].addr_space_rec - farSpaces) : first;
        snprintf(reg->unique_desc, sizeof reg->unique_desc, "%.127s.%.127s", prefix, far->regs[i].unique_desc);
    }
    main->num_regs += far->num_regs;
    return true;
}

int merge(_mi_camera_t *cam, _mi_sensor_t *main, _mi_sensor_t *far, const char *prefix, int connection,
          mi_u32 farAddr)
{
    if (!main->addr_spaces)
        return MI_ERRORLOG(MI_CAMERA_ERROR, "far sensor needs a description with address spaces");
    _mi_addr_space_t *first = merge_spaces(main, far, prefix, connection, farAddr);
    if (!first || !merge_registers(main, far, prefix, first))
        return MI_ERRORLOG(MI_CAMERA_ERROR, "out of memory");
    // An existing cache was built for the old register set, so it is dropped and built again; a
    // camera without one stays without.
    if (cam->context && cam->context->regCache) {
        _free_reg_cache(cam);
        _init_reg_cache(cam);
    }
    return MI_PARSE_SUCCESS;
}

// The far sensor's record without anything it owns.
int keep_copy(_mi_sensor_t *main, const _mi_sensor_t *far, int connection, mi_u32 farAddr)
{
    // A record from an earlier merge is reused and overwritten. The pointers to owned arrays are
    // nulled after the struct copy, because the scratch camera still frees what it owns.
    _mi_sensor_t **slot = connection == MI_FAR1_REG_ADDR ? &main->far1_sensor : &main->far2_sensor;
    if (!*slot)
        *slot = static_cast<_mi_sensor_t *>(calloc(1, sizeof(_mi_sensor_t)));
    if (!*slot)
        return MI_ERRORLOG(MI_CAMERA_ERROR, "out of memory");
    **slot = *far;
    (*slot)->regs = nullptr;
    (*slot)->num_regs = 0;
    (*slot)->addr_spaces = nullptr;
    (*slot)->long_descs = nullptr;
    (*slot)->num_long_descs = 0;
    (*slot)->far1_sensor = nullptr;
    (*slot)->far2_sensor = nullptr;
    (*slot)->ship_addr = farAddr;
    return MI_PARSE_SUCCESS;
}

// A far file is parsed from depth 0 and one that it names from depth 1; a third level finds the
// counter at 2 and is refused, which also ends a file that names itself.
const int kMaxFarDepth = 2;
thread_local int g_farDepth = 0;

bool merges(const _mi_sensor_t *main)
{
    // For these two types only the far sensor's record is kept; no spaces or registers are added
    // to the main description.
    return main->sensor_type != 36 && main->sensor_type != 110;
}

} // namespace

int mi_ParseFarSensorFile(_mi_camera_t *cam, const char *prefix, int connection, mi_u32 farAddr, const char *file,
                          _mi_sensor_t *sensor)
{
    if (connection != MI_FAR1_REG_ADDR && connection != MI_FAR2_REG_ADDR)
        return MI_PARSE_FILE_ERROR;
    _mi_sensor_t *main = sensor ? sensor : (cam ? cam->sensor : nullptr);
    if (!cam || !main || !prefix || !file)
        return MI_CAMERA_ERROR;
    mi_Msglog(MI_LOG_DEBUG, "Enter", __FILE__, __func__, __LINE__);
    if (merges(main) && !main->addr_spaces)
        return MI_ERRORLOG(MI_CAMERA_ERROR, "far sensor needs a description with address spaces");
    // A far description may name far sensors of its own, even itself.
    if (g_farDepth >= kMaxFarDepth)
        return MI_ERRORLOG(MI_PARSE_FILE_ERROR, "far sensors nested too deeply");
    _mi_camera_t *scratch = nullptr;
    // The counter is raised only around the parse, because that is where a nested call for another
    // far file can come from.
    ++g_farDepth;
    int rc = parse_scratch(main, file, &scratch);
    --g_farDepth;
    if (rc == MI_PARSE_SUCCESS && merges(main)) {
        int merged = merge(cam, main, scratch->sensor, prefix, connection, farAddr);
        rc = merged == MI_PARSE_SUCCESS ? rc : merged;
    }
    if (rc == MI_PARSE_SUCCESS)
        rc = keep_copy(main, scratch->sensor, connection, farAddr) == MI_PARSE_SUCCESS ? rc : MI_CAMERA_ERROR;
    if (scratch)
        free_scratch(scratch);
    return rc;
}

// ---- refresh ---------------------------------------------------------------------------

namespace {

// The prefix of the first register that lies in a far space of the type.
void far_prefix(const _mi_sensor_t *sensor, mi_u32 type, char *out, size_t size)
{
    out[0] = 0;
    for (mi_u32 i = 0; i < sensor->num_regs; ++i) {
        const _mi_reg_data_t *reg = &sensor->regs[i];
        if (!reg->addr_space_rec || reg->addr_space_rec->type != type)
            continue;
        // Takes the text before the first dot, so FAR.CORE.R1 gives FAR. Without a register in
        // such a space the result stays the empty string.
        copy_cut(out, size, reg->unique_desc, strcspn(reg->unique_desc, "."));
        return;
    }
}

// Old arrays go to the scratch description and are freed with it.
void exchange(_mi_sensor_t *now, _mi_sensor_t *next)
{
    // With two lists, only the arrays and their counts change hands, so the list object keeps its
    // address and its select registers.
    _mi_addr_space_list_t *a = now->addr_spaces, *b = next->addr_spaces;
    if (a && b) {
        std::swap(a->num_spaces, b->num_spaces);
        std::swap(a->spaces, b->spaces);
    } else {
        std::swap(now->addr_spaces, next->addr_spaces);
    }
    // Registers and spaces must change sides together, since registers point into the space array
    // of their own description.
    std::swap(now->num_regs, next->num_regs);
    std::swap(now->regs, next->regs);
    memcpy(now->sensor_name, next->sensor_name, sizeof now->sensor_name);
    now->sensor_type = next->sensor_type;
    now->full_width = next->full_width;
    now->full_height = next->full_height;
    now->reg_addr_size = next->reg_addr_size;
    now->reg_data_size = next->reg_data_size;
    memcpy(now->file_name, next->file_name, sizeof now->file_name);
    now->version = next->version;
    memcpy(now->part_number, next->part_number, sizeof now->part_number);
    memcpy(now->version_name, next->version_name, sizeof now->version_name);
}

void take_identity(_mi_common_context_t *ctx, const _mi_common_context_t *from)
{
    ctx->numBaseAddrs = from->numBaseAddrs;
    memcpy(ctx->baseAddrs, from->baseAddrs, sizeof ctx->baseAddrs);
    ctx->numPartRules = from->numPartRules;
    memcpy(ctx->partRules, from->partRules, sizeof ctx->partRules);
}

void reattach(_mi_camera_t *cam, const char *prefix, int connection)
{
    _mi_sensor_t *copy = connection == MI_FAR1_REG_ADDR ? cam->sensor->far1_sensor : cam->sensor->far2_sensor;
    if (!copy)
        return;
    // The call overwrites the record this name lies in, so it is given a copy.
    char file[sizeof copy->file_name];
    memcpy(file, copy->file_name, sizeof file);
    mi_ParseFarSensorFile(cam, prefix, connection, copy->ship_addr, file, nullptr);
}

} // namespace

int mi_RefreshSensorFile(_mi_camera_t *cam, const char *path)
{
    if (!cam || !cam->context || !cam->sensor || !path)
        return MI_CAMERA_ERROR;
    _mi_sensor_t *sensor = cam->sensor;
    char far1[256], far2[256];
    // The prefixes are recovered from register names, so they must be read before exchange
    // replaces the registers.
    far_prefix(sensor, MI_FAR1_REG_ADDR, far1, sizeof far1);
    far_prefix(sensor, MI_FAR2_REG_ADDR, far2, sizeof far2);
    _mi_camera_t *scratch = nullptr;
    int rc = parse_scratch(sensor, path, &scratch);
    // The parse went into the scratch camera, so a file that fails leaves the open description as
    // it was.
    if (rc != MI_PARSE_SUCCESS) {
        if (scratch)
            free_scratch(scratch);
        return rc;
    }
    exchange(sensor, scratch->sensor);
    take_identity(cam->context, scratch->context);
    free_scratch(scratch);
    // The cache has to fit the exchanged registers before the part number is detected through the
    // camera.
    if (cam->context->regCache)
        _init_reg_cache(cam);
    mi_DetectPartNumber(cam);
    // The merged far registers went out with the old arrays, so they are merged again from the
    // files named in the far records, which exchange left in place.
    reattach(cam, far1, MI_FAR1_REG_ADDR);
    reattach(cam, far2, MI_FAR2_REG_ADDR);
    return MI_PARSE_SUCCESS;
}
