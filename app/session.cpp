// The per-sensor session of settings: save, snapshot and display values
// kept in the sensor's option group between runs.
#include "vistrelx.h"

#include "options.h"

#include "camera/apbase.h"
#include "camera/display.h"
#include "colorpipe/capture.h"
#include "colorpipe/zoom_range.h"
#include "gui/pages/path_bytes.h"

#include <QCoreApplication>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>

namespace {

// The values a stored option is applied at; below 0 means nothing was
// stored, and a value past what the state's use takes (a damaged store, a
// hand-edited one) leaves the state at its default as well.
struct LoadRange {
    int low, high;
};
constexpr LoadRange kAny = {0, INT_MAX};
constexpr LoadRange kFrames = {1, INT_MAX};
constexpr LoadRange kQuality = {1, 100}; // as the image-save page takes it
constexpr LoadRange kFlag = {0, 1};       // the capture cycles only at 1

struct SessionPair {
    const char *option;
    const char *state;
    LoadRange range;
};

const SessionPair kPairs[] = {
    {"Still Mode", "Still Mode", kAny},
    {"Still Num Frames", "Num Capture Frames", kFrames},
    {"Save 24bpp BMP", "Save 24bpp BMP", kAny},
    {"Save RAW", "Save RAW", kAny},
    {"Save TXT", "Save TXT", kAny},
    {"Save HEX", "Save HEX", kAny},
    {"Save ITX", "Save ITX", kAny},
    {"Save CCR", "Save CCR", kAny},
    {"Save DXR", "Save DXR", kAny},
    {"Save 48bpp COLOR TIFF", "Save 48bpp COLOR TIFF", kAny},
    {"Save JPEG", "Save JPEG", kAny},
    {"Save RAW JPEG", "Save RAW JPEG", kAny},
    {"Save BMP Info", "Save BMP Info", kAny},
    {"JPEG Quality (1-100)", "JPEG Quality (1-100)", kQuality},
    {"Save RAW PNG", "Save RAW PNG", kAny},
    {"Save PNG", "Save PNG", kAny},
    {"Save DNG", "Save DNG", kAny},
    {"Save Selection Rectangle", "Save Selection Rectangle", kAny},
    {"Video Screen Capture", "Video Screen Capture", kAny},
};

// The mouse selection types, 0 (off) to 4 (point).
constexpr int kLastMouseType = 4;

// The size of the image the stored selection was placed on.
constexpr const char *kMouseImageWidth = "Mouse Image Width";
constexpr const char *kMouseImageHeight = "Mouse Image Height";

// Where the stored selection lay in the frame the sensor sent, and that
// frame's size (0 when the view placed it nowhere).
constexpr const char *kMouseSensorKeys[] = {"Mouse Sensor Start X", "Mouse Sensor Start Y", "Mouse Sensor End X",
                                            "Mouse Sensor End Y",   "Mouse Sensor Width",   "Mouse Sensor Height"};

MouseSource load_mouse_source(COptions &options)
{
    int v[std::size(kMouseSensorKeys)];
    for (size_t i = 0; i < std::size(kMouseSensorKeys); ++i)
        v[i] = options.GetInt(kMouseSensorKeys[i], 0);
    // A damaged store's place reaching outside its frame is none.
    const bool inside = v[0] >= 0 && v[1] >= 0 && v[0] <= v[2] && v[1] <= v[3] && v[2] < v[4] && v[3] < v[5];
    return inside ? MouseSource{v[0], v[1], v[2], v[3], v[4], v[5]} : MouseSource{};
}

void store_mouse_source(COptions &options, const MouseSource &m)
{
    const int v[] = {m.x0, m.y0, m.x1, m.y1, m.frameWidth, m.frameHeight};
    for (size_t i = 0; i < std::size(kMouseSensorKeys); ++i)
        options.SetInt(kMouseSensorKeys[i], v[i]);
}

const SessionPair kRamPairs[] = {
    {"RAM Capture", "RAM Capture", kAny},
    {"RAM Capture MB", "RAM Capture MB", kAny},
    {"RAM Capture Cycle", "RAM Capture Cycle", kFlag},
};

// Values applied whatever they are, stored under the same name as state.
const char *const kVideoStates[] = {"VidCap Format", "VidCap Play FPS"};

int default_of(const char *key)
{
    return COptions::FindOptionDefaultInt(static_cast<TOptionID>(COptions::IsIntOption(key)));
}

bool flag_of(COptions &options, const char *key)
{
    return options.GetBool(static_cast<TOptionID>(COptions::IsIntOption(key)));
}

template <size_t N> void load_pairs(COptions &options, CColorPipe *pipe, const SessionPair (&pairs)[N])
{
    for (const SessionPair &p : pairs) {
        const int v = options.GetInt(p.option, default_of(p.option));
        const TState state = pipe->Str2State(p.state);
        if (state != 0 && v >= p.range.low && v <= p.range.high)
            pipe->SetState(state, v);
    }
}

void load_plain_states(COptions &options, CColorPipe *pipe, const char *const *names, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (TState state = pipe->Str2State(names[i]); state != 0)
            pipe->SetState(state, options.GetInt(names[i], default_of(names[i])));
}

// The stored file name, or the default folder followed by the name; the
// folder is made when missing, so that the first save after a fresh start
// (even in a home without a documents folder) has somewhere to go.
std::string file_or_default(COptions &options, const char *key, const QString &folder, const char *name)
{
    std::string stored = options.GetStr(key, "");
    if (!stored.empty())
        return stored;
    // The documents folder comes as Qt's text: a home whose name is not
    // UTF-8 is found again by its bytes, not made anew beside it, even
    // where a neighbour's name shows as the same text. A folder no byte of
    // the home names is not made: the first still then says it has no
    // folder to go to.
    bool named = false;
    const std::string made = PathBytes(folder, qgetenv("HOME"), &named).toStdString();
    if (!named)
        return {};
    std::error_code error;
    std::filesystem::create_directories(made, error);
    return made + name;
}

} // namespace

