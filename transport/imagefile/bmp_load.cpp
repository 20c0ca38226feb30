// Choosing the reader of an image file, and the side file that can tell a
// reader the frame's size, type, bit depth and Bayer phase.
#include "bmp_util.h"

#include "devicelib/mi_farsensor.h"
#include "devicelib/mi_home.h"
#include "devicelib/mi_osal.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct reader_row_t {
    const char *extension;
    int (*load)(_mi_camera_t *);
};

// Extensions with a null reader belong to other transports.
const reader_row_t kReaders[] = {
    {".avi", nullptr},        {".xsdat", nullptr},     {".sdat", nullptr},      {".bmp", _BMP_load_bmp},
    {".itx", _BMP_load_itx},  {".csv", _BMP_load_csv}, {".tab", _BMP_load_csv}, {".txt", _BMP_load_csv},
    {".ccr", _BMP_load_ccr},  {".dxr", _BMP_load_dxr}, {".jpg", _BMP_load_jpg}, {".jpeg", _BMP_load_jpg},
    {".png", _BMP_load_png},  {".bin", _BMP_load_raw}, {".raw", _BMP_load_raw}, {".tif", _BMP_load_tif},
    {".tiff", _BMP_load_tif}, {".dng", _BMP_load_dng},
};

// A file of only digits, hexadecimal letters, separators and line ends
// (looked at up to its first 1000 characters) holds text values.
bool looks_like_text_values(const char *path)
{
    FILE *f = bmp_fopen(path, "rb");
    if (!f)
        return false;
    char head[1000];
    size_t n = fread(head, 1, sizeof head, f);
    fclose(f);
    static const char allowed[] = "\t\r\n 0123456789ABCDEFXabcdefx,";
    for (size_t i = 0; i < n; ++i)
        if (head[i] == 0 || !strchr(allowed, head[i]))
            return false;
    return true;
}

// The extension of the file's own name (its last dot on), null when that
// name has none: a dot in a folder's name is no extension.
const char *extension_of(const char *path)
{
    const char *dot = strrchr(path, '.');
    return dot && !strpbrk(dot, "/\\") ? dot : nullptr;
}

const reader_row_t *reader_of(const char *name)
{
    const char *dot = extension_of(name);
    for (const reader_row_t &row : kReaders)
        if (dot && osal_stricmp(dot, row.extension) == 0)
            return &row;
    return nullptr;
}

// The side file's black level is a sample of the frame the reader made, so
// it is counted at the depth that frame plays at, whatever depth the side
// file names (a still's side file names its own; one written by hand may
// name another or none). A file that states its own black level keeps it.
int name_side_file_black(_mi_camera_t *cam)
{
    bmp_image_t *img = bmp_image(cam);
    if (!img->infoHasBlack || img->pedestalNamed)
        return 0;
    const mi_u32 played = cam->sensor->pixel_bits;
    const mi_u32 bits = played >= 1 && played < 32 ? played : 32;
    const mi_u32 white = bits >= 32 ? UINT32_MAX : static_cast<mi_u32>((uint64_t{1} << bits) - 1);
    if (img->infoBlack > white) {
        char reason[200];
        snprintf(reason, sizeof reason,
                 "its side file gives the black level %u, above %u, the largest sample of its %u-bit frame",
                 img->infoBlack, white, bits);
        return bmp_refuse("_BMP_load_file", __LINE__, reason);
    }
    bmp_name_pedestal(cam, bits, img->infoBlack);
    return 0;
}

} // namespace

bool bmp_belongs_elsewhere(const char *path)
{
    const reader_row_t *row = reader_of(path);
    return row && !row->load;
}

int _BMP_load_file(_mi_camera_t *cam)
{
    // A reader fills the blocks it needs; none may meet a block of an
    // earlier load.
    bmp_free_blocks(bmp_image(cam));
    const char *name = cam->sensor->file_name;
    if (!extension_of(name))
        return bmp_fail("_BMP_load_file", 2937);
    bmp_image(cam)->pedestalNamed = false;
    int rc;
    if (const reader_row_t *row = reader_of(name))
        rc = row->load ? row->load(cam) : 1;
    else
        rc = looks_like_text_values(name) ? _BMP_load_csv(cam) : _BMP_load_raw(cam);
    return rc != 0 ? rc : name_side_file_black(cam);
}

char *_fgets_trim(char *buffer, int size, FILE *file)
{
    if (!buffer || size <= 0 || !fgets(buffer, size, file))
        return nullptr;
    return _StringTrim(buffer);
}

// ---- side file ---------------------------------------------------------------

