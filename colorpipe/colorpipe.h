// The colour pipeline of one display: its processing states, the objects of
// the image-processing library built from them, and the stages the display
// worker drives in a fixed order to turn the sensor's frame into the 32-bit
// RGB image the display shows.
#pragma once

#include "colorpipe/colorpipe_states.h"
#include "colorpipe/view_map.h"
#include "devicelib/mi_imagetypes.h"
#include "imageproc/mipcontext.h"
#include "imageproc/mipconvert.h"
#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_lens2.h"
#include "sensorlib/misc_reglist.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class CAExposure;
class CAutoFocus;
class CDeNoise;
class CDefectCorrect;
class CFocus;
class CGreenBalance;
class CFilter;
class CGamma;
class CMipCCorrect;
class CNoiseCalculator;
class CLensCorrect2;
struct misc_polyparams_t;

// The lens of a lens-curve state (0 to 15); 0 for any other state.
int GetStateLenSeqNumber(TState state);

// Sensors by their kind of on-chip lens-shading correction: the zoned
// family and the polynomial family.
bool BayerLcFamily(const _mi_camera_t *camera);
bool PolyLcFamily(const _mi_camera_t *camera);

// Called after every state the pipeline sets, on the thread that set it.
using ColorPipeStateCallback = void (*)(void *context, TState state, int value);

// An image a script asked for: served once by DoRequest.
struct CPipeRequest {
    bool active;
    bool done;
    unsigned char *buffer;
};

// The change of one relative sensor gain towards the colour corrector's gain
// `ccm`: nothing inside the dead band, nothing outwards at the edge of the
// matrix range, at most a fifth of the gain per step. The third argument is
// always 1 and not read.
double relgain_adjustment(double ccm, double rel, int, double step, double band, bool atEdge);

// Threads: Create and Destroy run while the stream threads are stopped.
// States are set and read from any thread (main window, presets, scripts,
// display worker) without waiting: integer states, flags and the rebuild
// flags are atomic; the composite states (matrices, curve texts, strings),
// the user states, the state text buffer and the lens-shading calibration's
// refusal share m_StateTextLock. A text answer lives in the state text
// buffer until the next text request on the same pipe. The sensor frame
// time is written by the display thread and read by the grab thread. Every
// other field belongs to the display thread while the stream runs.
class CColorPipe {
  public:
    // The state callback pair comes first: the camera object installs both.
    ColorPipeStateCallback m_pfnStateChanged = nullptr;
    void *m_pStateContext = nullptr;

    CColorPipe();
    ~CColorPipe();
    CColorPipe(const CColorPipe &) = delete;
    CColorPipe &operator=(const CColorPipe &) = delete;

    // Sets the pipeline up for the sensor's current format; again rebuilds it.
    bool Create(_mi_sensorControl_t *sensorControl);
    void Destroy();
    // Every state kept in the pipe back to its default; user states stay.
    void InitializeState();

    // Names: 211 for a user integer state, 347 for a user text state, 0 for
    // an unknown name; case is ignored, nothing else is.
    TState Str2State(const char *name);
    static const char *State2Str(TState state);
    // With 211 or 347: the n-th user state's name ("" past the last).
    const char *State2Str(TState state, int n);

    int GetState(TState state) const;
    void SetState(TState state, int value);
    // An unknown name becomes a user state on its first assignment.
    int GetState(const char *name);
    void SetState(const char *name, int value);
    const char *GetStateStr(TState state);
    void SetStateStr(TState state, const char *text);
    const char *GetStateStr(const char *name);
    void SetStateStr(const char *name, const char *text);
    // 1 to 10 numbers through the text form of a state.
    void GetStateDoubles(TState state, int count, double *values);
    void SetStateDoubles(TState state, int count, const double *values);
    // The lens of a lens-curve state: its number on an array imager, else 0.
    int GetLenSeqNumberFromState(TState state) const;
    bool InSnapshotState() const;
    bool InCaptureState() const;
    // A sensor register or one of its bitfields; 0 when it is missing.
    unsigned GetBitfield(const char *reg, const char *bitfield, bool useCache);
    unsigned GetRegister(const char *reg, bool useCache);
    // Seconds for an integration of rows and fine counts; 0 without a record.
    double CalculateExposureTime(unsigned rows, unsigned fine) const;

