/*
 * Gives a page guarded access to the colour pipeline and the host, converts between numbers and
 * field text, and builds preset lines. Typed text is parsed into a value with a status; the
 * readers write their result only on success and otherwise set or clear the entry status. That
 * status, the refused field and the reason are shared state: StoreOnEntryEnd() clears the status,
 * runs the page's callback, and takes a status left behind as a refusal. RetellRefusal() later
 * repeats the refusal when the field shows another value.
 */
#include "controlpage.h"

#include "camera/sensor_state.h"
#include "camera/value_text.h"
#include "camera/winport.h"
#include "devicelib/mi_datatypes.h"
#include "devicelib/mi_reglookup.h"
#include "devicelib/mi_sensor.h"
#include "gui/propertybrowser/typed_number.h"
#include "presets/ini_saveregs.h"
#include "presets/inifile.h"
#include "return_kept.h"
#include "treepropertydlg.h"

#include <QLineEdit>

#include <algorithm>

// Dialog and state may both be null. The camera, sensor control and pipeline pointers are copied
// once, so a later change of them in the state is not seen here, whereas the host's function slots
// are looked up at each call.
ControlPage::ControlPage(TreePropertyDlg *dialog, CSensorState *state)
    : QWidget(dialog ? dialog->pageParent() : nullptr), m_pDialog(dialog), m_pSensorState(state),
      m_pCamera(state ? state->pCamera : nullptr), m_pSensorControl(state ? state->pSensorControl : nullptr),
      m_pColorPipe(state ? state->pColorPipe : nullptr)
{
    // An explicit hide keeps the page hidden when its parent is shown; it needs a show of its own.
    hide();
}

unsigned ControlPage::partId() const
{
    return m_pCamera && m_pCamera->sensor ? m_pCamera->sensor->sensor_type : 0;
}

// ---- colour pipeline and host -----------------------------------------------------

int ControlPage::GetState(TState state)
{
    return m_pColorPipe ? m_pColorPipe->GetState(state) : 0;
}

void ControlPage::SetState(TState state, int value)
{
    if (m_pColorPipe)
        m_pColorPipe->SetState(state, value);
}

const char *ControlPage::GetStateStr(TState state)
{
    return m_pColorPipe ? m_pColorPipe->GetStateStr(state) : nullptr;
}

void ControlPage::SetStateStr(TState state, const char *text)
{
    if (m_pColorPipe)
        m_pColorPipe->SetStateStr(state, text);
}

int ControlPage::GetPlayState(TPlayState state)
{
    if (!m_pSensorState || !m_pSensorState->GetPlayState)
        return 0;
    return m_pSensorState->GetPlayState(m_pSensorState->pHostContext, state);
}

void ControlPage::SetPlayState(TPlayState state, int on)
{
    if (m_pSensorState && m_pSensorState->SetPlayState)
        m_pSensorState->SetPlayState(m_pSensorState->pHostContext, state, on);
}

void ControlPage::GetSelectionRect(tagRECT *rect)
{
    if (!rect)
        return;
    // The host's answer is taken as it is. Without that slot the rectangle covers the whole
    // sensor, from 0,0 to its width and height, or is all zero when there is no sensor.
    if (m_pSensorState && m_pSensorState->GetSelectionRect) {
        m_pSensorState->GetSelectionRect(m_pSensorState->pHostContext, rect);
        return;
    }
    const _mi_sensor_t *sensor = m_pCamera ? m_pCamera->sensor : nullptr;
    *rect = tagRECT{0, 0, sensor ? static_cast<int>(sensor->width) : 0,
                    sensor ? static_cast<int>(sensor->height) : 0};
}

void ControlPage::GetRegSaveFormat(int *addressFormat, int *valueFormat)
{
    // The host fills locals, so a caller may pass null for a format it does not want; without the
    // slot both formats are 0.
    int address = 0, value = 0;
    if (m_pSensorState && m_pSensorState->GetRegSaveFormat)
        m_pSensorState->GetRegSaveFormat(m_pSensorState->pHostContext, &address, &value);
    if (addressFormat)
        *addressFormat = address;
    if (valueFormat)
        *valueFormat = value;
}

// ---- value text -----------------------------------------------------------------

QString ControlPage::SetItemValue(unsigned value, unsigned mask, int format)
{
    const int type = format < 0 ? m_nFormat : format;
    return QString::fromLatin1(FormatInt2Str(type, value, mask).c_str());
}

// Returns a bare number with no status, so a caller that must tell a bad entry from a value uses
// ReadItemValue() instead.
int ControlPage::GetItemValue(const QString &text, unsigned mask, int format)
{
    const int type = format < 0 ? m_nFormat : format;
    return static_cast<int>(FormatStr2Int(type, TypedNumberText(text).constData(), mask));
}

