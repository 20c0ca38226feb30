/*
 * Turns a sensor description file into a sensor record plus identification rules in the camera's
 * context. mi_ParseSensorFile opens the file, clears both targets and lets the first bytes decide
 * between the text and the XML parser. The text parser loops over sections, and each handler reads
 * its own lines through one shared sdat_parse_t, so position, record and context carry over from
 * section to section. The first section that answers a failure ends the parse. The chip descriptor
 * is handled here too: it fixes the frame format and rejects a description that cannot belong to
 * the device being probed.
 */
#include "mi_parse_sdat.h"
#include "mi_parse_xml.h"
#include "mi_access.h"
#include "mi_reason.h"
#include "mi_imagetypes.h"
#include "mi_modes.h"
#include "mi_probe.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const mi_field_t section_fields[] = {
    {1, "CHIP_DESCRIPTOR"}, {2, "OPTIONAL"}, {3, "ADDR_SPACE"}, {4, "REGISTERS"}, {5, "SUBDEVICES"},
};

// The first five values must match the ids in section_fields. SEC_EOF is one past them, has no
// table entry, and is the answer on which parse_sections ends its loop.
enum { SEC_CHIP = 1, SEC_OPTIONAL, SEC_ADDR_SPACE, SEC_REGISTERS, SEC_SUBDEVICES, SEC_EOF };

// apply_chip_key and its helpers switch on these ids as bare numbers, so a changed id must be
// changed there too. The RAW_ keys share the handling of their plain forms, and IMAGE_WIDTH and
// IMAGE_HEIGHT are accepted but store nothing.
const mi_field_t sensor_desc_fields[] = {
    {1, "SENSORNAME"},
    {2, "WIDTH"},
    {3, "HEIGHT"},
    {4, "IMAGE_TYPE"},
    {5, "BITS_PER_CLOCK"},
    {6, "CLOCKS_PER_PIXEL"},
    {7, "PIXEL_CLOCK_POLARITY"},
    {8, "SHIP_BASE_ADDRESS"},
    {9, "RAW_WIDTH"},
    {10, "RAW_HEIGHT"},
    {11, "RAW_IMAGE_TYPE"},
    {12, "RAW_BITS_PER_CLOCK"},
    {13, "RAW_CLOCKS_PER_PIXEL"},
    {14, "IMAGE_WIDTH"},
    {15, "IMAGE_HEIGHT"},
    {16, "I2C_BASE_ADDRESS"},
};

// The ids are the image type constants themselves, so a look-up answers the type directly. BAYER
// and BAYER_HDR name a family at first; refine_bayer picks the member once the pixel bits are
// known.
const mi_field_t image_type_fields[] = {
    {MI_BAYER_10, "BAYER"},           {MI_BAYER_STEREO, "BAYER_STEREO"}, {MI_YCBCR, "YCBCR"},
    {MI_BAYER_10_IHDR, "BAYER_IHDR"}, {MI_BAYER_12_HDR, "BAYER_HDR"},
};

#define COUNT_OF(t) static_cast<int>(sizeof(t) / sizeof((t)[0]))

bool has_sdat_extension(const char *path)
{
    // The last dot counts, so "a.sdat.bak" is refused.
    const char *dot = strrchr(path, '.');
    return dot && (osal_stricmp(dot, ".sdat") == 0 || osal_stricmp(dot, ".xsdat") == 0);
}

bool starts_xml(FILE *fp)
{
    // The zeroed buffer is one byte larger than the read, so a short or empty file still gives a
    // terminated text and a defined three-byte compare. Byte order mark and "<?xml" need 8 of the
    // 11 bytes.
    char head[12] = {0};
    size_t n = fread(head, 1, 11, fp);
    head[n] = 0;
    const char *p = head;
    if (memcmp(p, "\xEF\xBB\xBF", 3) == 0)
        p += 3;
    return strncmp(p, "<?xml", 5) == 0;
}

_mi_sensor_t *pick_sensor(_mi_camera_t *cam, _mi_sensor_t *sensor)
{
    if (sensor)
        return sensor;
    // A record made here belongs to the camera and stays there even when the parse fails, so the
    // next parse without a record uses it again.
    if (!cam->sensor)
        cam->sensor = static_cast<_mi_sensor_t *>(calloc(1, sizeof(_mi_sensor_t)));
    return cam->sensor;
}

