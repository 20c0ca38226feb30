/*
 * Lets the user choose how a still is written and moves a waiting capture on to saving or
 * finishing. Format ticks, quality and the text and rectangle options are kept as states, while
 * the path and the auto-save flag live in the capture object, which may be absent. A refresh sets
 * the ticks, then the values, then what is enabled, as the last step reads the ticks. While the
 * page sets ticks itself, ManualDlgCtrl is on, so the item slots do not store them as user input.
 * Save and Done only change CAPTURE_MODE; no image is written here.
 */
#include "ic_imagesave.h"

#include "desktop_open.h"
#include "path_bytes.h"

#include "camera/display.h"
#include "camera/path_utils.h"
#include "camera/sensor_state.h"
#include "colorpipe/capture.h"

#include <QFile>
#include <QFileDialog>
#include <QUrl>

namespace {

// One row of the format lists: its untranslated label, the state that holds its tick, and whether
// the user may change that tick.
struct format_row_t {
    const char *text;
    TState state;
    bool checkable;
};

// Rows 0..7 go to the raw list, 8..11 to the RGB list, in this order.
const format_row_t kFormats[12] = {
    {QT_TRANSLATE_NOOP("IC_ImageSave", "RAW"), SAVE_RAW, true},
    {QT_TRANSLATE_NOOP("IC_ImageSave", "HEX"), SAVE_HEX, true},
    {QT_TRANSLATE_NOOP("IC_ImageSave", "ITX"), SAVE_ITX, true},
    {QT_TRANSLATE_NOOP("IC_ImageSave", "CCR"), SAVE_CCR, true},
    {QT_TRANSLATE_NOOP("IC_ImageSave", "DXR"), SAVE_DXR, true},
    {QT_TRANSLATE_NOOP("IC_ImageSave", "PNG (monochrome)"), SAVE_RAW_PNG, true},
    {QT_TRANSLATE_NOOP("IC_ImageSave", "JPEG from H/W"), SAVE_RAW_JPEG, true},
    {QT_TRANSLATE_NOOP("IC_ImageSave", "DNG"), SAVE_DNG, true},
    {QT_TRANSLATE_NOOP("IC_ImageSave", "BMP"), SAVE_24BPP_BMP, false},
    {QT_TRANSLATE_NOOP("IC_ImageSave", "PNG"), SAVE_PNG, true},
    {QT_TRANSLATE_NOOP("IC_ImageSave", "TIFF"), SAVE_48BPP_COLOR_TIFF, true},
    {QT_TRANSLATE_NOOP("IC_ImageSave", "JPEG from S/W"), SAVE_JPEG, true},
};
const int kRawRows = 8;
// The qualities the JPEG writer takes.
const int kQualityMin = 1;
const int kQualityMax = 100;
// The index of the software JPEG in kFormats, which is also its index in m_pItems. It has to
// follow that row if the table is reordered, or the quality field would be enabled by another
// format.
const int kSoftJpeg = 11;

// The values of CAPTURE_MODE this page reacts to or sets. CaptureWaiting is the one from which
// Save and Done take effect.
enum { CaptureIdle = 0, CaptureSave = 7, CaptureDone = 8, CaptureWaiting = 9, CaptureFailed = 10 };

} // namespace

IC_ImageSave::IC_ImageSave(TreePropertyDlg *dialog, CSensorState *state) : ControlPage(dialog, state)
{
    ui.setupUi(this);
    connect(ui.listWidget_Raw, &QListWidget::itemChanged, this, &IC_ImageSave::onRawFormatChanged);
    connect(ui.listWidget_Rgb, &QListWidget::itemChanged, this, &IC_ImageSave::onRgbFormatChanged);
    // "12" on the way to "12.5" is no quality to save with.
    StoreOnEntryEnd<IC_ImageSave>({{ui.lineEdit_Quality, &IC_ImageSave::onQualityChanged}}, [this] { showQuality(); });
    connect(ui.lineEdit_Path, &QLineEdit::textEdited, this, &IC_ImageSave::onPathChanged);
    StoreOnEntryEnd(ui.lineEdit_Path, [this] { onPathEntered(); });
    connect(ui.checkBox_AutoSave, &QCheckBox::clicked, this, &IC_ImageSave::onAutoSave);
    connect(ui.checkBox_MouseRect, &QCheckBox::clicked, this, &IC_ImageSave::onMouseRect);
    connect(ui.checkBox_Txt, &QCheckBox::clicked, this, &IC_ImageSave::onTxt);
    connect(ui.pushButton_Browse, &QPushButton::pressed, this, &IC_ImageSave::onBrowse);
    connect(ui.pushButton_Save, &QPushButton::pressed, this, &IC_ImageSave::onSave);
    connect(ui.pushButton_Folder, &QPushButton::pressed, this, &IC_ImageSave::onFolder);
    connect(ui.pushButton_Done, &QPushButton::pressed, this, &IC_ImageSave::onDone);
    // The itemChanged signals are already connected, so the flag must be on while the items are
    // filled; otherwise giving an item its first tick could write states and look up rows of
    // m_pItems not yet set.
    ManualDlgCtrl(true);
    for (int row = 0; row < 12; ++row) {
        auto *item = new QListWidgetItem(tr(kFormats[row].text));
        // A row that is not checkable gets no flags at all, so it shows greyed and cannot be
        // ticked, though its box still mirrors the state.
        item->setFlags(kFormats[row].checkable ? Qt::ItemIsUserCheckable | Qt::ItemIsEnabled : Qt::NoItemFlags);
        item->setCheckState(GetState(kFormats[row].state) ? Qt::Checked : Qt::Unchecked);
        QListWidget *list = row < kRawRows ? ui.listWidget_Raw : ui.listWidget_Rgb;
        // Each list counts from 0, so table row 9 becomes row 1 of the RGB list, while m_pItems
        // keeps the table's own numbering.
        list->insertItem(row < kRawRows ? row : row - kRawRows, item);
        m_pItems[row] = item;
    }
    ManualDlgCtrl(false);
}