    // Text forms of the composite states, formatted into the state text buffer.
    const char *GetDoubleString(double value);
    void SetDoubleString(const char *text, double *value);
    const char *GetIntArrayStateString(int count, const int *values);
    void SetIntArrayStateString(const char *text, int count, int *values);
    const char *GetMatrixStateString(const double (*matrix)[3]);
    void SetMatrixStateString(const char *text, double (*matrix)[3]);
    const char *GetMatrixFloat9StateString(const float *matrix);
    void SetMatrixFloat9StateString(const char *text, float *matrix);
    const char *GetGainStateString(const double *gains);
    void SetGainStateString(const char *text, double *gains);
    const char *GetWbWeightMapStateString();
    void SetWbWeightMapStateString(const char *text);

    // Parameter refreshes the setters call; the stages that use them fill them.
    void NewGammaOrBlack();
    void NewSaturation();
    void NewAperture();
    void NewAeTarget(bool force);
    void NewAeFade(double fade);
    // The fade of saturation, sharpening and target at total gain `gain`.
    static double AeFade(double gain, double gmin, double gmax);
    void UpdateWBManual();
    void UpdateCustomMatrix();
    void UpdateAwbMatrix(int index);
    void UpdateAwbGain(int index);
    void LensCorrectionFalloff(int channel, int percent);
    void UpdateLCSim();
    void UpdateFilter();
    void NewYcbcr(void *context, bool force);
    void UpdatePvContext(void *context);
    void UpdateLensCorrection(int lens, int channel);

    // Lens shading: the curve search on an S12 frame, the knees the overlay
    // draws (direction 0 across, 1 down), and whether a calibration can run.
    void DetectLensCorrectionCurve(const unsigned char *frame);
    // Why the last lens-shading calibration refused its frame, once: the
    // window asks when "Detect Lens Shading Req." is reported; "" when none.
    std::string TakeLensRefusal();
    const int *GetLensCorrectionKnees(int direction, int *count);
    bool CanAutoCorrect();
    CLensCorrect2 *LensCorrector() const { return m_pLensCorrect; }
    CLensCorrect2 *SimLensCorrector() const { return m_pSimLensCorrect; }
    CDeNoise *NoiseRemover() const { return m_pDeNoise; }
    CGreenBalance *GreenBalancer() const { return m_pGreenBalance; }
    CDefectCorrect *DefectCorrector() const { return m_pDefectCorrect; }
    CFocus *FocusMeasure() const { return m_pFocus; }
    const _mi_sensor_t &SimSensor() const { return m_SimSensor; }
    // The simulated sensor's polynomial set, which an image file's
    // polynomial calibration fits.
    const misc_polyparams_t *SimPolyParams() const { return m_pSimPoly; }

    // "Subimage" when it is 0, 1 or 2, else 0.
    int SubimageZ() const;
    mi_image_types FilterSourceType(int type) const;
    // The black level in counts of the decompressed bit depth.
    double ActiveTrueBlack() const;
    // The Bayer phase of the sensor's frames as it stands now: the sensor
    // record's while "Auto Offset" follows it, else the offset states; -1
    // when the sensor delivers no Bayer mosaic. The demosaic's own copy is
    // refreshed only when a frame is shown, so a file saved after a write of
    // the phase, with the stream stopped, takes it from here.
    int BayerPhaseInForce() const;
    // Writes the noise results; answers the whole text's length.
    int NoiseMeasurementResults(char *buffer, int size);
    // The curve text that the next update hands the lens corrector.
    std::string LensCurveText(int lens, int channel) const;
    void GetPointDenoiseWeights(double *weights) const;
    // The one-shot "Send to Viewer" request, which the state itself never reads back.
    int ViewerRequest() const { return m_nState[SEND_TO_VIEWER].load(); }
    void ClearViewerRequest() { m_nState[SEND_TO_VIEWER] = 0; }
    // The camera whose frames the viewer series names and describes.
    _mi_camera_t *ViewerCamera() const { return Camera(); }

