// Snapshot capture of one display: the frames a still capture collects, the
// working store of averaging and the colour copies kept for saving, and the
// saving of a still in every format whose save state is set.
#pragma once

#include "camera/std_string.h"
#include "camera/winport.h"
#include "devicelib/mi_sensor.h"
#include "sensorlib/misc_reglist.h"

#include <string>
#include <vector>

struct CSensorState;
struct _mi_camera_t;
struct _mi_sensorControl_t;
struct _misc_regDump_;
class CColorPipe;

// Threads: made and deleted with the display while the stream is stopped.
// The main thread sets buffers up, saves from them and frees them (capture
// states 1, 13, 7, 8); the display thread collects into them and prepares
// frames from them. No lock of its own: the display's capture lock hands it
// from one to the other.
class CCapture {
  public:
    explicit CCapture(CSensorState *state);
    ~CCapture();
    CCapture(const CCapture &) = delete;
    CCapture &operator=(const CCapture &) = delete;

    void FreeBuffers();
    void initFrameCounts();
    // A failed allocation leaves fewer frame buffers, or sets "Capture
    // State" 10 when the capture cannot run at all.
    void InitBuffers();
    // The 16-bit colour buffer (6 bytes per pixel), or null.
    unsigned short *Color16Image();
    // The sensor modules put their snapshot-mode writes into the list. 0, or
    // the failure when the preview registers the still changes could not be
    // saved; nothing is appended then.
    int SetSnapshotRegisters(mi_regList_t *list);
    void RestoreSnapshotRegisters(mi_regList_t *list);
    // 0 on success, else the sensor support library's error.
    int StartSnapshot(int raw, mi_regList_t *list);
    int TakeSnapshot(int raw);
    int EndSnapshot();
    // rect: in the frame's pixels, for the raw files; shown: the same box in
    // the pixels of the image the view showed, for the colour files (null:
    // the same numbers as rect).
    void SetSaveRectangle(const tagRECT *rect, const tagRECT *shown = nullptr);
    // The box the user selected on the shown image (right and bottom
    // excluded; null: none): the colour files cut it from the image shown,
    // the raw files from where the pipeline's map places it in the frame.
    // Answers the line for the list of saved files when it has no one
    // place there and the raw files hold the whole frame; else "".
    std::string SetSaveSelection(const tagRECT *shown);
    // Writes each snapshot stream's still under numbered names in the
    // capture folder and lists the files written in m_strSavedFiles. 1 when
    // every file asked for was written; 0 when the save failed, after a
    // message naming the path it tried.
    int SaveImage();
    int SaveSubImage(int sub);
    bool SaveToFile(int sub);
    // folder/<name><number><-sub letter>.<ext>; nothing when the name is
    // empty or both sub and autoSave are 0.
    static void NextFileName(CStdStr<char> &name, int sub, int number, int autoSave);
    // The message box's answer: 1 without a message slot or for code 0; 5,
    // silently, for code 5.
    int FileError(int code, const char *name, unsigned flags);
    int FileError(const char *text, const char *name, unsigned flags);
    // A null image says the pipeline made no colour image of the still: no
    // colour file is written of it.
    void CaptureColorImage(const unsigned char *rgb, int width, int height, int bytesPerPixel, unsigned bytes);
    // 1 with the current frame; 0 with null and 0 when there are no frames.
    int CurrentFrame(unsigned char *&frame, unsigned &bytes);

