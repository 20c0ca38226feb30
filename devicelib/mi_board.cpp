// Board identity by product id and the search for the board file.
#include "mi_board.h"
#include "mi_home.h"
#include "mi_modes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

// The values are matched to the fields of _mi_chip_t by position, so a change in that type's field
// order has to be made here too.
#define MI_FPGA_CHIP(name)                                                                                             \
    {                                                                                                                  \
        name, 0x64, 8, 16, 0, nullptr, {0x64}, 1                                                                       \
    }

// These constants are patterns. A camera gets a heap copy, because _freeBoardData passes its chip
// array to free().
const _mi_chip_t Pallet2_FPGA = MI_FPGA_CHIP("PALLET2");
const _mi_chip_t Pallet2X_FPGA = MI_FPGA_CHIP("PALLET2X");
const _mi_chip_t Pallet3_FPGA = MI_FPGA_CHIP("PALLET3");
const _mi_chip_t QUARRY_FPGA = MI_FPGA_CHIP("QUARRY");
const _mi_chip_t QUARRYXL_FPGA = MI_FPGA_CHIP("QUARRY_XL");

namespace {

// One row per known product. A null `fpga` means that _initBoardData does no chip setup or version
// read for the board.
struct board_row_t {
    int productId;
    const char *name;
    const _mi_chip_t *fpga; // built in when the board file names no chip
    // Read only for rows that have an `fpga`, so the 0 in the other rows is never used as an
    // address.
    mi_u32 versionReg;
};

const board_row_t board_rows[] = {
    {MI_TORMUL, "Norvane Imaging Tormul", nullptr, 0},
    {MI_PALLET_1, "Norvane Imaging PALLET1", nullptr, 0},
    {MI_PALLET_1A, "Norvane Imaging PALLET1A", nullptr, 0},
    {MI_NODSKI, "Norvane Imaging Nodski", nullptr, 0},
    {MI_PALLET_2, "Norvane Imaging PALLET2", &Pallet2_FPGA, 5},
    {MI_BRELL_2, "Norvane Imaging BRELL2", nullptr, 0},
    {MI_SKELDOR, "Norvane Imaging SKELDOR", nullptr, 0},
    {MI_RUBLEX, "Norvane Imaging RUBLEX", nullptr, 0},
    {MI_QUARRY, "Norvane Imaging QUARRY", &QUARRY_FPGA, 5},
    {MI_QUARRY_XL, "Norvane Imaging QUARRY_XL", &QUARRYXL_FPGA, 5},
    {MI_PALLET_2X, "Norvane Imaging PALLET2X", &Pallet2X_FPGA, 5},
    {MI_PALLET_3, "Norvane Imaging PALLET3", &Pallet3_FPGA, 18},
    {MI_MARDEN_1, "Norvane Imaging Marden1", nullptr, 0},
    {MI_FENWORT_1, "Norvane Imaging Fenwort1", nullptr, 0},
};

// Null for an unknown id; callers then fall back to a generic name and skip the FPGA setup.
const board_row_t *board_row(int productId)
{
    for (const board_row_t &row : board_rows)
        if (row.productId == productId)
            return &row;
    return nullptr;
}

// The board's own FPGA: the first chip, built in when the file gave none.
// Its version register tells the board version.
void init_fpga(_mi_camera_t *cam, const board_row_t &row)
{
    // Chips from the board file take precedence, and the built-in one fills in only when there are
    // none. If the allocation fails, the camera stays without chips and the function ends before
    // using `chip[0]`.
    if (cam->num_chips == 0) {
        auto *chip = static_cast<_mi_chip_t *>(malloc(sizeof(_mi_chip_t)));
        if (!chip)
            return;
        *chip = *row.fpga;
        cam->chip = chip;
        cam->num_chips = 1;
    }
    const _mi_chip_t &first = cam->chip[0];
    // The sizes are set before the first register access below, so that it uses the chip's widths.
    // They stay in force after this function returns.
    _SetMode(cam, MI_REG_ADDR_SIZE, first.addr_size);
    _SetMode(cam, MI_REG_DATA_SIZE, first.data_size);
    // On this board the register written is the one the version is then read from, so the write
    // has to come first.
    if (row.productId == MI_PALLET_2)
        mi_writeRegister(cam, first.base_addr, 5, 1);
    // A board that does not answer keeps the version it had rather than 0.
    mi_u32 version = 0;
    if (mi_readRegister(cam, first.base_addr, row.versionReg, &version) == MI_CAMERA_SUCCESS)
        cam->product_version = static_cast<int32_t>(version);
}

} // namespace

const char *_boardProductName(int productId)
{
    const board_row_t *row = board_row(productId);
    return row ? row->name : "Norvane Imaging Unknown Product";
}

int _initBoardData(_mi_camera_t *cam, int productId, const char *sensorData)
{
    if (!cam)
        return MI_CAMERA_ERROR;
    // Drops the chips of an earlier call, so a camera can be set up again without leaking them.
    _freeBoardData(cam);
    // The starting value, which a board without an FPGA, or one whose version read fails, does not
    // replace here.
    cam->product_version = 1;
    // _getConfigFile builds the board file's name from this id, so it must be set before the file
    // is looked for.
    cam->product_id = productId;
    _parseBoardConfigFile(cam, sensorData);
    // Written after the parse, so the name from the table wins over anything the file may have
    // stored there.
    snprintf(cam->product_name, sizeof cam->product_name, "%s", _boardProductName(productId));
    const board_row_t *row = board_row(productId);
    // Must follow the parse: init_fpga looks at the number of chips to decide whether the built-in
    // one is needed.
    if (row && row->fpga)
        init_fpga(cam, *row);
    return MI_CAMERA_SUCCESS;
}