bool ControlPage::ReadItemNumber(const QString &text, double lo, double hi, double *number, int format)
{
    typed_value_t value{};
    if (!readTyped(text, 0xFFFFFFFF, format, &value))
        return false;
    // The full mask only limits the parse to 32 bits; the field's own lo..hi is checked here, and
    // the bounds are worded in the same format as the entry.
    if (value.status == TYPED_OUT_OF_RANGE || value.number < lo || value.number > hi) {
        const int type = format < 0 ? m_nFormat : format;
        auto shown = [&](double v) { return QString::fromLatin1(FormatDouble2Str(type, v, 0xFFFFFFFF).c_str()); };
        refuseRange(shown(lo), shown(hi));
        return false;
    }
    ShowEntryStatus(QString());
    *number = value.number;
    return true;
}

bool ControlPage::ReadItemReal(const QString &text, double lo, double hi, double *number, const QString &unit)
{
    if (text.trimmed().isEmpty()) {
        ShowEntryStatus(QString());
        return false;
    }
    const QString suffix = unit.isEmpty() ? QString() : QStringLiteral(" ") + unit;
    const QString loText = QString::number(lo, 'g', 4), hiText = QString::number(hi, 'g', 4);
    // The bounds are shown with four significant digits, and the parse accepts them as shown. With
    // hi = 0.123456 the message says 0.1235; typing 0.1235 passes, since the limit is the larger
    // of the two, and the clamp below stores 0.123456.
    const typed_value_t value = RealStr2Value(TypedNumberText(text).constData(), std::min(lo, loText.toDouble()),
                                              std::max(hi, hiText.toDouble()));
    if (value.status == TYPED_NOT_A_NUMBER) {
        ShowEntryStatus(notANumber(tr("Not a number")));
        return false;
    }
    if (value.status == TYPED_OUT_OF_RANGE) {
        refuseRange(loText, hiText + suffix);
        return false;
    }
    ShowEntryStatus(QString());
    *number = std::clamp(value.number, lo, hi);
    return true;
}

bool ControlPage::ReadItemValue(const QString &text, unsigned mask, unsigned *raw, int format)
{
    typed_value_t value{};
    if (!readTyped(text, mask, format, &value))
        return false;
    if (value.status == TYPED_OUT_OF_RANGE) {
        double lo = 0, hi = 0;
        // The bounds come from the mask and the type the text was parsed as, so the message
        // matches the way the entry was read.
        FormatValueRange(value.type, mask, &lo, &hi);
        auto shown = [&](double v) { return QString::fromLatin1(FormatDouble2Str(value.type, v, mask).c_str()); };
        refuseRange(shown(lo), shown(hi));
        return false;
    }
    ShowEntryStatus(QString());
    *raw = value.raw;
    return true;
}

void ControlPage::refuseRange(const QString &lo, const QString &hi)
{
    ShowEntryStatus(tr("Outside the range %1 to %2: nothing was stored.").arg(lo, hi));
}

// A field emptied on the way to a new entry is not an entry.
bool ControlPage::readTyped(const QString &text, unsigned mask, int format, typed_value_t *value)
{
    if (text.trimmed().isEmpty()) {
        ShowEntryStatus(QString());
        return false;
    }
    *value = FormatStr2Value(format < 0 ? m_nFormat : format, TypedNumberText(text).constData(), mask);
    // True means only that the text was a number. One out of range also returns true, and the
    // caller refuses it with its own bounds.
    if (value->status != TYPED_NOT_A_NUMBER)
        return true;
    ShowEntryStatus(value->type == MI_HEX ? tr("Not a hexadecimal number: nothing was stored.")
                                          : notANumber(tr("Not a decimal number")));
    return false;
}

QString ControlPage::notANumber(const QString &reason)
{
    return tr("%1: nothing was stored.").arg(reason);
}

void ControlPage::ShowEntryStatus(const QString &text)
{
    // Any new status ends the refusal in force, so code that wants to keep one has to set
    // m_pRefused again afterwards.
    m_pRefused = nullptr;
    m_sEntryStatus = text;
    if (m_pDialog)
        m_pDialog->showEntryStatus(text);
}

// Needs m_pRefused set. With "12" in the field the result reads like "Not a number: nothing was
// stored. The value in force is 12."
QString ControlPage::refusalInForce() const
{
    return tr("%1 The value in force is %2.").arg(m_sRefusal, m_pRefused->text().trimmed());
}