// A far copy the record owned would be lost by zeroing it, so everything it
// owns is released first.
void reset_sensor(_mi_sensor_t *sensor, const char *path)
{
    // The record must be zeroed or filled by an earlier parse, never raw memory, because its
    // contents are released here.
    mi_DestructSensor(sensor);
    memset(static_cast<void *>(sensor), 0, sizeof *sensor);
    // These defaults hold for descriptions whose OPTIONAL section names no version or register
    // sizes.
    sensor->version = 1;
    sensor->reg_addr_size = 8;
    sensor->reg_data_size = 16;
    copy_cut(sensor->file_name, sizeof sensor->file_name, path, strlen(path));
}

// Product-variant rules are reset with the rest: left alone they would pile
// up across the probe's many parses of one camera.
void reset_identification(_mi_common_context_t *ctx)
{
    ctx->descVersion = 1;
    ctx->pixclkPolarity = 1;
    // With neither key in the file, a pixel comes out as 8 * 1 = 8 bits.
    ctx->bitsPerClock = 8;
    ctx->clocksPerPixel = 1;
    ctx->numBaseAddrs = 0;
    memset(ctx->baseAddrs, 0, sizeof ctx->baseAddrs);
    ctx->numPartRules = 0;
    memset(ctx->partRules, 0, sizeof ctx->partRules);
    ctx->numVariantRules = 0;
    memset(ctx->variantRules, 0, sizeof ctx->variantRules);
    ctx->hdr = 0;
    // There is one alternative from the start, because the OPTIONAL section writes to entry
    // numAlternatives - 1 and would index before the array at zero.
    ctx->numAlternatives = 1;
    memset(ctx->alternatives, 0, sizeof ctx->alternatives);
}

int parse_section(sdat_parse_t *p, int id)
{
    switch (id) {
    case SEC_CHIP:
        return parse_chip_descriptor(p);
    case SEC_OPTIONAL:
        return parse_optional(p);
    case SEC_ADDR_SPACE:
        return parse_addr_space(p);
    case SEC_REGISTERS:
        return parse_registers(p);
    case SEC_SUBDEVICES:
        return parse_subdevices(p);
    default:
        // An unknown section is reported and skipped but does not fail the file, so the sections
        // after it are still read.
        mi_syntaxerror(MI_UKNOWN_SECTION_ERROR, p->rd.line, "", p->rd.lineNo, __FILE__, __func__, __LINE__);
        skip_section(&p->rd);
        return MI_PARSE_SUCCESS;
    }
}

int parse_sections(sdat_parse_t *p)
{
    for (;;) {
        int id = get_section(&p->rd, section_fields, COUNT_OF(section_fields));
        if (id == SEC_EOF) {
            mi_Msglog(MI_LOG_DEBUG, "EOF Section", __FILE__, __func__, __LINE__);
            break;
        }
        int rc = parse_section(p, id);
        if (rc != MI_PARSE_SUCCESS)
            return MI_ERRORLOG(rc, "sensor description section failed");
    }
    // A file without a chip descriptor reaches its end with no section failing; this flag is what
    // refuses it.
    if (!p->chipAccepted)
        return MI_CHIP_DESC_ERROR;
    _initialRegModes(p->cam, p->sensor);
    return MI_PARSE_SUCCESS;
}

int parse_text(_mi_camera_t *cam, _mi_sensor_t *sensor, FILE *fp)
{
    // Zeroing leaves chipAccepted false until the chip descriptor sets it. The file stays the
    // caller's to close, and is rewound because starts_xml has already read from it.
    sdat_parse_t p{};
    p.cam = cam;
    p.ctx = cam->context;
    p.sensor = sensor;
    p.rd.fp = fp;
    rewind(fp);
    return parse_sections(&p);
}

// The XML form opens the file itself; the register modes follow as for text.
int parse_xml(_mi_camera_t *cam, _mi_sensor_t *sensor, const char *path)
{
    int rc = _parseXmlSensorFile(cam, sensor, path);
    if (rc == MI_PARSE_SUCCESS)
        _initialRegModes(cam, sensor);
    return rc;
}

} // namespace