void _freeChipRegs(_mi_chip_t *chip)
{
    if (!chip)
        return;
    // Each register owns its bitfield array, so these go before the register array that points to
    // them. The chip itself is not freed, and clearing its fields makes a second call harmless.
    for (mi_u32 i = 0; chip->regs && i < chip->num_regs; ++i)
        free(chip->regs[i].bitfields);
    free(chip->regs);
    chip->regs = nullptr;
    chip->num_regs = 0;
}

// Registers are released before the array holding their chips. The pointer and count are reset
// together, which is also the state in which init_fpga adds its built-in chip.
void _freeBoardData(_mi_camera_t *cam)
{
    if (!cam)
        return;
    for (int i = 0; cam->chip && i < cam->num_chips; ++i)
        _freeChipRegs(&cam->chip[i]);
    free(cam->chip);
    cam->chip = nullptr;
    cam->num_chips = 0;
}

// ---- board file search ---------------------------------------------------------------

namespace {

bool has_description_extension(const char *path)
{
    // The text from the last dot must match in full, without regard to case: "a.SDAT" counts,
    // while "set.sdat/readme" does not, as its tail is ".sdat/readme".
    const char *dot = strrchr(path, '.');
    return dot && (osal_stricmp(dot, ".sdat") == 0 || osal_stricmp(dot, ".xsdat") == 0);
}

// The folder of a description path, or the path itself when it names none.
void description_folder(const char *path, char *out, size_t size)
{
    out[0] = 0;
    // "/a/b/x.sdat" gives "/a/b", "x.sdat" gives ".", and a path without a description extension
    // is taken as the folder. A result too long for `out` becomes empty instead of being cut, so
    // that no other folder is searched by mistake.
    if (!has_description_extension(path)) {
        snprintf(out, size, "%s", strlen(path) < size ? path : "");
        return;
    }
    const char *slash = strrchr(path, '/');
    if (!slash)
        snprintf(out, size, ".");
    else if (static_cast<size_t>(slash - path) < size)
        snprintf(out, size, "%.*s", static_cast<int>(slash - path), path);
}

// Cuts the text after its last "/" (the file name) away; false without one.
bool strip_file_name(char *path)
{
    char *slash = strrchr(path, '/');
    if (!slash)
        return false;
    *slash = 0;
    return true;
}

bool loader_program_folder(char *out, size_t size)
{
    // Asks the loader which module holds _getConfigFile, so when this code sits in a shared
    // library the answer is the library's folder, not the executable's.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&_getConfigFile), &info) || !info.dli_fname)
        return false;
    if (snprintf(out, size, "%s", info.dli_fname) >= static_cast<int>(size))
        return false;
    return strip_file_name(out);
}

bool proc_program_folder(char *out, size_t size)
{
    ssize_t n = readlink("/proc/self/exe", out, size - 1);
    // readlink adds no terminator and cuts long paths silently. A result that fills the whole
    // space offered may have been cut, so it is refused.
    if (n <= 0 || static_cast<size_t>(n) >= size - 1)
        return false;
    out[n] = 0;
    return strip_file_name(out);
}

// One candidate: "<folder><tail>"; taken when it fits and exists.
bool try_candidate(char *out, const char *folder, const char *tail, unsigned product)
{
    // `tail` is a printf format that takes the product id: for id 0x1A, "/MI_%X.cfg" becomes
    // "/MI_1A.cfg". Pass only fixed texts with one %X.
    char name[64];
    snprintf(name, sizeof name, tail, product);
    int n = snprintf(out, OSAL_MAX_PATH, "%s%s", folder, name);
    // Clearing `out` here means that a search in which every candidate fails ends with an empty
    // string.
    if (n < 0 || n >= OSAL_MAX_PATH || !osal_is_regular_file(out)) {
        out[0] = 0;
        return false;
    }
    return true;
}

bool try_home_variable(char *out, const char *variable, unsigned product)
{
    const char *home = getenv(variable);
    // An empty variable is skipped like an unset one; otherwise the search would look in
    // "/board_data" at the root.
    return home && *home && try_candidate(out, home, "/board_data/MI_%X.cfg", product);
}

} // namespace

// Answers 1 with the first existing candidate in `out`, else 0 with `out` empty. `out` must hold
// OSAL_MAX_PATH characters. The order is precedence: the folder of this code's module, the
// executable's folder, the description's folder, then the home variables.
int _getConfigFile(_mi_camera_t *cam, const char *sensorData, char *out)
{
    if (!out)
        return 0;
    out[0] = 0;
    if (!cam)
        return 0;
    unsigned product = static_cast<unsigned>(cam->product_id);
    char descFolder[OSAL_MAX_PATH];
    description_folder(sensorData ? sensorData : "", descFolder, sizeof descFolder);
    char program[OSAL_MAX_PATH];
    if (loader_program_folder(program, sizeof program) &&
        (try_candidate(out, program, "/MI_%X.cfg", product) ||
         try_candidate(out, program, "/board_data/MI_%X.cfg", product)))
        return 1;
    if (proc_program_folder(program, sizeof program) && try_candidate(out, program, "/MI_%X.cfg", product))
        return 1;
    // An empty folder is skipped, as its candidates would start at the root. The second candidate
    // is a "board_data" folder beside the description's own.
    if (descFolder[0] && (try_candidate(out, descFolder, "/MI_%X.cfg", product) ||
                          try_candidate(out, descFolder, "/../board_data/MI_%X.cfg", product)))
        return 1;
    // A home refused as too long is not read through its other variable either.
    if (!*mi_Home())
        return 0;
    // MI_HOME_DEV is tried first, so a board file found there hides the one under MI_HOME.
    return try_home_variable(out, "MI_HOME_DEV", product) || try_home_variable(out, "MI_HOME", product) ? 1 : 0;
}