void ControlPage::RetellRefusal()
{
    // The comparison keeps an unchanged message from being sent again. The QPointer turns null if
    // the field is destroyed, which ends the retelling.
    if (!m_pRefused || refusalInForce() == m_sEntryStatus)
        return;
    // Held aside because ShowEntryStatus() clears m_pRefused.
    QLineEdit *field = m_pRefused;
    ShowEntryStatus(refusalInForce());
    m_pRefused = field;
}

void ControlPage::ForgetRefusal()
{
    m_pRefused = nullptr;
}

void ControlPage::RefuseEntry(QLineEdit *edit, const QString &why)
{
    // Must be copied first: StoreOnEntryEnd() passes m_sEntryStatus itself as `why`, and the clear
    // below would empty it. That clear makes RetellRefusal() see a difference and show the
    // message.
    m_sRefusal = why;
    m_pRefused = edit;
    m_sEntryStatus.clear();
    RetellRefusal();
}

void ControlPage::ShowInField(QLineEdit *edit, const QString &text)
{
    // setText() also resets the modified flag, so the field counts as untouched afterwards.
    if (!edit->hasFocus() || !edit->isModified())
        edit->setText(text);
}

void ControlPage::RememberShown(const QLineEdit *edit, const QString &text, double value,
                                const mi_shared_t<double> *inForce)
{
    m_Shown.insert(edit, {text.trimmed(), value, inForce});
}

bool ControlPage::AsShown(const QLineEdit *edit, double *value) const
{
    const auto shown = m_Shown.constFind(edit);
    // With 10.04 shown as "10.0", an untouched field yields 10.04, not 10.0. Spaces at the ends do
    // not count, as both texts are trimmed.
    if (shown == m_Shown.constEnd() || edit->text().trimmed() != shown->text)
        return false;
    *value = shown->value;
    return true;
}

bool ControlPage::InForceAsShown(const QLineEdit *edit) const
{
    const auto shown = m_Shown.constFind(edit);
    // The exact comparison of doubles is meant: the slightest move of the number in force makes
    // this false. So does a field remembered without `inForce`.
    return shown != m_Shown.constEnd() && shown->inForce && edit->text().trimmed() == shown->text &&
           mi_loadShared(*shown->inForce) == shown->value;
}

// A click into a field and out again is no entry: the text it shows is the
// value in force rounded for showing, and writing it back would change
// that value. Return on it is one, and writes what it shows.
void ControlPage::StoreOnEntryEnd(QLineEdit *edit, const std::function<void()> &enter)
{
    auto end = [this, edit, enter] {
        // Cleared first, so that a status found after enter() can only come from this entry.
        ShowEntryStatus(QString());
        enter();
        // Return emits returnPressed and then editingFinished; with the flag cleared, the second
        // does not store the entry again. RefuseEntry() quotes the field's text, so enter() must
        // have put the value in force there by now.
        edit->setModified(false);
        if (!m_sEntryStatus.isEmpty())
            RefuseEntry(edit, m_sEntryStatus);
    };
    connect(edit, &QLineEdit::returnPressed, this, end);
    connect(edit, &QLineEdit::editingFinished, this, [edit, end] {
        if (edit->isModified())
            end();
    });
    keep_return(edit);
}

// A bitfield that is not found gives no line: one without it would write
// the bitfield's value over the whole register.
QString ControlPage::IniCommand(FILE *file, _mi_camera_t *camera, const char *reg, const char *bitfield,
                                unsigned value, const char *comment)
{
    _mi_reg_data_t *record = camera && reg ? mi_FindRegister(camera, reg) : nullptr;
    if (!record)
        return QString();
    const mi_bitfield_t *field = nullptr;
    // A null or empty bitfield means the whole register, and `field` stays null.
    if (bitfield && *bitfield && !(field = mi_FindBitfield(camera, reg, bitfield)))
        return QString();
    int addressFormat = 0, valueFormat = 0;
    GetRegSaveFormat(&addressFormat, &valueFormat);
    const std::string line = std::string(Key2Str(GetKey(camera, addressFormat, record, field))) + "= " +
                             std::string(RegParams2Str(camera, record, field, value, addressFormat, valueFormat,
                                                       comment));
    if (file)
        fprintf(file, "%s\n", line.c_str());
    return QString::fromUtf8(line.c_str());
}

QString ControlPage::IniCommand(FILE *file, const char *reg, const char *bitfield, const char *comment)
{
    // The value is read from the cache before the register is looked up, so an unknown name is
    // still passed to GetBitfield().
    return IniCommand(file, m_pCamera, reg, bitfield, GetBitfield(reg, bitfield ? bitfield : "", true), comment);
}