    // Applies pending state changes; false when the pipeline cannot process.
    bool Update(bool force);
    void DoRequest(CPipeRequest &request, const unsigned char *image, int imageType, unsigned size);
    // Stages: true when the stage wrote the output.
    bool Descramble(const unsigned char *in, unsigned char *out);
    bool Deinterlace(const unsigned char *in, unsigned char *out);
    bool ColwiseStereo(const unsigned char *in, unsigned char *out);
    bool reArrangeArrayImager(const unsigned char *in, unsigned char *out, unsigned frameSize);
    // With both buffers null: only records the decompressed type and depth.
    bool DecompressBayer(const unsigned char *in, unsigned char *out);
    bool ConvertBayerBayerS12(const unsigned char *in, unsigned char *out);
    // Decides the road of a frame to the demosaic: true when the demosaic is
    // now set up to unpack the raw frame in's rows itself (the unpacked frame
    // is never written, and ConvertBayerBayerS12 and the raw-domain stages
    // are left out), which is only where none of those stages would read or
    // change the unpacked frame and the demosaic reads it row by row; false
    // for the staged road. scratch: a work buffer, for a PNG frame's decode.
    // live: a live frame (no capture), held: a held frame, selection: the
    // display has a selection box.
    bool UnpackInDemosaic(const unsigned char *in, unsigned char *scratch, bool live, bool held, bool selection);
    bool ConvertBayerBayerS24(const unsigned char *in, unsigned char *out);
    // For saving and still averaging; see the stage sources.
    bool ConvertBayerUnswizzled(const unsigned char *raw, unsigned char *out);
    bool ConvertBayer_to_unsignshort(const unsigned char *raw, unsigned char *out);
    void FixPallet2LastColumn(unsigned char *frame, int type);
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
    // In place on the RGB image; each answers false.
    bool StereoMerge(unsigned char *image);
    bool SelectColorChannel(unsigned char *image);
    bool Orientation(unsigned char *image);

    // Appends the integration-time writes for a user's exposure time, held
    // to the sensor's longest; nothing without an exposure model.
    void SetExposureTime(double seconds, mi_regList_t *list);

    // Measurements.
    void AutoExposure(const unsigned char *raw, const unsigned char *image, double frameRate, mi_regList_t *list);
    void AutoWhiteBalance(const unsigned char *image, double frameRate);
    void AwbMapPosition(const unsigned char *image, int x0, int x1, int y0, int y1);
    void AutoFocus(const unsigned char *image, double frameRate);
    // One frame of a noise run: the raw frame (isRgb false) or the RGB
    // image; with a rectangle its corners x0..x1, y0..y1 are inclusive.
    void NoiseMeasurement(const unsigned char *image, bool isRgb, bool rect, int x0, int x1, int y0, int y1);
    int NoiseMeasurementBegin(bool rect, int x0, int x1, int y0, int y1);
    void NoiseMeasurementEnd();
    // Without a rectangle the middle third of the image is measured.
    void CalculateFocus(const unsigned char *image, bool rect, int x0, int x1, int y0, int y1);
    void CalculateHuePCRRegion(const unsigned char *image, bool rect, int x0, int x1, int y0, int y1);
    double CalculateExposureTime(mi_u32 rows, mi_u32 fine);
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
    // Paused, the feature points read last are drawn again.
    void KedrunOverlay(unsigned char *rgb, bool paused);
    void CRAToolOverlay(unsigned char *rgb);
    // Dashed lines as thick as the zoom shrinks the image, clipped to it.
    void HorizontalLine(unsigned char *rgb, int y, unsigned colour, int x0, int x1);
    void VerticalLine(unsigned char *rgb, int x, unsigned colour, int y0, int y1);
    void BullsEyeCircle(unsigned char *rgb, int cx, int cy, int r);
    bool zoneOn(int column, int row) const;

    mi_image_types NormalizedType() const;
    int SwUnswizzleNeeded() const;
    CMipCCorrect *ColorCorrector() const { return m_pCCorrect; }
    CAExposure *ExposureModel() const { return m_pAExposure; }
    CFilter *DisplayFilter() const { return m_pFilter; }
    const _mi_sensorControl_t *SensorControl() const { return m_pSensorControl; }
    // The frame as the raw stages leave it, for saving a still: type, bits
    // and bytes per pixel of the decompressed data; bayer for a Bayer input.
    struct RawFormat {
        int type, bits, bytes;
        bool bayer;
    };
    RawFormat DecompressedFormat() const { return {m_nDecompType, m_nDecompBits, m_nDecompBytes, m_nInputBayer != 0}; }
    // Read and cleared by the exposure and white-balance stages.
    bool m_bExposureDue = false;
    bool m_bWhiteBalanceDue = false;
    // The length of a JPEG frame's compressed data, for the JPEG filter.
    int m_nJpegLength = 0;
    // 0 none, 1 top field first, 2 bottom field first.
    int m_nFieldOrder = 0;

