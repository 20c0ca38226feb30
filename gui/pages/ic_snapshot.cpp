#include "ic_snapshot.h"

#include "camera/value_text.h"
#include "gui/propertybrowser/typed_number.h"
#include "devicelib/mi_sensor.h"
#include "sensorlib/mi_sensorcontrol.h"
#include "sensorlib/misc_snapshot.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Parts whose on-chip processor runs stills under its own time-out.
const unsigned kFirmwareTimeoutParts[] = {16, 23, 37, 38, 39, 44, 46, 47, 55, 56, 62, 68, 74, 106};
// Parts that enable face detection through their own registers.
const unsigned kPreviewEnableParts[] = {103, 110, 111};

bool listed(const unsigned *begin, const unsigned *end, unsigned part)
{
    return std::find(begin, end, part) != end;
}

QString seconds_text(double seconds)
{
    return QString::fromLatin1(Flt2Str(seconds, 4, 1).c_str());
}

} // namespace

IC_Snapshot::IC_Snapshot(TreePropertyDlg *dialog, CSensorState *state) : ControlPage(dialog, state)
{
    ui.setupUi(this);
    // A count or time is stored whole once its entry ends, never the part
    // typed so far; the field then shows the value in force.
    StoreOnEntryEnd<IC_Snapshot>({{ui.lineEdit_Frames, &IC_Snapshot::onFramesChanged},
                                  {ui.lineEdit_Delay, &IC_Snapshot::onDelayChanged},
                                  {ui.lineEdit_Timeout, &IC_Snapshot::onTimeoutChanged},
                                  {ui.lineEdit_SocTimeout, &IC_Snapshot::onSocTimeoutChanged},
                                  {ui.lineEdit_Faces, &IC_Snapshot::onFacesChanged}},
                                 [this] { putValues(false); });
    connect(ui.checkBox_Average, &QCheckBox::clicked, this, &IC_Snapshot::onAverage);
    connect(ui.checkBox_GlobalReset, &QCheckBox::clicked, this, &IC_Snapshot::onGlobalReset);
    connect(ui.checkBox_ContinuousGrr, &QCheckBox::clicked, this, &IC_Snapshot::onContinuousGrr);
    connect(ui.checkBox_Smile, &QCheckBox::clicked, this, &IC_Snapshot::onSmile);
    connect(ui.checkBox_Blink, &QCheckBox::clicked, this, &IC_Snapshot::onBlink);
    connect(ui.checkBox_Face, &QCheckBox::clicked, this, &IC_Snapshot::onFace);
    const bool own = listed(std::begin(kPreviewEnableParts), std::end(kPreviewEnableParts), partId());
    m_FaceDetect = {own ? "PREVIEW_ENABLE" : "PREVIEW_CTRL", "FACED"};
    m_FaceOverlay = {own ? "FACED_CTRL" : "PREVIEW_CTRL", own ? "OVL_RECT_EN" : "FACEO"};
    m_SmileDetect = {own ? "PREVIEW_ENABLE" : "PREVIEW_CTRL", "SMILE"};
    hideUnsupported();
}

void IC_Snapshot::hideUnsupported()
{
    if (misc_supportsGlobalReset(m_pSensorControl) == MI_SENSOR_DOES_NOT_MATCH)
        ui.checkBox_GlobalReset->hide();
    if (misc_supportsContinuousGrr(m_pSensorControl) == MI_SENSOR_DOES_NOT_MATCH)
        ui.checkBox_ContinuousGrr->hide();
    if (!listed(std::begin(kFirmwareTimeoutParts), std::end(kFirmwareTimeoutParts), partId())) {
        ui.label_SocTimeout->hide();
        ui.lineEdit_SocTimeout->hide();
    }
    if (!exists(m_SmileTrigger))
        ui.checkBox_Smile->hide();
    if (!exists(m_BlinkTrigger))
        ui.checkBox_Blink->hide();
    const bool faces = exists(m_FaceTrigger);
    if (!faces)
        ui.checkBox_Face->hide();
    m_bFacesRow = faces && exists(m_FaceThreshold);
    if (!m_bFacesRow) {
        ui.label_Faces->hide();
        ui.lineEdit_Faces->hide();
    }
}

void IC_Snapshot::OnSetActive()
{
    CheckButtons();
    UpdateValues();
    EnableControls();
    ControlPage::OnSetActive();
}

void IC_Snapshot::SetIntFormat(EFormat format)
{
    m_nFormat = format;
    UpdateValues();
}

void IC_Snapshot::CheckButtons()
{
    BeginAccessRegs();
    ManualDlgCtrl(true);
    ui.checkBox_Average->setChecked(GetState(STILL_CAPTURE_AVERAGE) != 0);
    ui.checkBox_GlobalReset->setChecked(GetState(STILL_GLOBAL_RESET) != 0);
    ui.checkBox_ContinuousGrr->setChecked(GetState(CONTINUOUS_GRR) != 0);
    const std::pair<QCheckBox *, const field_t *> triggers[] = {
        {ui.checkBox_Smile, &m_SmileTrigger}, {ui.checkBox_Blink, &m_BlinkTrigger}, {ui.checkBox_Face, &m_FaceTrigger}};
    for (const auto &[box, bit] : triggers)
        if (exists(*bit))
            box->setChecked(GetBitfield(bit->reg, bit->bitfield, true) != 0);
    ManualDlgCtrl(false);
    EndAccessRegs();
}

void IC_Snapshot::UpdateValues()
{
    putValues(true);
}

