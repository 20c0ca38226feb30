// The program options in the user's settings store: program-wide, or in the
// group of the current sensor so that every sensor keeps its own values.
#pragma once

#include <QSettings>

#include <functional>
#include <string>

class CApBase;

// Option ids 0..248; -1 is "Unknown Option". Only the ids the window names
// itself are spelled out; the tables hold every id.
enum TOptionID : int {
    OPT_UNKNOWN = -1,
    OPT_LOAD_DEFAULT_ON_START = 129,
    OPT_FULL_AUTO_ON_START = 130,
    OPT_MONOCHROME_SENSOR = 131,
    OPT_PLAY_ON_START = 132,
    OPT_USER_TOOLBAR_SHOW = 174,
    OPT_USER_TOOLBAR2_SHOW = 175,
    OPT_TOOLBAR_LABELS = 180,
    OPT_PROBE_AT_STARTUP = 186,
    OPT_LAST_SENSOR_FILE_1 = 187,
    OPT_LAST_SENSOR_FILE_2 = 188,
    OPT_LAST_SENSOR_FILE_3 = 189,
    OPT_LAST_SENSOR_FILE_4 = 190,
    OPT_SENSOR_NAME = 207,
    OPT_JPEG_QUALITY = 227,
    OPT_DISPLAY_ZOOM_PERCENT = 233,
    OPT_STARTUP_DEFAULTS = 235,
    OPT_AUTO_REFRESH_DIALOGS = 243,
};

struct TOptionRow {
    int id;
    const char *key;
    int dflt;
};
struct TStringOptionRow {
    int id;
    const char *key;
};

extern const TOptionRow g_Options[];
extern const int g_OptionsCount; // 196, the first row "Unknown Option"
extern const TStringOptionRow g_StringOptions[];
extern const int g_StringOptionsCount; // 52

// Threads: a short-lived object used on the thread that made it; every
// thread makes its own (the settings store itself is safe for that).
// Text crosses to and from the C layers as bytes: UTF-8 is stored as text,
// any other bytes as they are, so that a stored path comes back as the same
// path whatever its name is made of.
class COptions : public QSettings {
  public:
    explicit COptions(CApBase *camera = nullptr);
    explicit COptions(const char *group);
    ~COptions() override;

    // The settings file a write failed for, once per failure: empty when no
    // write failed since the last call, or when the file failed before, was
    // handed out and cannot be written yet.
    static QString TakeUnsavedSettings();

    // The program-wide store for a thread that has no window to ask: `use`
    // runs on a store of its own, or not at all (false) once the
    // application has begun to go, since the store is built on it. The
    // program's end says so before it deletes the application.
    static bool ForOtherThread(const std::function<void(COptions &)> &use);
    static void SetApplicationEnded(bool ended);

    static int IsIntOption(const char *key);
    static int IsStrOption(const char *key);
    static int FindOption(const char *key);
    static const char *FindOption(TOptionID id);
    static int FindOptionDefaultInt(TOptionID id);
    static int FindOptionDefaultInt(const char *key);
    static bool FindOptionDefaultBool(TOptionID id);

    int GetInt(TOptionID id);
    int GetInt(const char *key, int dflt);
    bool GetBool(TOptionID id);
    std::string GetStr(TOptionID id, const char *dflt);
    std::string GetStr(const char *key, const char *dflt);
    void SetInt(TOptionID id, int v);
    void SetInt(const char *key, int v);
    void SetBool(TOptionID id, bool v);
    void SetStr(TOptionID id, const char *v);
    void SetStr(const char *key, const char *v);

    // The group name, or null when the store is program-wide.
    const char *group() const { return m_pGroup; }

  private:
    CApBase *m_pCamera = nullptr;
    const char *m_pGroup = nullptr;
};