    CSensorState *m_pState;
    bool m_bAutoSave = true;
    bool m_bVidCapAutoOpen = false; // the "VidCap Auto Open" option, kept for the main window
    unsigned char **m_ppFrames = nullptr;
    int *m_pnFrameBytes = nullptr;
    int m_nFrameSize = 0;
    int m_nFrameBuffers = 0;
    unsigned char *m_pWork = nullptr;
    int m_nWorkSize = 0;
    int m_nCaptureFrames = 0;
    int m_nCaptured = 0;
    int m_nCurrent = 0;
    int m_nPick = 0;
    int m_nAveraged = 0;
    int m_nAfterTrigger = 0;
    int m_nTaken = 0;
    bool m_bReview = false;
    bool m_bAutoSavePending = false;
    unsigned char *m_pColor = nullptr;
    int m_nColorSize = 0;
    int m_nColorWidth = 0;
    int m_nColorHeight = 0;
    _mi_camera_t *m_pCamera;
    _misc_regDump_ *m_pRegDump = nullptr; // the register-dump plan, rebuilt with the buffers
    int m_nWidth = 0;
    int m_nHeight = 0;
    CColorPipe *m_pColorPipe;
    _mi_sensorControl_t *m_pSensorControl;
    tagRECT m_rcSave{};
    tagRECT m_rcSaveShown{}; // empty: the colour files take m_rcSave's numbers
    // The last save wrote a file of a camera JPEG frame's own bytes (its
    // stream, its raw files): those hold the whole frame, whatever the
    // rectangle.
    bool m_bJpegFrameFileWritten = false;
    unsigned short *m_pColor16 = nullptr;
    int m_nColor16Size = 0;
    // The 16-bit colour image is made before the stages that bin, turn,
    // merge and crop the picture: it has the raw image's size.
    int m_nColor16Width = 0, m_nColor16Height = 0;
    // The 16-bit colour image holds the still's picture: the display sets it
    // with the 48-bit filter's answer, so that a refused frame leaves no
    // TIFF of a buffer nobody filled.
    bool m_bColor16Made = false;
    int m_nSaves = 0; // SaveImage calls, for the review
    // The registers misc_saveSnapshot kept before a still (C allocator).
    void *m_pSavedSnapshot = nullptr;

    CStdStr<char> m_strCaptureFile; // folder and base name chosen by the user, UTF-8
    CStdStr<char> m_strBase;
    CStdStr<char> m_strLastFolder;
    CStdStr<char> m_strAppPath;
    int m_nFileIndex = -1;
    CStdStr<char> m_strRawName, m_strTxtName, m_strTabName, m_strItxName, m_strCcrName, m_strDxrName;
    CStdStr<char> m_strBmpName, m_strTifName, m_strPngName, m_strDngName, m_strJpgName, m_strIcmName;
    CStdStr<char> m_strSavedFiles; // names written by the last save, each ending in "\n"
    // Number of the next snapshot series; main thread only.
    static int m_nSeries;

  private:
    struct SaveArea;
    bool PrepareSave(int sub, SaveArea &area);
    bool ProcessSubImage(int sub);
    int SaveNamedFiles(int sub);
    bool DecodeStill(SaveArea &area);
    void NormalizeFrame(SaveArea &area);
    void RunRawStages(SaveArea &area);
    bool LocatePostview(SaveArea &area);
    void TrimJpeg(SaveArea &area);
    static void FitArea(SaveArea &area);
    bool FrameHoldsPicture(const SaveArea &area);
    static unsigned long long ShortOf(const SaveArea &area);
    static void KeepWholePixels(SaveArea &area);
    void RunRawWriters(const SaveArea &area, const CStdStr<char> &description);
    void RunPictureWriters(const SaveArea &area, unsigned char *raw);
    void SaveRawPng(const SaveArea &area, const CStdStr<char> &name);
    void SaveDng(const SaveArea &area);
    bool ColorArea(const SaveArea &area, int &x, int &y, int &w, int &h) const;
    void RunColorWriters(const SaveArea &area, const CStdStr<char> &description);
    void SaveColorTiff(const unsigned char *image, int w, int h, int bits, const CStdStr<char> &description);
    void SaveWideTiff(const SaveArea &area, const CStdStr<char> &description);
    void NoteUnwritten(bool requested, const CStdStr<char> &name, const char *why);
    CStdStr<char> NoColorImageReason() const;
    void Saved(int result, const CStdStr<char> &name, const char *unfit = nullptr);
    void Skipped(const CStdStr<char> &name, const char *why);
    void Told(const std::string &line);
    void SaveStreams();
    void ReportSaveFailure(const std::vector<std::string> &unwritten, bool none);
    bool m_bSeriesSearched = false; // the series number came from a search
    int m_nSaveErrors = 0;          // failures met by the running SaveImage
    // While a snapshot is saved its failures are gathered into one message.
    bool m_bGathering = false;
    struct SaveFailure {
        std::string text, name;
        int error = 0; // the system's error number, 0 when none is known
    } m_failure;
    std::vector<std::string> m_written; // files the running save tried, without folder
    std::vector<std::string> m_skipped; // ticked formats the running save passed over, with why
    int WorkBytes(const mi_frame_geometry_t &frame) const;
    int ColorBytes() const;
    bool AllocFrames();
    void Failed();
};
