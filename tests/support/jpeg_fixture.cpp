/*
 * Makes JPEG test streams through libjpeg, decodes them again for comparison and finds where their
 * entropy-coded data starts. The three functions share no state, and makeJpeg's result can go
 * straight into the other two. Both codec functions use the standard error handler, which ends the
 * process on a fatal library error.
 */
#include "jpeg_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

Bytes makeJpeg(const JpegSpec &spec)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = spec.width;
    c.image_height = spec.height;
    c.input_components = spec.components;
    c.in_color_space = spec.components == 1   ? JCS_GRAYSCALE
                       : spec.components == 3 ? JCS_RGB
                       : spec.components == 4 ? JCS_CMYK
                                              : JCS_UNKNOWN;
    // The defaults follow from in_color_space and overwrite the coding settings, so the spec's
    // overrides must come after this call.
    jpeg_set_defaults(&c);
    if (spec.ycck)
        jpeg_set_colorspace(&c, JCS_YCCK);
    c.arith_code = spec.arithmetic ? TRUE : FALSE;
    jpeg_set_quality(&c, spec.quality, TRUE);
    // Only the first component changes; the two chroma components keep the default 1 x 1.
    if (spec.components == 3) {
        c.comp_info[0].h_samp_factor = spec.hSamp;
        c.comp_info[0].v_samp_factor = spec.vSamp;
    }
    // When restart_in_rows is above zero, the library derives restart_interval from it, so
    // restartRows wins if both are set.
    c.restart_in_rows = int(spec.restartRows);
    c.restart_interval = spec.restartMcus;
    // The scan script depends on the component count and colour space, which must be settled by
    // now.
    if (spec.progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(size_t(spec.width) * spec.components);
    while (c.next_scanline < c.image_height) {
        unsigned y = c.next_scanline;
        for (unsigned x = 0; x < spec.width; ++x)
            for (int k = 0; k < spec.components; ++k)
                row[size_t(x) * spec.components + k] = static_cast<unsigned char>((x * 3 + y * 5 + k * 70) & 0xFF);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // The library allocated mem and leaves freeing it to the caller, so the bytes are copied out
    // first.
    Bytes out(mem, mem + size);
    std::free(mem);
    return out;
}

Bytes referenceBgr0(const Bytes &jpeg, unsigned *width, unsigned *height)
{
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), jpeg.size());
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&d);
    Bytes out(size_t(d.output_width) * d.output_height * 4);
    while (d.output_scanline < d.output_height) {
        JSAMPROW p = out.data() + size_t(d.output_scanline) * d.output_width * 4;
        jpeg_read_scanlines(&d, &p, 1);
    }
    if (width)
        *width = d.output_width;
    if (height)
        *height = d.output_height;
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    // The library doesn't define the fourth byte of BGRX, so it is cleared to make comparisons
    // exact.
    for (size_t i = 3; i < out.size(); i += 4)
        out[i] = 0;
    return out;
}

size_t headerEnd(const Bytes &jpeg)
{
    // Starts past the two-byte SOI and hops by marker plus length: a segment at 2 with length 16
    // leads to 20. Returns 0 if no SOS turns up.
    size_t i = 2;
    while (i + 3 < jpeg.size()) {
        unsigned code = jpeg[i + 1], len = (unsigned(jpeg[i + 2]) << 8) | jpeg[i + 3];
        i += 2 + len;
        if (code == 0xDA)
            return i;
    }
    return 0;
}