// Looked up afresh on each call rather than kept, and null while there is no sensor state, display
// or capture; callers have to test it.
CCapture *IC_ImageSave::capture() const
{
    return m_pSensorState && m_pSensorState->pDisplay ? m_pSensorState->pDisplay->m_pCapture : nullptr;
}

void IC_ImageSave::OnSetActive()
{
    CheckButtons();
    UpdateValues();
    EnableControls();
    ControlPage::OnSetActive();
}

void IC_ImageSave::OnAutoUpdate(int state, int value)
{
    // Only the modes in which a capture rests or has failed refresh the page; the CaptureSave and
    // CaptureDone it sets itself do not.
    if (state == CAPTURE_MODE && (value == CaptureIdle || value == CaptureWaiting || value == CaptureFailed))
        OnSetActive();
}

void IC_ImageSave::SetIntFormat(EFormat format)
{
    m_nFormat = format;
    UpdateValues();
}

void IC_ImageSave::CheckButtons()
{
    // setCheckState emits itemChanged when a tick changes. With the flag on, the slots ignore it
    // and the states are only read here, not written back.
    ManualDlgCtrl(true);
    for (int row = 0; row < 12; ++row)
        m_pItems[row]->setCheckState(GetState(kFormats[row].state) ? Qt::Checked : Qt::Unchecked);
    ui.checkBox_Txt->setChecked(GetState(SAVE_TXT) != 0);
    ui.checkBox_MouseRect->setChecked(GetState(SAVE_SELECTION_RECTANGLE) != 0);
    const CCapture *snap = capture();
    ui.checkBox_AutoSave->setChecked(snap && snap->m_bAutoSave);
    ManualDlgCtrl(false);
}

void IC_ImageSave::UpdateValues()
{
    ShowInField(ui.lineEdit_Quality, qualityText());
    const CCapture *snap = capture();
    // Shown as text; the bytes stay as they are until the field is edited.
    ShowInField(ui.lineEdit_Path, snap ? QFile::decodeName(snap->m_strCaptureFile.c_str()) : QString());
    // The file list is cleared when idle and filled when a still waits. In other modes, such as a
    // failed capture, it keeps what it showed.
    const int captureState = GetState(CAPTURE_MODE);
    if (captureState == CaptureIdle)
        ui.plainTextEdit_Files->clear();
    else if (captureState == CaptureWaiting)
        ui.plainTextEdit_Files->setPlainText(snap ? QFile::decodeName(snap->m_strSavedFiles.c_str()) : QString());
}

void IC_ImageSave::EnableControls()
{
    // Reads the tick in the list and not the state, so the ticks must be up to date before this is
    // called.
    const bool on = m_pItems[kSoftJpeg]->checkState() == Qt::Checked;
    ui.label_Quality->setEnabled(on);
    ui.lineEdit_Quality->setEnabled(on);
    ui.label_Percent->setEnabled(on);
}

void IC_ImageSave::formatChanged(QListWidgetItem *item)
{
    // The item is matched by pointer, which gives the table row whichever list it sits in.
    for (int row = 0; row < 12; ++row)
        if (m_pItems[row] == item)
            SetState(kFormats[row].state, item->checkState() == Qt::Checked ? 1 : 0);
}

void IC_ImageSave::onRawFormatChanged(QListWidgetItem *item)
{
    if (!ManualDlgCtrl())
        formatChanged(item);
}

void IC_ImageSave::onRgbFormatChanged(QListWidgetItem *item)
{
    if (ManualDlgCtrl())
        return;
    // The raw list needs no EnableControls after a change, but this one holds the software JPEG
    // that the quality field depends on.
    formatChanged(item);
    EnableControls();
}

