/*
 * Shows the demosaicing settings of the colour pipeline and writes the user's choices back as
 * states. A click or an ended entry calls SetState; the change returns through OnAutoUpdate, which
 * refreshes only the widgets that show that state, so the states hold the truth and the widgets
 * mirror it. Code that fills or selects combo boxes does so between ManualDlgCtrl(true) and
 * ManualDlgCtrl(false), and the combo handlers ignore signals in between. Which controls are
 * enabled depends on the sensor, the input image type and the automatic modes.
 */
#include "ic_demosaicing.h"

#include "colorpipe/filter.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_sensor.h"

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

// Parts whose frames may arrive interlaced.
const unsigned kDeinterlaceParts[] = {24, 36, 54, 75, 99, 104, 115};

// A combo box row: the text is marked for translation here and translated when the row is added,
// and data is the state value the row stands for.
struct item_t {
    const char *text;
    int data;
};

// The row order matters: CheckButtons selects a row by the state value itself, while comboState
// stores the row's data. So data must equal the row's position, here and in kBwColor.
const item_t kChannels[] = {
    {QT_TRANSLATE_NOOP("IC_Demosaicing", "All Channels"), 0},
    {QT_TRANSLATE_NOOP("IC_Demosaicing", "Red Channel"), 1},
    {QT_TRANSLATE_NOOP("IC_Demosaicing", "Green Channel"), 2},
    {QT_TRANSLATE_NOOP("IC_Demosaicing", "Blue Channel"), 3},
};

const item_t kBwColor[] = {
    {QT_TRANSLATE_NOOP("IC_Demosaicing", "Color"), 0},
    {QT_TRANSLATE_NOOP("IC_Demosaicing", "Black & White"), 1},
};

// Checks the button that stands for the value in force. A value none
// stands for (a script may set one) checks none: left to the group, the
// button checked before would stay checked.
void check_one(std::initializer_list<std::pair<QRadioButton *, int>> buttons, int value)
{
    // Qt refuses to uncheck the checked button of an exclusive group, so exclusivity is lifted
    // while each button is set and then put back. setChecked does not emit clicked, so none of the
    // handlers connected to that signal run.
    for (const auto &[button, stands] : buttons) {
        const bool exclusive = button->autoExclusive();
        button->setAutoExclusive(false);
        button->setChecked(stands == value);
        button->setAutoExclusive(exclusive);
    }
}

// Highest pedestal the pipeline takes; the luma levels are 8-bit codes.
const int kLevelMax = 1023;
const int kLumaMax = 255;

} // namespace