    std::atomic<double> m_dSensorFrameTime{0};
    // The stages' output size; set through SetOutSize on the thread that runs
    // them. It changes from stage to stage within a frame (the raw size, the
    // filter's, then a binned one): only the size a frame ended with is
    // published, so that the view, the cursor and the selection never see
    // one of the sizes on the way.
    int m_nOutWidth = 0;
    int m_nOutHeight = 0;
    void SetOutSize(int width, int height);
    void PublishOutSize();
    // The size of the last image the stages finished, for another thread:
    // both taken together.
    void OutSize(int *width, int *height) const;
    // Where the places of that image lie in the frames read on the way to
    // it; published with its size. A selection is in the shown image's
    // pixels, and whatever reads another frame asks this where to read.
    CViewMap ViewMap() const;
    bool m_bQuadrant = false;
    int m_nJpegHeaderState = 0;
    std::atomic<uint64_t> m_nSharedOutSize{0};
    // Bytes of the frame being processed, so that no stage reads past it.
    unsigned m_nFrameBytes = 0;
    // Bytes of each of the display's two work buffers, so that no stage
    // writes past them.
    unsigned m_nWorkBytes = 0;
    CPipeRequest m_RawRequest{};
    CPipeRequest m_RgbRequest{};
    bool m_bViewerInStill = false;
    bool m_bOneShotOverlay = false;
    // Byte order of a YCbCr pixel pair: 0 CbYCrY, 1 YCbYCr, 2 CrYCbY, 3 YCrYCb.
    std::atomic<int> m_nYCbCrOrder{0};
    // Register writes queued on the display thread; the capture machine
    // writes them out through the host block and empties the list.
    mi_regList_t m_RegList{};
    mi_regList_t m_RegList2{};
    // Writes of the lens-correction stage.
    mi_regList_t m_LensRegList{};

  private:
    // The parameters of the frame's S12 unpacking, for both roads.
    struct S12Unpack {
        int width, height, zoom, lsb, msb;
        float black;
        int unswizzle;
        bool swap12, swapPairs;
        int colwise, repeat;
        bool signed12;
    };
    S12Unpack S12UnpackOfFrame();
    bool RawStagesIdle(bool held, bool selection);
    void InitializeFormat();
    void InitializeLensSim();
    // The simulation is rebuilt on the display thread after a setter asked.
    void RebuildLCSim();
    void LoadLCSimDescription(int part, int revision);
    void ApplyLensFalloffs(CLensCorrect2 *corrector);
    struct LensFrame;
    void LensAutoCenter(LensFrame &f, mi_regList_t *list);
    void LensPolyCenter(LensFrame &f, mi_regList_t *list);
    void LensAutoPoly(LensFrame &f, mi_regList_t *list);
    void LensAutoPolySim(LensFrame &f);
    void LensSimulate(LensFrame &f);
    void LensAutoSoc(LensFrame &f, mi_regList_t *list);
    void LensAutoSocStep(LensFrame &f, mi_regList_t *list);
    void LensAdjustRadial(LensFrame &f, mi_regList_t *list);
    bool LensSoftware(LensFrame &f, const unsigned char *in, unsigned char *out, int type);
    void LensReportCentre();
    void LensServed(TState request, bool refused);
    template <typename Fn> void LensWalk(Fn fn);
    template <typename Fn> bool LensRefused(Fn calibrate);
    bool ImageFileSimIsZoned() const;
    bool LensProcessorSensor(const _mi_camera_t *camera) const;
    int MapLensKnee(int k, int direction, double F, double A, bool processor, _mi_sensorControl_t *record);
    void FreeLensSim();
    void FireState(TState state, int value);
    int ClampState(const TStateInfo &info, int value, int *reported) const;
    bool SetStateHand(TState state, int value, TState *reportState, int *reportValue);
    int GetStateHand(TState state) const;
    int GetStateObj(TState state) const;
    void SetStateObj(TState state, int value);
    int *LensCentreField(CLensCorrect2 *corrector, TState state) const;
    int GetRecordStateHand(TState state) const;
    void StateEffect(TState state, int value);
    void SetExposureZones(TState state);
    void SetRecordInt(TState state, int value);
    int GetRecordInt(TState state) const;
    double RecordDouble(const mi_shared_t<double> *field) const;
    void SetRecordDouble(mi_shared_t<double> *field, double value);
    bool SetPipeStateHand(TState state, int value);
    bool SetRecordStateHand(TState state, int value);
    void SetSwap(TState state, int value);
    void SetCfaPattern(int value);
    void SetMasterClock(int value);
    void SetTrueBlack(TState state, int value);
    void SetInputSize(TState state, int value);
    int FilterIndexValue() const;
    void SetFilterValue(int value);
    void RefreshEffect(TState state, int value, mip_ip_context *bayer);
    void DefectEffect(TState state, int value);
    bool ParseTextState(TState state, const char *text);
    bool ParseNoiseText(TState state, const char *text);
    bool SetRectText(TState state, const char *text);
    const char *FormatTextState(TState state);
    const char *FormatNoiseText(TState state);
    bool SetStringState(TState state, const char *text);
    void StateTextEffect(TState state);
    bool SetLensCurve(TState state, const char *text);
    const char *GetLensCurve(TState state);
    const char *HardwareValueString(TState state);
    const char *NoiseResultsString();
    bool SetGainTableText(TState state, const char *text);
    bool SetFilterByName(const char *text);
    const char *Buffer(const char *format, ...) __attribute__((format(printf, 2, 3)));
    bool ImageFileSensor() const;