int mi_syntaxerror(int code, const char *line, const char *fileText, int lineNo, const char *srcFile,
                   const char *function, int srcLine)
{
    char text[SDAT_MAX_LINE + 400];
    snprintf(text, sizeof text, "%s in %s:%d", line ? line : "", fileText ? fileText : "", lineNo);
    // The user is shown the start of the line, enough to find it.
    const int shown = 80;
    const char *quoted = line ? line : "";
    char reason[shown + 100];
    // Both the quoted line and the whole text are bounded: a line of 100 characters is shown as
    // its first 80 and three dots, and a long message is cut at the buffer's end.
    snprintf(reason, sizeof reason, "line %d: %s: %.*s%s", lineNo, mi_getErrorMessage(code), shown, quoted,
             strlen(quoted) > static_cast<size_t>(shown) ? "..." : "");
    mi_noteReason(reason);
    return mi_Errorlog(code, -1, text, srcFile, function, srcLine);
}

// The answer holds the camera's previous sensor pointer and must reach sdat_unhang on every path
// out, or the camera goes on pointing at the description. Nested pairs are undone in reverse
// order.
sdat_hang_t sdat_hang(sdat_parse_t *p)
{
    sdat_hang_t h{p->cam, p->cam->sensor};
    p->cam->sensor = p->sensor;
    return h;
}

void sdat_unhang(sdat_hang_t h)
{
    h.cam->sensor = h.saved;
}

bool sdat_is_soc(sdat_parse_t *p)
{
    sdat_hang_t h = sdat_hang(p);
    bool soc = mi_IsSOC(p->cam) != 0;
    sdat_unhang(h);
    return soc;
}

// Every later size is taken from these, as int or as the record's 32-bit
// buffer size, so a frame that does not fit is refused rather than wrapped
// into a buffer smaller than the frame it will receive.
bool sdat_frame_fits(_mi_camera_t *cam, const _mi_sensor_t *sensor)
{
    const _mi_common_context_t *ctx = cam->context;
    // One factor is widened to 64 bits first, so the product of two 32-bit values cannot wrap
    // before it is compared.
    uint64_t bits = uint64_t{ctx->bitsPerClock} * ctx->clocksPerPixel;
    uint64_t bytes = uint64_t{ctx->clocksPerPixel} * static_cast<mi_u32>(_bytesPerClock(cam));
    if (bits > SDAT_MAX_SIZE || bytes > SDAT_MAX_SIZE)
        return false;
    // At one byte per pixel, 70000 by 70000 needs 4900000000 bytes, more than the 4294967295 a
    // 32-bit size holds, and is refused.
    return uint64_t{sensor->height} * sensor->width * bytes <= 0xFFFFFFFFu;
}

int mi_ParseSensorFile(_mi_camera_t *cam, const char *path, _mi_sensor_t *sensor)
{
    if (!cam || !path || !has_sdat_extension(path))
        return MI_CAMERA_ERROR;
    char text[400];
    snprintf(text, sizeof text, "parsing file %s", path);
    mi_Msglog(MI_LOG_DEBUG, text, __FILE__, __func__, __LINE__);
    if (!cam->context)
        return MI_ERRORLOG(MI_CAMERA_ERROR, "Must have a valid pCamera->context");
    // Opening comes before any reset, so a path that cannot be opened leaves the earlier record
    // and rules as they were.
    FILE *fp = osal_fopen_regular(path, "rb");
    if (!fp) {
        snprintf(text, sizeof text, "unable to open file %s", path);
        return MI_ERRORLOG(MI_PARSE_FILE_ERROR, text);
    }
    sensor = pick_sensor(cam, sensor);
    if (!sensor) {
        fclose(fp);
        return MI_ERRORLOG(MI_CAMERA_ERROR, "Couldn't allocate sensor structure");
    }
    reset_sensor(sensor, path);
    reset_identification(cam->context);
    bool xml = starts_xml(fp);
    // For XML the success code is only a placeholder; the real result comes from parse_xml, after
    // this handle is closed.
    int rc = xml ? MI_PARSE_SUCCESS : parse_text(cam, sensor, fp);
    fclose(fp);
    if (xml)
        rc = parse_xml(cam, sensor, path);
    // Failures without a line of their own are still named.
    if (rc != MI_PARSE_SUCCESS && rc != MI_CAMERA_SUCCESS)
        mi_noteReason(mi_getErrorMessage(rc));
    return rc;
}

// ---- CHIP_DESCRIPTOR ---------------------------------------------------------------

