#include "sc_exposure.h"

#include "devicelib/mi_imagetypes.h"
#include "sensorlib/misc_gain.h"
#include "sensorlib/misc_integ.h"
#include "sensorlib/misc_reglist.h"
#include "sensorlib/misc_shared.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

using Parts = std::initializer_list<unsigned>;

bool in(unsigned part, Parts parts)
{
    return std::find(parts.begin(), parts.end(), part) != parts.end();
}

// Parts supported whatever their registers, and parts whose row time is
// not asked because their integration model has none.
const Parts kAlwaysSupported = {58, 113};
const Parts kNoRowTimeTest = {44, 46, 54, 55, 56, 62, 68, 95, 99};
// The global row is the column gain here; there it is the analogue gain
// under digital colour gains.
const Parts kColumnGainParts = {64, 65, 91, 92, 108};
const Parts kAnalogGainParts = {84, 89, 96, 97, 101, 107, 109, 112, 113, 116, 117};
// HDR parts whose exposure stays in the user's hands.
const Parts kHdrManualParts = {89, 98};
const Parts kFirmwareTrackParts = {75, 104, 115};

const int kAeListRoom = 8;
const int kWriteListRoom = 100;

// A ratio as the thousandths the relative-gain states hold.
int thousandths(double ratio)
{
    return static_cast<int>(std::clamp(ratio * 1000 + 0.5, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// A locked ratio of 0 or less (a script or preset can set one) would divide
// by zero; it counts as 1, as new ratios from zero gains do.
double locked_ratio(int state)
{
    return state > 0 ? state / 1000.0 : 1.0;
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// A register list released on every path.
struct RegList {
    explicit RegList(int room) { ok = misc_CreateRegList(&list, room) == 0; }
    ~RegList() { misc_DestroyRegList(&list); }
    RegList(const RegList &) = delete;
    RegList &operator=(const RegList &) = delete;
    mi_regList_t list{};
    bool ok;
};

// Whether a record gives a range; one that gives none takes any number
// above 0.
bool has_range(double lo, double hi)
{
    return lo >= 0 && hi >= lo && hi > 0;
}

} // namespace

SC_Exposure::SC_Exposure(TreePropertyDlg *dialog, CSensorState *state) : ControlPage(dialog, state)
{
    ui.setupUi(this);
    CalibrateShutterSlider(*ui.horizontalSlider_Exposure);
    CalibrateGainSliders();
    connect(ui.checkBox_AE, &QCheckBox::clicked, this, &SC_Exposure::onAE);
    connect(ui.checkBox_Absolute, &QCheckBox::clicked, this, &SC_Exposure::onAbsolute);
    connect(ui.checkBox_Lock, &QCheckBox::clicked, this, &SC_Exposure::onLock);
    connect(ui.checkBox_Freeze, &QCheckBox::clicked, this, &SC_Exposure::onFreeze);
    connect(ui.horizontalSlider_Exposure, &QSlider::valueChanged, this, &SC_Exposure::onExposureChanged);
    StoreOnEntryEnd(ui.lineEdit_Exposure, [this] { onEditExposure(); });
    connect(ui.horizontalSlider_Red, &QSlider::valueChanged, this, &SC_Exposure::onRedGainChanged);
    connect(ui.horizontalSlider_Green, &QSlider::valueChanged, this, &SC_Exposure::onGreenGainChanged);
    connect(ui.horizontalSlider_Blue, &QSlider::valueChanged, this, &SC_Exposure::onBlueGainChanged);
    StoreOnEntryEnd(ui.lineEdit_Red, [this] { onEditRedGain(); });
    StoreOnEntryEnd(ui.lineEdit_Green, [this] { onEditGreenGain(); });
    StoreOnEntryEnd(ui.lineEdit_Blue, [this] { onEditBlueGain(); });
    connect(ui.horizontalSlider_Global, &QSlider::valueChanged, this, &SC_Exposure::onGlobalGainChanged);
    connect(ui.comboBox_Global, &QComboBox::currentIndexChanged, this, &SC_Exposure::onGlobalGainSelected);
    StoreOnEntryEnd(ui.lineEdit_Global, [this] { onEditGlobalGain(); });
    connect(ui.pushButton_DefaultGain, &QPushButton::clicked, this, &SC_Exposure::onDefaultGain);
}

// ---- the page contract -------------------------------------------------------------

bool SC_Exposure::IsSupported()
{
    _mi_sensorControl_t *rec = m_pSensorControl;
    if (!rec || !m_pCamera || !m_pCamera->sensor)
        return false;
    const unsigned part = partId();
    if (in(part, kAlwaysSupported))
        return true;
    if (!in(part, kNoRowTimeTest) &&
        misc_computeRowTime(rec, 0, static_cast<int32_t>(m_pCamera->sensor->width)) < 2)
        return false;
    for (const char *name : {rec->integ_reg, rec->red_gain_reg, rec->green1_gain_reg, rec->green2_gain_reg,
                             rec->blue_gain_reg})
        if (!*name || !Exists(name))
            return false;
    return strcmp(rec->red_gain_reg, rec->green1_gain_reg) != 0;
}

void SC_Exposure::OnPageAdded()
{
    if (!m_pSensorControl)
        return;
    MonitorAdd(m_pSensorControl->integ_reg, 0);
    MonitorRecord(&m_pSensorControl->exposure, 0);
    FollowRowTime();
    for (const char *name : {m_pSensorControl->red_gain_reg, m_pSensorControl->green1_gain_reg,
                             m_pSensorControl->global_gain_reg, m_pSensorControl->blue_gain_reg})
        MonitorAdd(name, 1);
}

// The time shown is the rows' time: it follows the registers the row time
// reads too. Which ones depends on the context and mode the sensor is in,
// so the set is asked again whenever it may have changed (a write of one of
// them, or a return to the page after writes not watched meanwhile) and
// the registers new to it are watched from then on.
void SC_Exposure::FollowRowTime()
{
    for (const char *name : misc_rowTimeRegisters(m_pSensorControl)) {
        const QString reg = QString::fromLatin1(name).section(':', 0, 0).toUpper();
        if (!m_RowTimeWatched.contains(reg) && MonitorAdd(name, 0))
            m_RowTimeWatched.insert(reg);
    }
}

// The slider's range is the exposure range of the row time in force, which
// follows the same registers as the time shown.
void SC_Exposure::OnSetActive()
{
    FollowRowTime();
    CalibrateShutterSlider(*ui.horizontalSlider_Exposure);
    GainTitle();
    LoadConfigFromSensor();
    UpdateValues();
    CheckButtons();
    EnableControls();
}

void SC_Exposure::OnAutoUpdate(int state, int)
{
    ManualDlgCtrl(true);
    switch (state) {
    case AUTO_EXPOSURE:
        CheckButtons();
        EnableControls();
        break;
    case MINIMUM_GAIN:
    case GAIN_TABLE_SELECT:
    case GAIN_TABLE_RESET:
    case GLOBAL_GAIN_TABLE_SELECT:
    case GLOBAL_GAIN_TABLE_RESET:
        CalibrateGainSliders();
        LoadConfigFromSensor();
        UpdateValues();
        break;
    case SHOW_MIN_GAIN_AS_1:
        GainTitle();
        UpdateValues();
        CheckButtons();
        break;
    default:
        break;
    }
    ManualDlgCtrl(false);
}

void SC_Exposure::OnRegChanged(int id, unsigned)
{
    if (id != 0 && id != 1)
        return;
    if (id == 0) {
        FollowRowTime();
        CalibrateShutterSlider(*ui.horizontalSlider_Exposure);
    }
    LoadConfigFromSensor();
    UpdateValues();
}

// ---- presentation --------------------------------------------------------------------

void SC_Exposure::CalibrateGainSliders()
{
    const struct {
        QLabel *label;
        QSlider *slider;
        QLineEdit *edit;
    } rows[] = {{ui.label_Red, ui.horizontalSlider_Red, ui.lineEdit_Red},
                {ui.label_Green, ui.horizontalSlider_Green, ui.lineEdit_Green},
                {ui.label_Blue, ui.horizontalSlider_Blue, ui.lineEdit_Blue}};
    for (const auto &row : rows) {
        const bool shown = CalibrateColorGainSlider(*row.slider) != 0;
        for (QWidget *w : {static_cast<QWidget *>(row.label), static_cast<QWidget *>(row.slider),
                           static_cast<QWidget *>(row.edit)})
            w->setVisible(shown);
    }
    const int n = CalibrateGlobalGainSlider(*ui.horizontalSlider_Global);
    ui.label_Global->setVisible(n > 0);
    ui.lineEdit_Global->setVisible(n > 0);
    m_bSlider = n > 5;
    ui.horizontalSlider_Global->setVisible(m_bSlider);
    ui.comboBox_Global->setVisible(n > 0 && !m_bSlider);
    if (n <= 0 || m_bSlider)
        return;
    ManualDlgCtrl(true);
    ui.comboBox_Global->clear();
    for (int s = ui.horizontalSlider_Global->minimum(); s <= ui.horizontalSlider_Global->maximum(); ++s)
        ui.comboBox_Global->addItem(QString("%1 X").arg(misc_calcGlobalGainStepValue(m_pSensorControl, s)), s);
    ManualDlgCtrl(false);
}

void SC_Exposure::GainTitle()
{
    QString title = GetState(SHOW_MIN_GAIN_AS_1) ? tr("Normalized Gain") : tr("Gain");
    const unsigned part = partId();
    if (in(part, kColumnGainParts)) {
        ui.label_Global->setText(tr("Column"));
    } else if (in(part, kAnalogGainParts)) {
        ui.label_Global->setText(tr("Analog"));
        title = tr("Digital Gain");
    }
    if (ui.groupBox_Gain->title() != title)
        ui.groupBox_Gain->setTitle(title);
}

void SC_Exposure::LoadConfigFromSensor()
{
    _mi_sensorControl_t *rec = m_pSensorControl;
    if (!rec)
        return;
    ManualDlgCtrl(true);
    ui.horizontalSlider_Exposure->setValue(nice_exposure(mi_loadShared(rec->exposure)));
    ui.horizontalSlider_Red->setValue(misc_calcGainValueStep(rec, mi_loadShared(rec->red_gain)));
    ui.horizontalSlider_Green->setValue(misc_calcGainValueStep(rec, mi_loadShared(rec->green1_gain)));
    ui.horizontalSlider_Blue->setValue(misc_calcGainValueStep(rec, mi_loadShared(rec->blue_gain)));
    const int global = misc_calcGlobalGainValueStep(rec, mi_loadShared(rec->global_gain));
    if (m_bSlider)
        ui.horizontalSlider_Global->setValue(global);
    else
        ui.comboBox_Global->setCurrentIndex(global - ui.horizontalSlider_Global->minimum());
    ManualDlgCtrl(false);
}

void SC_Exposure::UpdateValues()
{
    _mi_sensorControl_t *rec = m_pSensorControl;
    if (!rec)
        return;
    const double inForce = mi_loadShared(rec->exposure);
    double t = inForce;
    if (GetState(ROUND_EXPOSURE))
        t = Step2Expos(nice_exposure(t));
    QString text, unit = "ms";
    if (t < 0.00012) {
        text = fixed(t * 1000000, 0);
        unit = QStringLiteral("\u00b5s");
    } else if (t < 0.009) {
        text = fixed(t * 1000, 3);
    } else if (t < 0.02) {
        text = fixed(t * 1000, 2);
    } else if (t < 0.9) {
        text = fixed(t * 1000, 1);
    } else {
        text = fixed(t, 2);
        unit = "s";
    }
    ui.lineEdit_Exposure->setText(text);
    ui.label_ms->setText(unit);
    // Rounded to the slider's step or to the places shown, the text stands
    // for the time in force.
    RememberShown(ui.lineEdit_Exposure, text, inForce);
    showGain(ui.lineEdit_Global, rec->global_gain, 1.0);
    const double scale = GetState(SHOW_MIN_GAIN_AS_1) && rec->min_gain > 0 ? rec->min_gain.load() : 1.0;
    showGain(ui.lineEdit_Red, rec->red_gain, scale);
    showGain(ui.lineEdit_Green, rec->green1_gain, scale);
    showGain(ui.lineEdit_Blue, rec->blue_gain, scale);
}

// A gain shown to three places stands for the gain it was shown from: read
// back, a ladder that truncates would take it to the step below (1.03125x
// shows as 1.031) at each Return.
void SC_Exposure::showGain(QLineEdit *edit, const mi_shared_t<double> &inForce, double scale)
{
    const double gain = mi_loadShared(inForce);
    const QString text = fixed(gain / scale, 3);
    edit->setText(text);
    RememberShown(edit, text, gain, &inForce);
}

// Only within the range a typed gain is held to: a gain in force outside it
// (a code written elsewhere) is refused as its text would be, not moved into
// the range by the setter. 0, nothing to write, while that gain is in
// force: its code, which may be off the ladder, stays.
bool SC_Exposure::shownGain(const QLineEdit *edit, double lo, double hi, double *gain) const
{
    double shown = 0;
    if (!AsShown(edit, &shown) || (has_range(lo, hi) && (shown < lo || shown > hi)))
        return false;
    *gain = InForceAsShown(edit) ? 0 : shown;
    return true;
}

// The sensor's own automatic exposure when it has one; else the pipeline's,
// which a sensor with an on-chip processor never uses.
bool SC_Exposure::autoExposureOn()
{
    const int own = misc_getAutoExposure(m_pSensorControl);
    if (own <= 1)
        return own == 1;
    return GetState(AUTO_EXPOSURE) && !mi_IsSOC(m_pCamera);
}

void SC_Exposure::CheckButtons()
{
    ManualDlgCtrl(true);
    ui.checkBox_AE->setChecked(autoExposureOn());
    ui.checkBox_Absolute->setChecked(!GetState(SHOW_MIN_GAIN_AS_1));
    if (GetState(MONOCHROME))
        ui.checkBox_Lock->setChecked(true);
    ui.checkBox_Freeze->setChecked(GetState(AUTO_EXPOSURE_FREEZE_GAINS) != 0);
    ManualDlgCtrl(false);
}

// HDR read-outs set their own exposures, except on the parts that leave
// them to the user.
bool SC_Exposure::hdrLocked()
{
    if (!m_pCamera || !m_pCamera->sensor || in(partId(), kHdrManualParts))
        return false;
    const int type = static_cast<int>(m_pCamera->sensor->image_type);
    return type == MI_BAYER_12_HDR || type == MI_BAYER_14_HDR || type == MI_BAYER_20 || type == MI_BAYER_10_IHDR;
}

void SC_Exposure::EnableControls()
{
    const bool hdr = hdrLocked();
    const bool cameraMode = Exists("CAM_MODE_SELECT") && GetRegister("CAM_MODE_SELECT", true) == 1;
    ui.checkBox_AE->setEnabled(!cameraMode && !hdr);
    const bool manual = !autoExposureOn() && !hdr;
    for (QWidget *w : std::initializer_list<QWidget *>{
             ui.label_PixelIntegrationTime, ui.lineEdit_Exposure, ui.label_ms, ui.horizontalSlider_Exposure,
             ui.label_Red, ui.horizontalSlider_Red, ui.lineEdit_Red, ui.label_Green, ui.horizontalSlider_Green,
             ui.lineEdit_Green, ui.label_Blue, ui.horizontalSlider_Blue, ui.lineEdit_Blue, ui.label_Global,
             ui.horizontalSlider_Global, ui.lineEdit_Global, ui.comboBox_Global, ui.checkBox_Freeze,
             ui.checkBox_Lock, ui.pushButton_DefaultGain})
        w->setEnabled(manual);
}

// ---- writes --------------------------------------------------------------------------

void SC_Exposure::SetExposureRegisters(double seconds)
{
    RegList writes(kWriteListRoom);
    if (!writes.ok || !m_pColorPipe)
        return;
    m_pColorPipe->SetExposureTime(seconds, &writes.list);
    if (writes.list.count == 0)
        return;
    BeginAccessRegs();
    // The first versions of part 12 have no grouped hold.
    const bool hold = !(partId() == 12 && m_pCamera->sensor->version < 4);
    if (hold)
        Sync(true);
    SetRegisterValues(&writes.list);
    if (hold)
        Sync(false);
    EndAccessRegs();
}

void SC_Exposure::SetGainRegisters(double global, double red, double green, double blue)
{
    RegList writes(kWriteListRoom);
    if (!writes.ok)
        return;
    const bool locked = ui.checkBox_Lock->isChecked();
    if (locked) {
        const double rr = locked_ratio(GetState(RELATIVE_RED_GAIN));
        const double rb = locked_ratio(GetState(RELATIVE_BLUE_GAIN));
        if (red > 0 && green == 0 && blue == 0) {
            green = red / rr;
            blue = rb * green;
        } else if (green > 0 && red == 0 && blue == 0) {
            red = rr * green;
            blue = rb * green;
        } else if (blue > 0 && red == 0 && green == 0) {
            green = blue / rb;
            red = rr * green;
        }
    }
    misc_setGainValues(m_pSensorControl, global, red, green, green, blue, &writes.list, 0);
    if (writes.list.count > 0) {
        BeginAccessRegs();
        SetRegisterValues(&writes.list);
        EndAccessRegs();
    }
    if (!locked && (red > 0 || green > 0 || blue > 0))
        NewRatios();
}

// The pipeline only records ratios set here, so that it does not write the
// gains again from them.
void SC_Exposure::NewRatios()
{
    _mi_sensorControl_t *rec = m_pSensorControl;
    if (!rec || !m_pColorPipe)
        return;
    const double red = mi_loadShared(rec->red_gain), green = mi_loadShared(rec->green1_gain),
                 blue = mi_loadShared(rec->blue_gain);
    const bool known = green != 0 && red != 0 && blue != 0;
    const double rr = known ? red / green : 1.0;
    const double rb = known ? blue / green : 1.0;
    m_pColorPipe->m_bRatioUpdate = 1;
    SetState(RELATIVE_RED_GAIN, thousandths(rr));
    SetState(RELATIVE_BLUE_GAIN, thousandths(rb));
    m_pColorPipe->m_bRatioUpdate = 0;
}

// ---- slots -----------------------------------------------------------------------------

void SC_Exposure::onAE()
{
    if (ManualDlgCtrl())
        return;
    const bool on = ui.checkBox_AE->isChecked();
    RegList writes(kAeListRoom);
    if (writes.ok && misc_setAutoExposure(m_pSensorControl, on ? 1 : 0, &writes.list) == 0)
        SetRegisterList(&writes.list);
    else
        firmwareAutoExposure(on);
    EnableControls();
}

// Sensors whose automatic exposure is not a register switch; the answers of
// their firmware commands tell nothing the page could show.
void SC_Exposure::firmwareAutoExposure(bool on)
{
    const unsigned part = partId();
    if (part == 61) {
        Stop(true);
        SetRegister("AE_TRACK_ALGO", on ? 31 : 0);
        SetRegister("SYSMGR_NEXT_STATE", 40);
        SendCommand(1);
        Stop(false);
    } else if (in(part, kFirmwareTrackParts)) {
        Stop(true);
        SetBitfield("AE_TRACK_ALGO", "AE_TRACK_EXEC_AUTOMATIC_EXPOSURE", on ? 1 : 0);
        SetParamWord(0, 0x2800);
        SendCommand(0x8100);
        Stop(false);
    } else if (in(part, kHdrManualParts)) {
        Stop(true);
        SetBitfield("SMIA_TEST", "EMBEDDED_STATS_EN", on ? 1 : 0);
        SetState(AUTO_EXPOSURE, on ? 1 : 0);
        Stop(false);
    } else if (!mi_IsSOC(m_pCamera)) {
        SetState(AUTO_EXPOSURE, on ? 1 : 0);
    }
}

void SC_Exposure::onExposureChanged(int step)
{
    if (ManualDlgCtrl())
        return;
    SetExposureRegisters(Step2Expos(step));
}

// Whatever was typed, the field then shows the time in force.
void SC_Exposure::onEditExposure()
{
    const QString unit = ui.label_ms->text();
    const double scale = unit == "s" ? 1.0 : unit == "ms" ? 0.001 : 0.000001;
    double typed = 0;
    if (!m_pSensorControl || !typedInRange(ui.lineEdit_Exposure, misc_getExposureMin(m_pSensorControl),
                                           misc_getExposureMax(m_pSensorControl), scale, unit, &typed)) {
        UpdateValues();
        return;
    }
    // The text as shown stands for the time it was shown from: read back,
    // its rounding would cost a row at each Return.
    double shown = 0;
    SetExposureRegisters(AsShown(ui.lineEdit_Exposure, &shown) ? shown : typed * scale);
    UpdateValues();
}

// The number typed in units of `scale`, within lo..hi (in the base unit);
// a record that gives no range takes any number above 0.
bool SC_Exposure::typedInRange(const QLineEdit *edit, double lo, double hi, double scale, const QString &unit,
                               double *value)
{
    if (!has_range(lo, hi)) {
        lo = 0;
        hi = DBL_MAX * scale;
    }
    return ReadItemReal(edit->text(), lo / scale, hi / scale, value, unit);
}

// A colour gain typed, in the record's range; 0 (no change) when refused.
double SC_Exposure::typedColourGain(const QLineEdit *edit)
{
    _mi_sensorControl_t *rec = m_pSensorControl;
    if (!rec)
        return 0;
    double typed = 0;
    if (shownGain(edit, rec->min_gain, rec->max_gain, &typed))
        return typed;
    const double scale = GetState(SHOW_MIN_GAIN_AS_1) && rec->min_gain > 0 ? rec->min_gain.load() : 1.0;
    return typedInRange(edit, rec->min_gain, rec->max_gain, scale, QString(), &typed) ? typed * scale : 0;
}

void SC_Exposure::onRedGainChanged(int step)
{
    if (!ManualDlgCtrl())
        SetGainRegisters(0, misc_calcGainStepValue(m_pSensorControl, step), 0, 0);
}

void SC_Exposure::onEditRedGain()
{
    editGains(0, typedColourGain(ui.lineEdit_Red), 0, 0);
}

// Gains of 0 are left as they are; the fields then show the gains in force.
void SC_Exposure::editGains(double global, double red, double green, double blue)
{
    if (global > 0 || red > 0 || green > 0 || blue > 0)
        SetGainRegisters(global, red, green, blue);
    UpdateValues();
}

void SC_Exposure::onGreenGainChanged(int step)
{
    if (!ManualDlgCtrl())
        SetGainRegisters(0, 0, misc_calcGainStepValue(m_pSensorControl, step), 0);
}

void SC_Exposure::onEditGreenGain()
{
    editGains(0, 0, typedColourGain(ui.lineEdit_Green), 0);
}

void SC_Exposure::onBlueGainChanged(int step)
{
    if (!ManualDlgCtrl())
        SetGainRegisters(0, 0, 0, misc_calcGainStepValue(m_pSensorControl, step));
}

void SC_Exposure::onEditBlueGain()
{
    editGains(0, 0, 0, typedColourGain(ui.lineEdit_Blue));
}

void SC_Exposure::onGlobalGainChanged(int step)
{
    if (!ManualDlgCtrl())
        SetGainRegisters(misc_calcGlobalGainStepValue(m_pSensorControl, step), 0, 0, 0);
}

void SC_Exposure::onGlobalGainSelected(int index)
{
    if (ManualDlgCtrl() || index < 0)
        return;
    onGlobalGainChanged(ui.comboBox_Global->itemData(index).toInt());
}

void SC_Exposure::onEditGlobalGain()
{
    _mi_sensorControl_t *rec = m_pSensorControl;
    double typed = 0;
    if (rec && (shownGain(ui.lineEdit_Global, rec->min_global_gain, rec->max_global_gain, &typed) ||
                typedInRange(ui.lineEdit_Global, rec->min_global_gain, rec->max_global_gain, 1.0, QString(), &typed)))
        editGains(typed, 0, 0, 0);
    else
        UpdateValues();
}

void SC_Exposure::onAbsolute()
{
    SetState(SHOW_MIN_GAIN_AS_1, GetState(SHOW_MIN_GAIN_AS_1) ? 0 : 1);
    GainTitle();
    UpdateValues();
}

void SC_Exposure::onLock()
{
    if (ui.checkBox_Lock->isChecked())
        NewRatios();
}

void SC_Exposure::onFreeze()
{
    SetState(AUTO_EXPOSURE_FREEZE_GAINS, ui.checkBox_Freeze->isChecked() ? 1 : 0);
}

// The pipeline's automatic exposure is held off while the ratios change, so
// that it does not act on half of them.
void SC_Exposure::onDefaultGain()
{
    _mi_sensorControl_t *rec = m_pSensorControl;
    if (!rec)
        return;
    if (GetState(MONOCHROME))
        rec->default_red_ratio = rec->default_blue_ratio = 1.0;
    const int autoExposure = GetState(AUTO_EXPOSURE);
    if (autoExposure)
        SetState(AUTO_EXPOSURE, 0);
    SetState(RELATIVE_RED_GAIN, thousandths(rec->default_red_ratio));
    SetState(RELATIVE_BLUE_GAIN, thousandths(rec->default_blue_ratio));
    ManualDlgCtrl(true);
    ui.checkBox_Lock->setChecked(true);
    LoadConfigFromSensor();
    UpdateValues();
    ManualDlgCtrl(false);
    SetState(AUTO_EXPOSURE, autoExposure);
}