IC_Demosaicing::IC_Demosaicing(TreePropertyDlg *dialog, CSensorState *state) : ControlPage(dialog, state)
{
    ui.setupUi(this);
    // Buttons and check boxes use clicked, which only a user's action emits. currentIndexChanged
    // also fires when code changes a combo box, which is why the combo handlers need the
    // ManualDlgCtrl check.
    connect(ui.comboBox_Filter, &QComboBox::currentIndexChanged, this, &IC_Demosaicing::filterChanged);
    connect(ui.checkBox_BayerAuto, &QCheckBox::clicked, this, &IC_Demosaicing::onBayerAuto);
    connect(ui.radioButton_Bayer0, &QRadioButton::clicked, this, &IC_Demosaicing::onBayer0);
    connect(ui.radioButton_Bayer1, &QRadioButton::clicked, this, &IC_Demosaicing::onBayer1);
    connect(ui.radioButton_Bayer2, &QRadioButton::clicked, this, &IC_Demosaicing::onBayer2);
    connect(ui.radioButton_Bayer3, &QRadioButton::clicked, this, &IC_Demosaicing::onBayer3);
    connect(ui.radioButton_BlackAuto, &QRadioButton::clicked, this, &IC_Demosaicing::onBlackAuto);
    connect(ui.radioButton_BlackOff, &QRadioButton::clicked, this, &IC_Demosaicing::onBlackOff);
    connect(ui.radioButton_BlackOn, &QRadioButton::clicked, this, &IC_Demosaicing::onBlackOn);
    connect(ui.radioButton_DelaceAuto, &QRadioButton::clicked, this, &IC_Demosaicing::onDelaceAuto);
    connect(ui.radioButton_DelaceOff, &QRadioButton::clicked, this, &IC_Demosaicing::onDelaceOff);
    connect(ui.radioButton_DelaceTop, &QRadioButton::clicked, this, &IC_Demosaicing::onDelaceTop);
    connect(ui.radioButton_DelaceBottom, &QRadioButton::clicked, this, &IC_Demosaicing::onDelaceBottom);
    connect(ui.comboBox_Channel, &QComboBox::currentIndexChanged, this, &IC_Demosaicing::onChannelChanged);
    connect(ui.comboBox_BwColor, &QComboBox::currentIndexChanged, this, &IC_Demosaicing::onBwColorChanged);
    connect(ui.checkBox_LumaAuto, &QCheckBox::clicked, this, &IC_Demosaicing::onLumaAuto);
    // A level is stored whole once its entry ends, never the part typed so
    // far; the field then shows the level in force.
    StoreOnEntryEnd<IC_Demosaicing>({{ui.lineEdit_BlackLevel, &IC_Demosaicing::onBlackLevelChanged},
                                     {ui.lineEdit_Black, &IC_Demosaicing::onLumaBlackChanged},
                                     {ui.lineEdit_White, &IC_Demosaicing::onLumaWhiteChanged}},
                                    [this] { UpdateValues(); });
    // The signals are already connected, and adding the first row to an empty combo box selects
    // it. Without this guard, building the page would overwrite the stored channel and colour mode
    // with row 0.
    ManualDlgCtrl(true);
    for (const item_t &item : kChannels)
        ui.comboBox_Channel->addItem(tr(item.text), item.data);
    for (const item_t &item : kBwColor)
        ui.comboBox_BwColor->addItem(tr(item.text), item.data);
    ManualDlgCtrl(false);
    // Settled once, as the part decides it. EnableControls leaves these widgets alone for such
    // parts, so they stay disabled.
    if (!deinterlacePart()) {
        ui.groupBox_Deinterlace->setEnabled(false);
        for (QRadioButton *b : {ui.radioButton_DelaceAuto, ui.radioButton_DelaceOff, ui.radioButton_DelaceTop,
                                ui.radioButton_DelaceBottom})
            b->setEnabled(false);
    }
}

bool IC_Demosaicing::deinterlacePart() const
{
    const unsigned part = partId();
    return std::find(std::begin(kDeinterlaceParts), std::end(kDeinterlaceParts), part) !=
           std::end(kDeinterlaceParts);
}

// Brings the whole page up to date from the states. The filter list comes first, since its content
// depends on the input type and CFA pattern, which may have changed while the page was hidden.
void IC_Demosaicing::OnSetActive()
{
    ReloadFilterList();
    CheckButtons();
    UpdateValues();
    EnableControls();
    ControlPage::OnSetActive();
}

// Maps each changed state to the smallest refresh that shows it. The black level and luma modes
// also refresh the values, as the levels in force may change with the mode. States the page does
// not show are ignored.
void IC_Demosaicing::OnAutoUpdate(int state, int)
{
    switch (state) {
    case FILTER:
        ReloadFilterList();
        break;
    case X_OFFSET:
    case Y_OFFSET:
    case AUTO_OFFSET:
    case UNSWIZZLE_MODE:
    case DEINTERLACE_MODE:
        CheckButtons();
        break;
    case TRUE_BLACK_ENABLE:
    case AUTO_LUMA_RANGE:
        CheckButtons();
        UpdateValues();
        break;
    case TRUE_BLACK_LEVEL:
    case LUMA_LO:
    case LUMA_HI:
        UpdateValues();
        break;
    default:
        break;
    }
}

void IC_Demosaicing::SetIntFormat(EFormat format)
{
    // Set before the refresh, so that the level fields are rewritten in the new format.
    m_nFormat = format;
    UpdateValues();
}