// A field being typed in keeps its text while typing goes on.
void IC_Snapshot::putValues(bool keepTyping)
{
    BeginAccessRegs();
    ManualDlgCtrl(true);
    auto put = [keepTyping](QLineEdit *edit, const QString &text) {
        if (keepTyping)
            ShowInField(edit, text);
        else
            edit->setText(text);
    };
    // Signed, as the states hold them: a count a script set below zero shows
    // as that, not as its unsigned bits.
    put(ui.lineEdit_Frames, QString::number(GetState(NUM_CAPTURE_FRAMES)));
    put(ui.lineEdit_Delay, QString::number(GetState(DELAY_BEFORE_SNAP)));
    // Also while the dialog is not on screen: shown later without a refresh,
    // the field would hold a threshold no longer in force.
    if (m_bFacesRow)
        put(ui.lineEdit_Faces, SetItemValue(GetRegister(m_FaceThreshold.reg, true), 0xFF));
    if (m_pSensorControl) {
        const int ms = static_cast<int>(m_pSensorControl->snapshot_grab_timeout_ms);
        const QString text = seconds_text(ms / 1000.0);
        RememberShown(ui.lineEdit_Timeout, text, ms);
        put(ui.lineEdit_Timeout, text);
    }
    put(ui.lineEdit_SocTimeout, seconds_text(GetState(STILL_CAPTURE_TIMEOUT)));
    ManualDlgCtrl(false);
    EndAccessRegs();
}

void IC_Snapshot::onFramesChanged(const QString &text)
{
    double frames = 0;
    if (ReadItemNumber(text, 1, INT_MAX, &frames, Decimal))
        SetState(NUM_CAPTURE_FRAMES, static_cast<int>(frames));
}

void IC_Snapshot::onDelayChanged(const QString &text)
{
    double ms = 0;
    if (ReadItemNumber(text, 0, INT_MAX, &ms, Decimal))
        SetState(DELAY_BEFORE_SNAP, static_cast<int>(ms));
}

// The grab takes its time-out as an unsigned wait: a negative time would
// be weeks, so only a time an int of units holds is stored.
bool IC_Snapshot::typedTime(const QString &text, double unitsPerSecond, int *units)
{
    double seconds = 0;
    if (text.trimmed().isEmpty()) {
        ShowEntryStatus(QString());
        return false;
    }
    if (!RealStr2Double(TypedNumberText(text).constData(), &seconds)) {
        ShowEntryStatus(notANumber(tr("Not a number")));
        return false;
    }
    if (seconds < 0) {
        ShowEntryStatus(tr("A time-out cannot be negative: nothing was stored."));
        return false;
    }
    const double rounded = std::floor(seconds * unitsPerSecond + 0.5);
    if (!(rounded <= INT_MAX)) {
        const QString longest = QString::number(INT_MAX / unitsPerSecond, 'g', 10);
        ShowEntryStatus(tr("A time-out can be at most %1 s: nothing was stored.").arg(longest));
        return false;
    }
    ShowEntryStatus(QString());
    *units = static_cast<int>(rounded);
    return true;
}

// The field shows tenths of a second: its text as shown stands for the
// time it was shown from, which Return would otherwise round.
void IC_Snapshot::onTimeoutChanged(const QString &text)
{
    int ms = 0;
    double shown = 0;
    if (!m_pSensorControl)
        return;
    if (AsShown(ui.lineEdit_Timeout, &shown) && ui.lineEdit_Timeout->text() == text) {
        ShowEntryStatus(QString());
        m_pSensorControl->snapshot_grab_timeout_ms = static_cast<int>(shown);
    } else if (typedTime(text, 1000.0, &ms)) {
        m_pSensorControl->snapshot_grab_timeout_ms = ms;
    }
}

// The modules that wait for a firmware still count whole seconds.
void IC_Snapshot::onSocTimeoutChanged(const QString &text)
{
    int seconds = 0;
    if (typedTime(text, 1.0, &seconds))
        SetState(STILL_CAPTURE_TIMEOUT, seconds);
}

// The threshold is shown in the page format, so it is read back in it.
void IC_Snapshot::onFacesChanged(const QString &text)
{
    unsigned threshold = 0;
    if (!ReadItemValue(text, 0xFF, &threshold))
        return;
    BeginAccessRegs();
    SetRegister(m_FaceThreshold.reg, threshold);
    EndAccessRegs();
}

void IC_Snapshot::onAverage()
{
    SetState(STILL_CAPTURE_AVERAGE, ui.checkBox_Average->isChecked() ? 1 : 0);
}

void IC_Snapshot::onGlobalReset()
{
    SetState(STILL_GLOBAL_RESET, ui.checkBox_GlobalReset->isChecked() ? 1 : 0);
}

void IC_Snapshot::onContinuousGrr()
{
    SetState(CONTINUOUS_GRR, ui.checkBox_ContinuousGrr->isChecked() ? 1 : 0);
}

// A trigger box that wrote nothing would untick itself at the next refresh.
void IC_Snapshot::onSmile()
{
    trigger(ui.checkBox_Smile, m_SmileTrigger, {m_FaceDetect, m_FaceOverlay, m_SmileDetect});
}

void IC_Snapshot::onBlink()
{
    trigger(ui.checkBox_Blink, m_BlinkTrigger, {m_FaceDetect, m_FaceOverlay, m_SmileDetect});
}

void IC_Snapshot::onFace()
{
    trigger(ui.checkBox_Face, m_FaceTrigger, {m_FaceDetect, m_FaceOverlay});
}

// Ticking turns the detection it needs on first; unticking clears only the
// trigger's own bit.
void IC_Snapshot::trigger(QCheckBox *box, const field_t &bit, std::initializer_list<field_t> enables)
{
    const bool on = box->isChecked();
    BeginAccessRegs();
    if (on)
        for (const field_t &f : enables)
            SetBitfield(f.reg, f.bitfield, 1);
    SetBitfield(bit.reg, bit.bitfield, on ? 1 : 0);
    EndAccessRegs();
}