namespace {

// The side file's name: the image's name with "_info.txt" in place of its
// extension. False when the name has no extension or no room for the ending.
bool info_path(const char *fileName, char *out, size_t size)
{
    if (strlen(fileName) > 247)
        return false;
    osal_strcpy_s(out, size, fileName);
    const char *extension = extension_of(out);
    if (!extension)
        return false;
    char *dot = out + (extension - out);
    size_t room = size - static_cast<size_t>(dot - out);
    return snprintf(dot, room, "_info.txt") < static_cast<int>(room);
}

bool read_word(FILE *f, char *word)
{
    return fscanf(f, " %299s", word) == 1;
}

// Skips the separator word ("=" or ":") and reads a C integer; negative or
// missing values count as 0.
mi_u32 read_value(FILE *f)
{
    char word[300];
    long long v = 0;
    if (!read_word(f, word) || fscanf(f, " %lli", &v) != 1 || v < 0)
        return 0;
    return v > UINT32_MAX ? UINT32_MAX : static_cast<mi_u32>(v);
}

mi_u32 type_named(const char *name)
{
    char display[64];
    for (int type = 1; mi_GetImageTypeStr(type, display) == 0; ++type)
        if (osal_stricmp(display, name) == 0)
            return static_cast<mi_u32>(type);
    return 0;
}

// The image type whose display name the format names; 0 when none does. A
// name of two words ("Bayer 10", "YCbCr 10") is taken whole, so that a type
// whose first word names another ("YCbCr") is not read as that one; the
// word after a name of one word is left for the reading that goes on.
mi_u32 read_format(FILE *f)
{
    char word[300], second[300];
    if (!read_word(f, word) || !read_word(f, word))
        return 0;
    long after = ftell(f);
    if (read_word(f, second))
        if (mi_u32 type = type_named((std::string(word) + " " + second).c_str()))
            return type;
    if (after < 0 || fseek(f, after, SEEK_SET) != 0)
        return 0;
    return type_named(word);
}

void load_far_sensor(_mi_camera_t *cam, const char *word)
{
    const char *base = word;
    for (const char *p = word; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    const char *folder = mi_SensorData();
    std::string path = std::string(folder) + "/" + base;
    if (!*folder || path.size() >= OSAL_MAX_PATH)
        return;
    // The side file only names the far sensor; a file that does not read
    // leaves the camera as it was.
    mi_ParseFarSensorFile(cam, "SENSOR", MI_FAR1_REG_ADDR, 0, path.c_str(), cam->sensor);
}

// A word naming a description file ("*.sdat", "*.xsdat"), in any case.
bool names_description(const char *word)
{
    for (; *word; ++word)
        if (osal_strnicmp(word, "sdat", 4) == 0)
            return true;
    return false;
}

// 0 the word was taken; 1 the reading ends here (with a result of 1).
int take_word(_mi_camera_t *cam, bmp_image_t *img, FILE *f, const char *word)
{
    if (osal_stricmp(word, "Width") == 0)
        img->infoWidth = read_value(f);
    else if (osal_stricmp(word, "Height") == 0)
        img->infoHeight = read_value(f);
    else if (osal_stricmp(word, "output") == 0)
        img->infoBits = read_value(f);
    else if (osal_stricmp(word, "Black") == 0) {
        char next[300];
        if (read_word(f, next) && osal_stricmp(next, "level") == 0) {
            img->infoBlack = read_value(f);
            img->infoHasBlack = true;
        }
    }
    else if (osal_stricmp(word, "signed") == 0)
        img->infoSigned = true;
    else if (osal_stricmp(word, "Format") == 0) {
        img->infoType = read_format(f);
        if (img->infoType == 0)
            return 1;
    } else if (bmp_phase_of(word) >= 0)
        bmp_name_register(cam, 2, "PIXEL_ORDER", static_cast<mi_u32>(bmp_phase_of(word)));
    else if (names_description(word) && !cam->sensor->far1_sensor)
        load_far_sensor(cam, word);
    return 0;
}

// Snapshots store deep Bayer data in 16-bit words; the kind says how many
// of those bits are real.
mi_u32 real_bits(mi_u32 type, mi_u32 bits)
{
    if (bits != 16)
        return bits;
    if (type == MI_BAYER_10 || type == MI_BAYER_10_ZOOM || type == MI_BAYER_10_IHDR)
        return 10;
    if (type == MI_BAYER_14 || type == MI_BAYER_14_HDR)
        return 14;
    if (type == MI_BAYER_12 || type == MI_BAYER_12_HDR)
        return 12;
    return bits;
}

} // namespace

mi_u32 bmp_side_file_bytes(mi_u32 type, mi_u32 bits)
{
    if ((mi_IsBayerImageType(static_cast<int>(type)) && bits > 16) || type == MI_YCBCR_10)
        return 4;
    return (bits + 7) / 8;
}

bool bmp_side_file_bits_known(mi_u32 type, mi_u32 bits)
{
    return (bits >= 1 && bits <= 32) || (type == MI_RGB48 && bits == 48);
}

void bmp_set_side_file_type(_mi_camera_t *cam, mi_u32 type, mi_u32 bits)
{
    if (type == MI_RGB48)
        bmp_set_type(cam, MI_RGB48, 6, 48, 16, 3);
    else
        bmp_set_type(cam, type, bmp_side_file_bytes(type, bits), bits, bits, 1);
}

int _parseInfoTxt(_mi_camera_t *cam, bmp_image_t *img)
{
    // Read afresh each time: a side file removed since the last load must
    // not leave its values behind.
    img->infoWidth = img->infoHeight = img->infoType = img->infoBits = img->infoBlack = 0;
    img->infoHasBlack = img->infoSigned = false;
    if (!info_path(cam->sensor->file_name, img->infoPath, sizeof img->infoPath))
        return 1;
    FILE *f = bmp_fopen(img->infoPath, "r");
    if (!f)
        return 1;
    char word[300];
    int rc = 0;
    while (rc == 0 && read_word(f, word) && osal_stricmp(word, "FuseID:") != 0)
        rc = take_word(cam, img, f, word);
    fclose(f);
    if (rc != 0)
        return rc;
    img->infoBits = real_bits(img->infoType, img->infoBits);
    // A signed mosaic's still names its depth as the plain mosaic of that
    // depth does ("Bayer 12"), and says beside it that its words are signed.
    if (img->infoSigned && mi_IsBayerImageType(static_cast<int>(img->infoType)))
        img->infoType = img->infoBits > 16 ? MI_BAYER_S24 : MI_BAYER_S12;
    return 0;
}
