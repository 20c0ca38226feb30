// The colour pipeline of one display: its processing states and the stages
// the display worker drives in a fixed order. The stages here pass the frame
// through untouched, except the demosaic filter, which turns the sensor's
// frame into the 32-bit RGB image the display shows.
#pragma once

#include "devicelib/mi_imagetypes.h"
#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_reglist.h"

#include <atomic>

class CMipCCorrect;

// Processing states by number; their names are the texts of State2Str.
enum TState {
    DISPLAY_ZOOM_PERCENT = 2,
    ALLOW_UPDATE_SENSOR_FPS = 5,
    CFA_PATTERN = 10,
    MONOCHROME = 13,
    NUM_CAPTURE_FRAMES = 160,
    STILL_MODE = 161,
    STILL_CAPTURE_AVERAGE = 162,
    DELAY_BEFORE_SNAP = 165,
    SAVE_TXT = 168,
    SAVE_SELECTION_RECTANGLE = 181,
    CHECK_THUMBNAIL_TABLE = 200,
    PURE_RAW = 203,
    CAPTURE_STATE = 387,
    BEST_PICTURE_MODE = 388,
    LENS_CALIBRATION_A = 396,
    LENS_CALIBRATION_B = 397,
    SEND_TO_VIEWER = 399,
    LENS_CALIBRATION_C = 403,
    LENS_CALIBRATION_D = 404,
    THUMBNAIL_TABLE_COUNT = 406,
    THUMBNAIL_BAD_TABLE_COUNT = 407,
    NUM_STATES = 512,
};

// Called after every state the pipeline sets, on the thread that set it.
using ColorPipeStateCallback = void (*)(void *context, int state, int value);

// An image a script asked for: served once by DoRequest.
struct CPipeRequest {
    bool active;
    bool done;
    unsigned char *buffer;
};

enum EOverlay {
    OVERLAY_EXCLUSION_WINDOW,
    OVERLAY_AWB_ZONES,
    OVERLAY_AWB_ZONES_BAYER,
    OVERLAY_AUTO_EXPOSURE,
    OVERLAY_AE350,
    OVERLAY_ARRAY_IMAGER_COLORMAP,
    OVERLAY_DEFECTS,
    OVERLAY_LENS_CORRECTION,
    OVERLAY_AUTO_FOCUS,
    OVERLAY_LOW_RISE,
    OVERLAY_CRA_TOOL,
    NUM_OVERLAYS,
};

// Threads: Create and Destroy run while the stream threads are stopped. The
// states are atomic because the main, grab and display threads read and set
// them at any time; the sensor frame time is written by the display thread
// and read by the grab thread. Every other field belongs to the display
// thread while the stream runs.
class CColorPipe {
  public:
    CColorPipe();
    ~CColorPipe();
    CColorPipe(const CColorPipe &) = delete;
    CColorPipe &operator=(const CColorPipe &) = delete;

    // Sets the pipeline up for the sensor's current format; again rebuilds it.
    bool Create(_mi_sensorControl_t *sensorControl);
    void Destroy();

    void SetState(TState state, int value);
    // A name that is not a state's changes nothing.
    void SetState(const char *name, int value);
    int GetState(TState state) const;
    // The state's name, or "" for a number without one.
    static const char *State2Str(TState state);
    // The state of a name, compared without case; 0 for an unknown name.
    TState Str2State(const char *name) const;
    // The current sub-image (0..2).
    int SubimageZ() const { return 0; }
    // A still capture of the grab kind is running.
    bool InCaptureState() const
    {
        const int capture = GetState(CAPTURE_STATE);
        return GetState(STILL_MODE) == 0 && ((capture != 0 && GetState(BEST_PICTURE_MODE) == 0) || capture == 11);
    }

    // Applies pending state changes; false when the pipeline cannot process.
    bool Update(bool force);
    void DoRequest(CPipeRequest &request, const unsigned char *image, int imageType, unsigned size);