    _mi_camera_t *Camera() const { return m_pSensorControl ? m_pCamera : nullptr; }
    mip_ip_context *BayerContext() const;
    const _mi_sensor_t *Sensor() const { return m_pSensorControl ? m_pSensorControl->sensor : nullptr; }
    int PartId() const;
    void ColourKindFromVariant();
    void AdjustForPart();
    void BuildProcessors();
    void PassNoiseParameters();
    bool UpdateFormat(const _mi_sensor_t *sensor, bool hold);
    void UpdateExposure();
    void UpdateFocusWindow();
    void UpdateColorCorrector();
    void UpdateWhiteBalance();
    void BuildFilter(int previousWorkingType);
    bool ReplaceFilter(int previousWorkingType, int &chosen);
    void FillFilterContext();
    void FillHdrContext(mip_context *ctx);
    void UpdateInputContexts();
    void CountFrame();
    void StartSteps();
    void NoteFiltered(int x, int y);
    void ShownImageSize(int &width, int &height) const;
    bool Raw8Bits() const;
    bool NormalizeFirst(const unsigned char *in, unsigned char *out);
    bool PadBayerS24(const unsigned char *in, unsigned char *out);
    int RawWidth() const { return m_nState[INPUT_WIDTH].load(); }
    // The colour-filter kind stored in the display filter's context; 0 without one.
    int FilterColourKind() const;
    int RawHeight() const { return m_nState[INPUT_HEIGHT].load(); }
    int NoiseKind(int &width, int &height, int &rowBytes);
    void NoiseWindow(int *window, int kind, bool rect, int x0, int x1, int y0, int y1, int width, int height);
    bool NoiseRgbBegin(bool rect, int x0, int x1, int y0, int y1);
    bool NoiseOnRgb() const;
    void StereoMergeInto(unsigned *image, int mode, int sx, int sy);
    int StereoRightColumn(int width) const;
    void ExposureStep(const unsigned char *raw, const unsigned char *image, double frameRate, mi_regList_t *list,
                      bool push);
    void DropExposureSoftwareGain();
    void CorrectorGainsFromSensor();
    bool WhiteBalanceApplies() const;
    void AdjustRelativeGains(double a, double r, double b);
    void CorrectorEffect(TState state, int value);
    void PushWeightMap();
    // Overlay helpers: the output size, register windows scaled to it.
    int ZoomThickness() const;
    bool RegExists(const char *reg) const;
    bool BitExists(const char *reg, const char *bitfield) const;
    unsigned Reg(const char *reg);
    unsigned Bit(const char *reg, const char *bitfield);
    void ScaleWindow(int &x0, int &y0, int &x1, int &y1);
    bool AwbWindow(int &x0, int &y0, int &x1, int &y1, bool &scaled);
    bool AwbLaterWindow(int &x0, int &y0, int &x1, int &y1, bool &scaled);
    bool AeGrid(int &x0, int &y0, int &zw, int &zh, int &n, bool &scaled);
    bool AeGridLater(int &x0, int &y0, int &zw, int &zh, int &n, bool &scaled);
    bool AfGrid(unsigned char *rgb);
    void DrawZoneFlags(unsigned char *rgb);
    void DashedRect(unsigned char *rgb, int x0, int y0, int x1, int y1, unsigned colour);
    void TintLens(unsigned char *rgb, int left, int top, int w, int h, int stride, int filter);
    void LensKneeLines(unsigned char *rgb);
    void ArrayLensCentres(unsigned char *rgb);
    void LensCentreCross(unsigned char *rgb);