void VistrelX::loadSession()
{
    CColorPipe *pipe = m_pApBase ? m_pApBase->m_pColorPipe : nullptr;
    if (!pipe)
        return;
    COptions options(m_pApBase);
    CCapture *capture = captureObject();
    if (capture)
        capture->m_strAppPath = PathBytes(QCoreApplication::applicationFilePath()).toStdString();
    load_pairs(options, pipe, kPairs);
    load_plain_states(options, pipe, kVideoStates, std::size(kVideoStates));
    loadCaptureFiles(options, pipe, capture);
    load_pairs(options, pipe, kRamPairs);
    loadSelection(options);
    // A zoom the view cannot show (a damaged store, a hand-edited one) starts
    // at the default instead.
    const int zoom = options.GetInt(OPT_DISPLAY_ZOOM_PERCENT);
    pipe->SetState(DISPLAY_ZOOM_PERCENT,
                   ZoomPercentShown(zoom) ? zoom : COptions::FindOptionDefaultInt(OPT_DISPLAY_ZOOM_PERCENT));
}

// The stored selection comes back over the place it was drawn on: it is
// stored with the size of the image it was drawn on (a binned view, or
// another image file of the shared image-file session), and the view scales
// it from that size to the image it shows, as it does when the binning
// changes live. One stored without that size (or with a size no image has)
// is fitted into this image instead. Where it lay in the sensor's frame is
// stored too: the first frame shown moves it over that place again when an
// orientation, crop or stereo merge set since puts its scaled numbers over
// another one (not on an image file of another size, nor where the view
// does not show all of that place now). A box comes back with its corners in
// order, anchored at its first one. A row, a column or a cross lives in the
// start values alone, and the end values are what an earlier box left
// there: ordering them would move it.
void VistrelX::loadSelection(COptions &options)
{
    const int type = options.GetInt("Mouse Select Type", 0);
    const int x0 = options.GetInt("Mouse Start X", 0), x1 = options.GetInt("Mouse End X", 0);
    const int y0 = options.GetInt("Mouse Start Y", 0), y1 = options.GetInt("Mouse End Y", 0);
    const int width = options.GetInt(kMouseImageWidth, 0), height = options.GetInt(kMouseImageHeight, 0);
    {
        std::lock_guard<std::mutex> lock(mouseLock());
        m_Mouse.nMode = type >= 0 && type <= kLastMouseType ? type : 0;
        const bool box = m_Mouse.nMode == 3;
        m_Mouse.x0 = box ? std::min(x0, x1) : x0;
        m_Mouse.x1 = box ? std::max(x0, x1) : x1;
        m_Mouse.y0 = box ? std::min(y0, y1) : y0;
        m_Mouse.y1 = box ? std::max(y0, y1) : y1;
        m_Mouse.nAnchorX = m_Mouse.x0;
        m_Mouse.nAnchorY = m_Mouse.y0;
        m_Mouse.nWidth = m_Mouse.nHeight = 0;
        // Fitted into the size it holds for first: scaled from there, a
        // value past it (a damaged store) would land past any image.
        if (width > 0 && height > 0)
            m_Mouse.Constrain(width, height, false);
    }
    if (CDisplay *display = m_pApBase->m_pDisplay) {
        display->MouseConstrain();
        display->RestoreMouseSource(load_mouse_source(options));
    }
}