// Filters are listed with the pipeline's own table for its input, so the
// item data match the indices the "Filter" state holds.
void IC_Demosaicing::ReloadFilterList()
{
    // A monochrome sensor read as Bayer data is offered one filter only, "Bayer Grayscale", shown
    // as "Monochrome".
    const bool mono = GetState(MONOCHROME) != 0 && CFilter::IsBayerType(GetState(INPUT_IMAGETYPE));
    // Clearing and refilling the box changes its current row, and filterChanged would store each
    // passing row as the filter.
    ManualDlgCtrl(true);
    ui.comboBox_Filter->clear();
    std::vector<mi_filter_t> list(MI_MAX_FILTERS);
    int count = 0;
    if (m_pColorPipe) {
        const mi_image_types type = m_pColorPipe->FilterSourceType(GetState(INPUT_IMAGETYPE));
        mi_GetFilters(list.data(), &count, type, GetState(CFA_PATTERN), nullptr);
    }
    // The count comes from outside and indexes the buffer below, so it is held to the buffer's
    // size. Without a colour pipe it stays 0 and the box is left empty.
    count = std::clamp(count, 0, MI_MAX_FILTERS);
    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromLatin1(list[i].name);
        if (!mono)
            ui.comboBox_Filter->addItem(name, i);
        else if (name == QLatin1String("Bayer Grayscale"))
            ui.comboBox_Filter->addItem(tr("Monochrome"), i);
    }
    // Looked up by data, because row and filter index differ in the monochrome case: if "Bayer
    // Grayscale" has index 5, it is row 0 with data 5. With no matching row, findData gives -1 and
    // the selection is not touched.
    const int current = ui.comboBox_Filter->findData(GetState(FILTER));
    if (current >= 0)
        ui.comboBox_Filter->setCurrentIndex(current);
    EnableControls();
    ManualDlgCtrl(false);
}

// Works out each group from scratch, so it can be called after any change. The phase buttons need
// a Bayer sensor with the automatic phase off, and the luma levels a luma input with the automatic
// range off. The Bayer test asks the camera, the others the pipeline's input type.
void IC_Demosaicing::EnableControls()
{
    const bool bayer = m_pCamera && mi_IsBayer(m_pCamera);
    const int input = GetState(INPUT_IMAGETYPE);
    const bool luma = mi_IsYcbcrImageType(input) || input == MI_YUV420 || input == MI_M420 || input == MI_Y400;
    const bool jpeg = mi_IsJpegImageType(input);
    const bool manualPhase = bayer && GetState(AUTO_OFFSET) == 0;
    ui.checkBox_BayerAuto->setEnabled(bayer);
    for (QWidget *w : std::initializer_list<QWidget *>{ui.radioButton_Bayer0, ui.radioButton_Bayer1,
                                                       ui.radioButton_Bayer2, ui.radioButton_Bayer3})
        w->setEnabled(manualPhase);
    for (QWidget *w : std::initializer_list<QWidget *>{ui.radioButton_BlackAuto, ui.radioButton_BlackOff,
                                                       ui.radioButton_BlackOn, ui.label_BlackLevel,
                                                       ui.lineEdit_BlackLevel})
        w->setEnabled(bayer);
    ui.groupBox_LumaRange->setEnabled(luma);
    ui.checkBox_LumaAuto->setEnabled(luma);
    const bool manualLuma = luma && GetState(AUTO_LUMA_RANGE) == 0;
    for (QWidget *w :
         std::initializer_list<QWidget *>{ui.label_Black, ui.lineEdit_Black, ui.label_White, ui.lineEdit_White})
        w->setEnabled(manualLuma);
    // Only for parts that can be interlaced; for others this would undo the constructor's
    // disabling when the input is not JPEG.
    if (deinterlacePart())
        for (QWidget *w : std::initializer_list<QWidget *>{ui.groupBox_Deinterlace, ui.radioButton_DelaceAuto,
                                                           ui.radioButton_DelaceOff, ui.radioButton_DelaceTop,
                                                           ui.radioButton_DelaceBottom})
            w->setEnabled(!jpeg);
}