namespace {

bool read_int(const char *value, mi_u32 *out)
{
    sdat_scan_t s{value};
    return scan_int(&s, out);
}

// A single address replaces the list with itself; a list in parentheses
// takes up to 15.
bool read_base_addresses(_mi_common_context_t *ctx, const char *value)
{
    mi_u32 addrs[15];
    sdat_scan_t s{value};
    int n = scan_values(&s, addrs, 15);
    // Nothing scanned leaves the earlier list in place. A negative count means too many: the first
    // 15 addresses are stored, but the false answer still makes the line an error.
    if (n == 0)
        return false;
    mi_u32 count = n < 0 ? 15 : static_cast<mi_u32>(n);
    memset(ctx->baseAddrs, 0, sizeof ctx->baseAddrs);
    memcpy(ctx->baseAddrs, addrs, count * sizeof addrs[0]);
    ctx->numBaseAddrs = count;
    return n > 0;
}

mi_u32 image_type_of(const char *value)
{
    char word[80];
    sdat_scan_t s{value};
    // A value without a word gives all ones, which is none of the families that
    // finish_image_format refines.
    if (!scan_field(&s, word, sizeof word, " \t"))
        return static_cast<mi_u32>(-1);
    return static_cast<mi_u32>(get_field(word, image_type_fields, COUNT_OF(image_type_fields)));
}

bool read_size(const char *value, mi_u32 *out)
{
    sdat_scan_t s{value};
    return scan_bounded(&s, SDAT_MAX_SIZE, out);
}

bool apply_size(_mi_sensor_t *sensor, int id, const char *value)
{
    mi_u32 v = 0;
    if (!read_size(value, &v))
        return false;
    // Ids 2 and 9 are the two width keys. Each sets the full and the current width alike, so the
    // later line wins; FULL_WIDTH in the OPTIONAL section can then change the full width alone.
    if (id == 2 || id == 9)
        sensor->full_width = sensor->width = v;
    else
        sensor->full_height = sensor->height = v;
    return true;
}

bool apply_port(_mi_common_context_t *ctx, int id, const char *value)
{
    mi_u32 v = 0;
    // Polarity is a plain number. The bit and clock counts are multiplied into frame sizes later,
    // so they must pass the size limit.
    if (!(id == 7 ? read_int(value, &v) : read_size(value, &v)))
        return false;
    if (id == 5 || id == 12) {
        ctx->bitsPerClock = v;
        ctx->rx[MI_RX_IDX_BIT_DEPTH] = v;
    } else if (id == 6 || id == 13) {
        ctx->clocksPerPixel = v;
    } else {
        ctx->pixclkPolarity = v;
    }
    return true;
}

bool apply_chip_key(sdat_parse_t *p, int id, const char *value)
{
    _mi_sensor_t *sensor = p->sensor;
    switch (id) {
    case 1:
        extract_string(value, sensor->sensor_name, sizeof sensor->sensor_name);
        sensor->sensor_type = static_cast<mi_u32>(_sensorTypeFromName(sensor->sensor_name));
        return true;
    case 2:
    case 3:
    case 9:
    case 10:
        return apply_size(sensor, id, value);
    case 4:
    case 11:
        sensor->image_type = image_type_of(value);
        return true;
    case 5:
    case 6:
    case 7:
    case 12:
    case 13:
        return apply_port(p->ctx, id, value);
    case 8:
    case 16: {
        bool ok = read_base_addresses(p->ctx, value);
        // The first address listed becomes the sensor's own; the others remain in the context as
        // candidates for any_usable_address.
        sensor->ship_addr = p->ctx->baseAddrs[0];
        return ok;
    }
    default:
        return true;
    }
}

// The two families differ only at 12 and 14 bits: 12 bits turn BAYER into MI_BAYER_12 and
// BAYER_HDR into MI_BAYER_12_HDR, while 10 bits give MI_BAYER_10 for both. A bit count outside the
// table keeps the declared type.
mi_u32 refine_bayer(mi_u32 declared, mi_u32 bits)
{
    static const struct {
        mi_u32 bits, bayer, hdr;
    } rows[] = {{6, MI_BAYER_6, MI_BAYER_6},        {8, MI_BAYER_8, MI_BAYER_8},        {10, MI_BAYER_10, MI_BAYER_10},
                {12, MI_BAYER_12, MI_BAYER_12_HDR}, {14, MI_BAYER_14, MI_BAYER_14_HDR}, {16, MI_BAYER_16, MI_BAYER_16},
                {20, MI_BAYER_20, MI_BAYER_20}};
    for (const auto &row : rows)
        if (row.bits == bits)
            return declared == MI_BAYER_10 ? row.bayer : row.hdr;
    return declared;
}

} // namespace