    // What the stages did to the frame in flight, on the thread that runs
    // them; PublishOutSize hands it on under m_ViewMapLock.
    ViewSteps m_Steps{};
    mutable std::mutex m_ViewMapLock;
    CViewMap m_ViewMap;
    // The noise run's RGB calculator beside a raw one: its window in the
    // shown image, begun on the first RGB image of the run.
    int m_nNoiseRgbWindow[4] = {};
    int m_nNoiseRgbRowBytes = 0;
    bool m_bNoiseRgbBegun = false;
    // Why the last noise run measured nothing, for the results text.
    std::string m_strNoiseRefusal;

    _mi_camera_t *m_pCamera = nullptr;
    CAutoFocus *m_pAutoFocus = nullptr;
    _mi_sensorControl_t *m_pSensorControl = nullptr;
    // The display filter is replaced and used on the display thread, and its
    // context is also written by state setters on other threads: both under
    // m_FilterLock, which is never held while a state callback runs.
    mutable std::recursive_mutex m_FilterLock;
    // The rows the demosaic unpacks on the fused road, for the frame in flight.
    mip_S12Rows m_PackedRows;
    CFilter *m_pFilter = nullptr;
    CGamma *m_pGamma = nullptr;
    CMipCCorrect *m_pCCorrect = nullptr;
    CAExposure *m_pAExposure = nullptr;
    CDefectCorrect *m_pDefectCorrect = nullptr;
    CDeNoise *m_pDeNoise = nullptr;
    CGreenBalance *m_pGreenBalance = nullptr;
    CFocus *m_pFocus = nullptr;
    bool m_bFocusMechanism = false;
    bool m_bJpegQuantTable = false;
    int m_nControlPeriod = 5;
    int m_nSubimageCopy = 0;
    // The aperture, saturation and exposure target last applied, and the
    // fade: written by the exposure step and by state setters.
    std::atomic<int> m_nAppliedAperture{4};
    std::atomic<int> m_nAppliedSaturation{10};
    std::atomic<int> m_nAppliedAeTarget{50};
    std::atomic<double> m_dAeFade{1.0};
    // The relative-gain dead band of white balance.
    double m_dWbBand = 0.15;
    // The focus pre-filter; no state sets it yet.
    int m_nFocusFilterLength = 0;
    bool m_bFocusFilterSymmetric = false;
    double m_dFocusFilter[16] = {};
    // What the overlays read from the sensor in the last frame, and the
    // defect markers and bulls-eye colour (0x00BBGGRR), which nothing sets.
    unsigned m_nZoneMask[20] = {};
    unsigned m_nFeatureInfo[8] = {};
    unsigned m_nFeatureX[8] = {};
    unsigned m_nFeatureY[8] = {};
    int m_nDefectCount = 0;
    int m_nDefectX[128] = {};
    int m_nDefectY[128] = {};
    unsigned m_nBullsEyeColour = 0xFF0000;
    int m_nDecompType = 0;
    int m_nDecompBits = 8;
    int m_nDecompBytes = 1;
    // Two further sizes kept within the input size.
    int m_nSize2[2] = {0, 0};
    // The stabilisation delay line: newest first, and its margin.
    int m_nDvsLine[4][2] = {};
    int m_nDvsMargin = -1;
    _mip_hdr_param m_HdrParam{};
    // Noise runs: the raw frame's calculator and the RGB image's, the window
    // (ends exclusive) with its row length, and the frame counter.
    std::unique_ptr<CNoiseCalculator> m_pNoiseCalc[2];
    int m_nNoiseWindow[4] = {}; // x0, y0, x1, y1
    int m_nNoiseRowBytes = 0;
    int m_nNoiseCount = 0;