    // Stages: true when the stage wrote the output.
    bool Descramble(const unsigned char *in, unsigned char *out);
    bool Deinterlace(const unsigned char *in, unsigned char *out);
    bool ColwiseStereo(const unsigned char *in, unsigned char *out);
    bool reArrangeArrayImager(const unsigned char *in, unsigned char *out, unsigned frameSize);
    bool DecompressBayer(const unsigned char *in, unsigned char *out);
    bool ConvertBayerBayerS12(const unsigned char *in, unsigned char *out);
    bool CleanUpJpeg(const unsigned char *in, unsigned char *out);
    bool OpticalBlack(const unsigned char *in, unsigned char *out);
    bool SoftwareGain(const unsigned char *in, unsigned char *out);
    bool NoiseRemoval(const unsigned char *in, unsigned char *out, int imageType);
    bool LensCorrection(const unsigned char *in, unsigned char *out, int imageType, mi_regList_t *list);
    bool DefectCorrection(unsigned char *image);
    bool GreenBalance(const unsigned char *in, unsigned char *out, int imageType);
    bool AutoFocusFiltering(const unsigned char *in, unsigned char *out);
    // Demosaic to 32-bit RGB of the output size.
    bool Filter(const unsigned char *in, unsigned char *out);
    bool FilterRGB48(const unsigned char *in, unsigned short *out);
    bool Binning(const unsigned char *in, unsigned char *out);
    bool DigitalVideoStabilization(const unsigned char *in, unsigned char *out, const unsigned char *raw);
    bool StereoMerge(const unsigned char *in, unsigned char *out);
    bool SelectColorChannel(const unsigned char *in, unsigned char *out);
    bool Orientation(const unsigned char *in, unsigned char *out);

    // Measurements.
    void AutoExposure(const unsigned char *raw, const unsigned char *image, double frameRate, mi_regList_t *list);
    void AutoWhiteBalance(const unsigned char *image, double frameRate);
    void AutoFocus(const unsigned char *image, double frameRate);
    void NoiseMeasurement(const unsigned char *image, bool rectangle);
    void CalculateFocus(const unsigned char *image);
    void CalculateHuePCRRegion(const unsigned char *image);
    // Overlays drawn into the RGB image.
    void ExclusionWindowOverlay(unsigned char *rgb);
    void AWBZoneOverlay(unsigned char *rgb);
    void AWBZoneOverlayBayer(unsigned char *rgb);
    void AutoExposureOverlay(unsigned char *rgb);
    void AutoExposure350Overlay(unsigned char *rgb);
    void ArrayImagerColormapOverlay(unsigned char *rgb);
    void DefectOverlay(unsigned char *rgb);
    void LensCorrectionOverlay(unsigned char *rgb);
    void AutoFocusOverlay(unsigned char *rgb);
    void KedrunOverlay(unsigned char *rgb);
    void CRAToolOverlay(unsigned char *rgb);

    mi_image_types NormalizedType() const { return m_NormalizedType; }
    int SwUnswizzleNeeded() const { return 1; }
    CMipCCorrect *ColorCorrector() const { return nullptr; }

    ColorPipeStateCallback m_pfnStateChanged = nullptr;
    void *m_pStateContext = nullptr;
    std::atomic<double> m_dSensorFrameTime{0};
    int m_nOutWidth = 0;
    int m_nOutHeight = 0;
    bool m_bQuadrant = false;
    int m_nJpegHeaderState = 0;
    // Bytes of the frame being processed, so that no stage reads past it.
    unsigned m_nFrameBytes = 0;
    CPipeRequest m_RawRequest{};
    CPipeRequest m_RgbRequest{};
    bool m_bViewerInStill = false;
    bool m_bOverlay[NUM_OVERLAYS] = {};
    bool m_bOneShotOverlay = false;
    // Byte order of a YCbCr pixel pair: 0 CbYCrY, 1 YCbYCr, 2 CrYCbY, 3 YCrYCb.
    int m_nYCbCrOrder = 0;
    // Register writes queued on the display thread; the capture machine
    // writes them out through the host block and empties the list.
    mi_regList_t m_RegList{};

  private:
    _mi_sensorControl_t *m_pSensorControl = nullptr;
    mi_image_types m_NormalizedType = MI_UNKNOWN_IMAGE_TYPE;
    int m_nPixelBytes = 0;
    int m_nPixelBits = 0;
    std::atomic<int> m_States[NUM_STATES];
};