bool finish_image_format(sdat_parse_t *p, mi_u32 pixelBits)
{
    _mi_sensor_t *sensor = p->sensor;
    _mi_common_context_t *ctx = p->ctx;
    // Checked before anything is stored, so a refused frame leaves the record's format fields
    // unchanged.
    if (!sdat_frame_fits(p->cam, sensor))
        return false;
    sensor->pixel_bits = pixelBits;
    sensor->zoom = 1;
    sensor->pixel_bytes = static_cast<mi_u32>(_pixelBytes(p->cam));
    sensor->buffer_size = static_cast<mi_u32>(uint64_t{sensor->height} * sensor->width * sensor->pixel_bytes);
    // Noted before the type is refined, because a 10-bit BAYER_HDR becomes MI_BAYER_10 and would
    // no longer show that the context's hdr flag is due.
    bool hdr = sensor->image_type == MI_BAYER_12_HDR;
    if (sensor->image_type == MI_BAYER_10 || hdr)
        sensor->image_type = refine_bayer(sensor->image_type, sensor->pixel_bits);
    if (hdr)
        ctx->hdr = 1;
    return true;
}

// One address in use is enough. An empty list answers false, so a description without addresses is
// rejected as well.
bool any_usable_address(sdat_parse_t *p)
{
    for (mi_u32 i = 0; i < p->ctx->numBaseAddrs; ++i)
        if (!_unusedBase(p->cam, p->ctx->baseAddrs[i]))
            return true;
    return false;
}

int early_reject(const char *why)
{
    return MI_ERRORLOG(MI_SENSOR_DOES_NOT_MATCH, why);
}

namespace {

bool finish_chip_descriptor(sdat_parse_t *p)
{
    const _mi_common_context_t *ctx = p->ctx;
    // Stereo counts as 8 bits per pixel whatever the port says. Otherwise the port decides: 8 bits
    // over 2 clocks make 16.
    return finish_image_format(p, p->sensor->image_type == MI_BAYER_STEREO ? 8 : ctx->bitsPerClock * ctx->clocksPerPixel);
}

int check_chip_descriptor(sdat_parse_t *p)
{
    if (!any_usable_address(p))
        return early_reject("Early reject: There is no SHIP_BASE_ADDRESS, or no device at the base address(es)");
    bool soc = sdat_is_soc(p);
    if (p->ctx->probeSocOnly && !soc)
        return early_reject("Early reject: Wanted SOC and file is not SOC");
    // Set ahead of the last check; a rejection there still ends the parse through its return code.
    p->chipAccepted = true;
    if (p->ctx->probeNonSocOnly && soc)
        return early_reject("Early reject: Wanted non-SOC and file is SOC");
    return MI_PARSE_SUCCESS;
}

} // namespace

int parse_chip_descriptor(sdat_parse_t *p)
{
    int rc = MI_PARSE_SUCCESS;
    // A bad line is reported and reading goes on, so one pass names each bad key. A line that
    // cannot be split into key and value ends the section at once.
    while (get_line(&p->rd) && !end_section(p->rd.line)) {
        char key[80];
        const char *value = nullptr;
        if (!split_key(p->rd.line, key, sizeof key, &value))
            return SDAT_SYNTAX(p, MI_CHIP_DESC_ERROR);
        int id = get_field(key, sensor_desc_fields, COUNT_OF(sensor_desc_fields));
        // An overlong line is refused before its key is applied, since its value may be cut off.
        bool fits = !p->rd.tooLong && strlen(p->rd.line) <= 249;
        if (id < 0 || !fits || !apply_chip_key(p, id, value))
            rc = SDAT_SYNTAX(p, MI_CHIP_DESC_ERROR);
    }
    if (rc != MI_PARSE_SUCCESS)
        return rc;
    // Sizes, port and image type may come in any order, so the format is worked out only after the
    // last line.
    if (!finish_chip_descriptor(p))
        return MI_ERRORLOG(MI_CHIP_DESC_ERROR, "frame size of the description does not fit 32 bits");
    return check_chip_descriptor(p);
}