    // Integer and one-number text states kept in the pipe, by id.
    std::atomic<int> m_nState[STATE_COUNT];
    std::atomic<double> m_dState[STATE_COUNT];
    std::atomic<int> m_nZoomPercent[3];
    // One demosaic filter index per source image type.
    static constexpr int FILTER_SOURCE_TYPES = 37;
    std::atomic<int> m_nFilterIndex[FILTER_SOURCE_TYPES];
    // The Bayer phase: bit 0 one column, bit 1 one row.
    std::atomic<int> m_nBayerOffset{0};
    std::atomic<int> m_nLensAutoPoly2{0};
    std::atomic<double> m_dSoftwareGain{1.0};
    // Set while the software gain is the one automatic exposure chose, not
    // one set by hand; it goes with automatic exposure.
    std::atomic<bool> m_bExposureOwnsSoftwareGain{false};
    std::atomic<double> m_dSoftGainLimit{10.0};
    std::atomic<int> m_nGainPush{0};
    std::atomic<unsigned char> m_bPairedBayer{0};
    std::atomic<unsigned char> m_bNoiseMeasurement{0};
    std::atomic<unsigned char> m_bNoiseMeasurementRunning{0};
    std::atomic<int> m_nWeightMap[46];

    // Deferred-rebuild flags, consumed by Update and the stages.
    std::atomic<unsigned char> m_bNewFilter{1};
    std::atomic<unsigned char> m_bNewWhiteBalance{1};
    std::atomic<unsigned char> m_bNewExposure{1};
    std::atomic<unsigned char> m_bNewMasterClock{0};
    std::atomic<unsigned char> m_bNewFocusWindow{1};
    std::atomic<unsigned char> m_bDefectDetect{1};
    std::atomic<unsigned char> m_bNewLensCurve[16][4];

  public:
    // Raised by the exposure page while it sets the relative gains.
    std::atomic<unsigned char> m_bRatioUpdate{0};

  private:
    // Composite states, user states, the text buffer and the lens-shading
    // refusal: under m_StateTextLock.
    mutable std::recursive_mutex m_StateTextLock;
    std::map<std::string, int> m_UserStates;
    std::map<std::string, std::string> m_UserStrStates;
    char m_szStateText[256] = {};
    char *m_pNoiseResults = nullptr;
    int m_nNoiseResultsSize = 0;
    int m_nHdrLumaTarget[8] = {};
    // "AWB Incandescent", "AWB Sun", "WB Custom", "WB Custom Xenon", "WB Custom Led".
    static constexpr int kWbCustomMatrix = 2;
    double m_dMatrix[5][3][3] = {};
    double m_dAwbGain[2][2] = {};
    float m_fTavuMatrix[9] = {};
    char m_szLensCurve[16][4][640] = {};
    std::string m_sLensRefusal;
    int m_nOrlesk23[3] = {};
    unsigned m_nOrlesk24[2] = {};
    unsigned m_nOrlesk25[2] = {};
    int m_nBlackBalance[4] = {};
    double m_dPointWeights[3] = {};
    double m_dPointMix[2] = {};
    std::string m_strVidCapFile;
    std::string m_strNir[3];

    // The lens-shading correctors of the camera and of the simulation, the
    // simulation's register sets and the knees handed to the overlay.
    CLensCorrect2 *m_pLensCorrect = nullptr;
    CLensCorrect2 *m_pSimLensCorrect = nullptr;
    misc_pwq2params_t m_SimPwq2{};
    bool m_bSimPwq2Centre = false;
    misc_polyparams_t *m_pSimPoly = nullptr;
    bool m_bSimPolyOrigin = false;
    int m_nLensKnees[32] = {};
    // The step word of the automatic zoned corrections; no state sets it.
    unsigned m_nLensMode = 0;
    std::atomic<unsigned char> m_bNewLCSim{0};
    // The sensor the lens-shading simulation stands for.
    _mi_camera_t m_SimCamera{};
    _mi_sensor_t m_SimSensor{};
    _mi_sensorControl_t m_SimSensorControl{};
    int m_nLastWidth = -1;
    int m_nLastHeight = -1;
    int m_nLastType = 0;
    int m_nInputBayer = 1;
    int m_nInputBitDepth = 8;
    int m_nWorkingType = 0;
    int m_bTiled = 0;
    unsigned m_nBackground = 0;
    unsigned m_nFrameCount = 0;
};