// The video and still file settings, in the order they are loaded.
void VistrelX::loadCaptureFiles(COptions &options, CColorPipe *pipe, CCapture *capture)
{
    pipe->SetState(VIDCAP_AUTO_PLAY_FPS, flag_of(options, "VidCap Auto Play FPS") ? 1 : 0);
    if (capture)
        capture->m_bVidCapAutoOpen = flag_of(options, "VidCap Auto Open");
    pipe->SetState(VIDCAP_FILENAME_INCREMENT, flag_of(options, "VidCap FileName Increment") ? 1 : 0);
    pipe->SetStateStr(VIDCAP_FILE, file_or_default(options, "VidCap File", m_sVideoDir, "/video.avi").c_str());
    if (!capture)
        return;
    capture->m_bAutoSave = flag_of(options, "Capture FileName Increment");
    capture->m_strCaptureFile = file_or_default(options, "Capture File", m_sCaptureDir, "/capture");
}

// The capture file name is kept too: a name typed on the image-save page
// would otherwise be lost at the next start.
void VistrelX::saveSession()
{
    CColorPipe *pipe = m_pApBase ? m_pApBase->m_pColorPipe : nullptr;
    if (!pipe)
        return;
    COptions options(m_pApBase);
    for (const SessionPair &p : kPairs)
        if (TState state = pipe->Str2State(p.state); state != 0)
            options.SetInt(p.option, pipe->GetState(state));
    for (const char *name : kVideoStates)
        if (TState state = pipe->Str2State(name); state != 0)
            options.SetInt(name, pipe->GetState(state));
    options.SetInt("VidCap Auto Play FPS", pipe->GetState(VIDCAP_AUTO_PLAY_FPS) != 0 ? 1 : 0);
    if (const CCapture *capture = captureObject()) {
        options.SetInt("VidCap Auto Open", capture->m_bVidCapAutoOpen ? 1 : 0);
        options.SetStr("Capture File", capture->m_strCaptureFile.c_str());
    }
    options.SetInt(OPT_DISPLAY_ZOOM_PERCENT, ZoomPercentOf(m_dZoom[0]));
    store_mouse_source(options, m_pApBase->m_pDisplay ? m_pApBase->m_pDisplay->MouseSourceOf() : MouseSource{});
    std::lock_guard<std::mutex> lock(mouseLock());
    options.SetInt("Mouse Select Type", m_Mouse.nMode);
    options.SetInt("Mouse Start X", m_Mouse.x0);
    options.SetInt("Mouse End X", m_Mouse.x1);
    options.SetInt("Mouse Start Y", m_Mouse.y0);
    options.SetInt("Mouse End Y", m_Mouse.y1);
    options.SetInt(kMouseImageWidth, m_Mouse.nWidth);
    options.SetInt(kMouseImageHeight, m_Mouse.nHeight);
}
