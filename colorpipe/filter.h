// One conversion of the image-processing library's filter tables bound to one
// image geometry: the display's demosaic or input conversion to 32-bit RGB
// (or 48-bit RGB for stills), with its context, an optional active-area crop
// and the four-quadrant view of a Bayer frame.
#pragma once

#include "imageproc/mipfilters.h"

// Threads: built, used and destroyed on one thread (the display worker, or
// the main thread for a still); it keeps no lock.
class CFilter {
  public:
    // tmpl: a context whose settings the new context takes (same kind only).
    CFilter(int index, mi_image_types inputType, mi_image_types outputType, int width, int height, mi_cfa_types cfa,
            const mip_context *tmpl, const char *name);
    ~CFilter();
    CFilter(const CFilter &) = delete;
    CFilter &operator=(const CFilter &) = delete;

    // True when filtered (or when the row has nothing to run); false when
    // the conversion refused the frame.
    bool Use(const unsigned char *src, unsigned char *dst);
    // left, top, right, bottom (inclusive); all 0 turns cropping off.
    void setActiveArea(const int area[4]);
    void setDisableActiveAreaCropping();
    int ContextKind() const { return m_pContext ? m_pContext->kind : 0; }

    static int StrideFromType(int type, int width);
    // Raw Bayer types and the signed working formats.
    static bool IsBayerType(int type);
    static int BytesPerPixelFromType(int type);

    mi_filter_t m_Filter{};
    int m_nIndex = 0;
    mi_imageFormat_t m_InFormat{};
    mi_imageFormat_t m_OutFormat{};
    mip_context *m_pContext = nullptr;
    unsigned m_nBackground = 0; // 0x00RRGGBB
    mi_imageFormat_t m_EffOutFormat{};
    int m_nActiveArea[4] = {};
    // Where the last image made starts in the frame it was made of.
    int m_nFirstX = 0, m_nFirstY = 0;
    int m_nQuadrants = 0;
    mi_filter_t m_List[MI_MAX_FILTERS];
    int m_nCount = 0;

  private:
    void CopySettings(const mip_context *tmpl);
    int GreyRow() const;
    bool UseQuadrants(const unsigned char *src, unsigned char *dst, const mi_imageFormat_t &in, int x0, int y0);
    bool ProcessPart(mip_process_t process, mi_imageFormat_t *in, const unsigned char *src, mi_imageFormat_t *out,
                     unsigned char *dst, int x, int y);
};