void IC_ImageSave::toggle(QListWidgetItem *item)
{
    // Changing the tick emits itemChanged, and that slot stores the state, so nothing is stored
    // here.
    if (item && !ManualDlgCtrl())
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void IC_ImageSave::onRawFormatClicked(QListWidgetItem *item)
{
    toggle(item);
}

void IC_ImageSave::onRgbFormatClicked(QListWidgetItem *item)
{
    toggle(item);
}

void IC_ImageSave::onQualityChanged(const QString &)
{
    double quality = 0;
    // The cast drops a fraction: 12.5 is stored as 12. A text that is refused leaves the state as
    // it was.
    if (ReadItemNumber(ui.lineEdit_Quality->text(), kQualityMin, kQualityMax, &quality, Decimal))
        SetState(JPEG_QUALITY_1_100, static_cast<int>(quality));
}

QString IC_ImageSave::qualityText()
{
    return QString::number(GetState(JPEG_QUALITY_1_100));
}

void IC_ImageSave::showQuality()
{
    ui.lineEdit_Quality->setText(qualityText());
}

void IC_ImageSave::onPathChanged(const QString &text)
{
    takePath(text);
}

// An edit keeps the bytes of the folders the path held, whatever their
// neighbours are called; a path that names none of several look-alike
// folders is not taken, rather than send the stills to a new folder of
// replacement characters. False for such a path.
bool IC_ImageSave::takePath(const QString &text)
{
    // Without a capture there is nowhere to store the path. That counts as taken, so the user is
    // not told of a name clash that was not even looked for.
    CCapture *snap = capture();
    if (!snap)
        return true;
    bool named = false;
    // The held path goes in along with the text, because the text alone cannot give back bytes
    // that Qt could not decode.
    const QByteArray path = PathBytes(text, QByteArray::fromStdString(snap->m_strCaptureFile), &named);
    if (named)
        snap->m_strCaptureFile = path.toStdString();
    return named;
}

// Typing goes on through paths that name nothing yet; the one the entry
// ends on is told when it is not taken.
void IC_ImageSave::onPathEntered()
{
    // Copied first, because refusedPath puts the held path back into the field and the message
    // must still quote what was typed.
    const QString typed = ui.lineEdit_Path->text();
    if (!takePath(typed))
        ShowEntryStatus(refusedPath(typed));
}

// Why the path was not taken; the field shows the one the stills go on
// being saved to.
QString IC_ImageSave::refusedPath(const QString &text)
{
    const CCapture *snap = capture();
    // setText does not emit textEdited, so putting the old path back does not run onPathChanged
    // and store it again.
    ui.lineEdit_Path->setText(snap ? QFile::decodeName(snap->m_strCaptureFile.c_str()) : QString());
    return tr("The path \"%1\" names no folder: several folders show by that name. Nothing was stored.").arg(text);
}

void IC_ImageSave::onAutoSave()
{
    if (CCapture *snap = capture())
        snap->m_bAutoSave = ui.checkBox_AutoSave->isChecked();
}

void IC_ImageSave::onMouseRect()
{
    SetState(SAVE_SELECTION_RECTANGLE, ui.checkBox_MouseRect->isChecked() ? 1 : 0);
}

void IC_ImageSave::onTxt()
{
    SetState(SAVE_TXT, ui.checkBox_Txt->isChecked() ? 1 : 0);
}

void IC_ImageSave::onBrowse()
{
    CCapture *snap = capture();
    const QString start = snap ? QFile::decodeName(snap->m_strCaptureFile.c_str()) : QString();
    const QString name = QFileDialog::getSaveFileName(
        this, tr("Still Image Save File"), start,
        tr("All image data files (*.bmp *.ccr *.csv *.dng *.dxr *.itx *.jpg *.jpeg *.png *.raw *.tab *.txt);;"
           "BMP files (*.bmp);;JPEG files (*.jpg *.jpeg);;PNG files (*.png);;DNG files (*.dng);;"
           "Text files (*.csv *.itx *.txt);;Raw binary files (*.ccr *.dxr *.raw);;All Files (*.*)"));
    // Cancelling the dialog gives an empty name, which leaves the path alone.
    if (name.isEmpty() || !snap)
        return;
    if (!takePath(name)) {
        RefuseEntry(ui.lineEdit_Path, refusedPath(name));
        return;
    }
    UpdateValues();
}

void IC_ImageSave::onSave()
{
    // Checked at the moment of the click, so a press in any other mode does not start a save.
    if (GetState(CAPTURE_MODE) == CaptureWaiting)
        SetState(CAPTURE_MODE, CaptureSave);
}

void IC_ImageSave::onDone()
{
    if (GetState(CAPTURE_MODE) == CaptureWaiting)
        SetState(CAPTURE_MODE, CaptureDone);
}

// A folder glued after "file://" would turn a relative name into a host name
// and lose everything after a "#"; a local-file URL of the absolute folder
// does neither. A name without a folder is saved into the working folder.
void IC_ImageSave::onFolder()
{
    const CCapture *snap = capture();
    const CStdStr<char> folder = GetDirectoryFromPath(snap ? snap->m_strCaptureFile.c_str() : "", 0);
    // The folder may still be relative or empty; LocalFileUrl resolves it against the working
    // folder.
    OpenOnDesktop(this, LocalFileUrl(QByteArray(folder.c_str())));
}
