#include "options.h"

#include "camera/apbase.h"
#include "devicelib/mi_ascii.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace {

// Whether the application has begun to go; held shared while another
// thread uses a store of its own, alone as the program's end says it goes.
std::shared_mutex g_applicationMutex;
bool g_bApplicationEnded = false;

// A settings file a write failed for and not yet handed out, and the one
// last handed out: a failure is told once, until a write to that file
// succeeds again or another file fails. Any thread's options may fail, the
// main thread tells.
std::mutex g_unsavedMutex;
QString g_unsavedFile;
QString g_unsavedTold;

QString key_text(const char *key)
{
    return QString::fromUtf8(key ? key : "");
}

// A stored text is most often a path, and a path is bytes: a name that is
// not UTF-8 (made under another locale, copied from another system) would
// come back with its odd bytes replaced, and name another file or folder.
// Such a value is kept as bytes, which the store writes escaped and reads
// back whole; UTF-8 stays text, as every value stored before reads.
QVariant stored_text(const char *v)
{
    const QByteArray bytes(v ? v : "");
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    return bytes;
}

std::string text_of(const QVariant &v)
{
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray().toStdString();
    return v.toString().toUtf8().toStdString();
}

// The first row of the table with that key; the "Unknown Option" row has
// no id of its own.
template <typename Row> int id_of_key(const Row *rows, int count, const char *key)
{
    if (!key)
        return -1;
    for (int i = 0; i < count; ++i)
        if (osal_stricmp(rows[i].key, key) == 0)
            return rows[i].id;
    return -1;
}

} // namespace

bool COptions::ForOtherThread(const std::function<void(COptions &)> &use)
{
    const std::shared_lock<std::shared_mutex> lock(g_applicationMutex);
    if (g_bApplicationEnded || !QCoreApplication::instance())
        return false;
    COptions options;
    use(options);
    return true;
}

void COptions::SetApplicationEnded(bool ended)
{
    const std::unique_lock<std::shared_mutex> lock(g_applicationMutex);
    g_bApplicationEnded = ended;
}

COptions::COptions(CApBase *camera) : m_pCamera(camera)
{
    if (camera && camera->m_pCamera && camera->m_pCamera->sensor) {
        m_pGroup = camera->m_pCamera->sensor->sensor_name;
        beginGroup(key_text(m_pGroup));
    }
}

COptions::COptions(const char *group) : m_pGroup(group)
{
    if (group)
        beginGroup(key_text(group));
}

// Written here, where the outcome can be seen: left to the store, a write
// that fails is dropped without a word.
COptions::~COptions()
{
    sync();
    const bool failed = status() == QSettings::AccessError;
    const QString file = fileName();
    std::lock_guard<std::mutex> lock(g_unsavedMutex);
    if (!failed) {
        // Only a file that can be written again ends the failure told: a
        // store only read reports no failure either.
        if (file == g_unsavedTold && QFileInfo(file).isWritable())
            g_unsavedTold.clear();
        return;
    }
    if (g_unsavedFile.isEmpty() && file != g_unsavedTold)
        g_unsavedFile = file;
}

QString COptions::TakeUnsavedSettings()
{
    std::lock_guard<std::mutex> lock(g_unsavedMutex);
    if (!g_unsavedFile.isEmpty())
        g_unsavedTold = g_unsavedFile;
    return std::exchange(g_unsavedFile, QString());
}

// ---- table look-ups -------------------------------------------------------------

int COptions::IsIntOption(const char *key)
{
    return id_of_key(g_Options, g_OptionsCount, key);
}

int COptions::IsStrOption(const char *key)
{
    return id_of_key(g_StringOptions, g_StringOptionsCount, key);
}

int COptions::FindOption(const char *key)
{
    int id = IsIntOption(key);
    return id != -1 ? id : IsStrOption(key);
}

const char *COptions::FindOption(TOptionID id)
{
    for (int i = 0; i < g_OptionsCount; ++i)
        if (g_Options[i].id == id)
            return g_Options[i].key;
    for (int i = 0; i < g_StringOptionsCount; ++i)
        if (g_StringOptions[i].id == id)
            return g_StringOptions[i].key;
    return g_Options[0].key;
}

int COptions::FindOptionDefaultInt(TOptionID id)
{
    for (int i = 0; i < g_OptionsCount; ++i)
        if (g_Options[i].id == id)
            return g_Options[i].dflt;
    return 0;
}

int COptions::FindOptionDefaultInt(const char *key)
{
    return FindOptionDefaultInt(static_cast<TOptionID>(IsIntOption(key)));
}

bool COptions::FindOptionDefaultBool(TOptionID id)
{
    for (int i = 0; i < g_OptionsCount; ++i)
        if (g_Options[i].id == id)
            return g_Options[i].dflt != 0;
    return false;
}

// ---- reads and writes -------------------------------------------------------------

int COptions::GetInt(TOptionID id)
{
    return value(key_text(FindOption(id)), FindOptionDefaultInt(id)).toInt();
}

int COptions::GetInt(const char *key, int dflt)
{
    return value(key_text(key), dflt).toInt();
}

bool COptions::GetBool(TOptionID id)
{
    return value(key_text(FindOption(id)), FindOptionDefaultBool(id)).toBool();
}

std::string COptions::GetStr(TOptionID id, const char *dflt)
{
    return GetStr(FindOption(id), dflt);
}

std::string COptions::GetStr(const char *key, const char *dflt)
{
    return text_of(value(key_text(key), stored_text(dflt)));
}

void COptions::SetInt(TOptionID id, int v)
{
    SetInt(FindOption(id), v);
}

void COptions::SetInt(const char *key, int v)
{
    setValue(key_text(key), v);
}

// Kept as a number: the settings file holds a truth value as the text
// "true", which reads back as 0 through GetInt.
void COptions::SetBool(TOptionID id, bool v)
{
    setValue(key_text(FindOption(id)), v ? 1 : 0);
}

void COptions::SetStr(TOptionID id, const char *v)
{
    SetStr(FindOption(id), v);
}

void COptions::SetStr(const char *key, const char *v)
{
    setValue(key_text(key), stored_text(v));
}