// Sets the buttons and combo boxes from the states, under the guard so that the combo boxes don't
// store the values back. The level fields are left to UpdateValues.
void IC_Demosaicing::CheckButtons()
{
    ManualDlgCtrl(true);
    ui.checkBox_BayerAuto->setChecked(GetState(AUTO_OFFSET) != 0);
    // The phase number packs the two offsets, X in bit 0 and Y in bit 1: X 1 and Y 1 check Bayer3.
    // setPhase takes the number apart again.
    check_one({{ui.radioButton_Bayer0, 0},
               {ui.radioButton_Bayer1, 1},
               {ui.radioButton_Bayer2, 2},
               {ui.radioButton_Bayer3, 3}},
              GetState(X_OFFSET) + 2 * GetState(Y_OFFSET));
    check_one({{ui.radioButton_BlackAuto, 2}, {ui.radioButton_BlackOff, 0}, {ui.radioButton_BlackOn, 1}},
              GetState(TRUE_BLACK_ENABLE));
    check_one({{ui.radioButton_DelaceAuto, 3},
               {ui.radioButton_DelaceOff, 0},
               {ui.radioButton_DelaceTop, 1},
               {ui.radioButton_DelaceBottom, 2}},
              GetState(DEINTERLACE_MODE));
    ui.checkBox_LumaAuto->setChecked(GetState(AUTO_LUMA_RANGE) != 0);
    ui.comboBox_Channel->setCurrentIndex(GetState(OUTPUT_CHANNEL));
    ui.comboBox_BwColor->setCurrentIndex(GetState(OUTPUT_BWCOLOR));
    ManualDlgCtrl(false);
}

// Rewrites the fields from the states, so an entry that setLevel refused is replaced by the level
// still in force.
void IC_Demosaicing::UpdateValues()
{
    ui.lineEdit_BlackLevel->setText(SetItemValue(GetState(TRUE_BLACK_LEVEL), 0xFFFF));
    ui.lineEdit_Black->setText(SetItemValue(GetState(LUMA_LO), 0xFF));
    ui.lineEdit_White->setText(SetItemValue(GetState(LUMA_HI), 0xFF));
}

void IC_Demosaicing::filterChanged(int index)
{
    // The index is -1 when the box is emptied. The stored value is the row's data, the filter's
    // index in the pipeline's table, and not the row.
    if (ManualDlgCtrl() || index < 0)
        return;
    SetState(FILTER, ui.comboBox_Filter->itemData(index).toInt());
}

void IC_Demosaicing::onBayerAuto()
{
    // The state is written first, since EnableControls and CheckButtons read it back to free or
    // lock the phase buttons and to show the phase in force.
    SetState(AUTO_OFFSET, ui.checkBox_BayerAuto->isChecked() ? 1 : 0);
    EnableControls();
    CheckButtons();
}

// The state change comes back through OnAutoUpdate, which checks the button.
void IC_Demosaicing::setPhase(int phase)
{
    // A phase picked by hand ends the automatic mode before the offsets are set. Phase 2 stores X
    // 0 and Y 1.
    SetState(AUTO_OFFSET, 0);
    SetState(X_OFFSET, phase & 1);
    SetState(Y_OFFSET, (phase >> 1) & 1);
}

// Only a level the pipeline takes is stored; cut to the field's width
// first, -5 would become the largest pedestal, and 300 a luma code of 44.
void IC_Demosaicing::setLevel(TState state, const QString &text)
{
    double level = 0;
    // The limit follows the state: 0 to 1023 for the black level, 0 to 255 for the luma levels.
    // Text that is refused changes no state.
    if (ReadItemNumber(text, 0, state == TRUE_BLACK_LEVEL ? kLevelMax : kLumaMax, &level))
        SetState(state, static_cast<int>(level));
}

// Only the enabling of the level fields is updated here; their text follows when OnAutoUpdate
// reports AUTO_LUMA_RANGE.
void IC_Demosaicing::onLumaAuto()
{
    SetState(AUTO_LUMA_RANGE, ui.checkBox_LumaAuto->isChecked() ? 1 : 0);
    EnableControls();
}

// Shared by combo boxes whose row data is the state value. It ignores changes made by code and the
// empty selection, as filterChanged does.
void IC_Demosaicing::comboState(QComboBox *box, TState state, int index)
{
    if (ManualDlgCtrl() || index < 0)
        return;
    SetState(state, box->itemData(index).toInt());
}
