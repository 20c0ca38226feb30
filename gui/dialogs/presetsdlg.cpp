/*
 * Shows the section names of one preset file and runs the section the user picks on the camera.
 * The Load button and an activated item both lead to loadSection(), which stops streaming, runs
 * the section and refreshes the other dialogs. A new file, set by a caller or dropped on the
 * dialog, goes through setIniFile(), which renames the file in the shared CIniFile, refills the
 * list and may run a section at once. The window, the CIniFile and the camera may each be null,
 * and the methods check for that.
 */
#include "presetsdlg.h"

#include "vistrelx.h"

#include "camera/apbase.h"
#include "devicelib/mi_regcache.h"
#include "gui/pages/desktop_open.h"
#include "gui/pages/path_bytes.h"
#include "gui/pages/return_kept.h"
#include "presets/inifile.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

// The names arrive as one block, each ended by a zero, with an empty name after the last. For "A",
// "BC" the offset goes 0, 2, 5, and the zero at 5 ends the loop.
QStringList IniSectionNames(const QByteArray &file)
{
    QStringList sections;
    char *names = nullptr;
    const int size = GetSensorIniSectionNames(file.constData(), names, 0);
    for (int at = 0; names && at < size && names[at]; at += static_cast<int>(strlen(names + at)) + 1)
        sections << QString::fromUtf8(names + at);
    // The strings in the list are copies, so the block can be released before they are returned.
    FreeSensorIniSectionNames(names);
    return sections;
}

namespace {

const char kDroppedFileFormat[] = "application/x-qt-windows-mime;value=\"FileNameW\"";

// The dropped name is UTF-16 up to its first zero; an odd last byte is no
// character and is left out.
QString dropped_file_name(const QMimeData *data)
{
    const QByteArray bytes = data->data(kDroppedFileFormat);
    // Left uninitialized because the copy below fills every character: 7 bytes give 3 characters
    // and 6 copied bytes.
    QString text(bytes.size() / 2, Qt::Uninitialized);
    memcpy(text.data(), bytes.constData(), static_cast<size_t>(text.size()) * 2);
    const qsizetype end = text.indexOf(QChar(0));
    return end < 0 ? text : text.left(end);
}

QPushButton *side_button(QWidget *parent, const char *name, const QString &text, bool autoDefault)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    // Qt makes push buttons in a dialog auto-default by itself, so Edit and Reload must turn it
    // off for Return to stay with Load.
    button->setAutoDefault(autoDefault);
    return button;
}

} // namespace

PresetsDlg::PresetsDlg(VistrelX *window, CIniFile *ini)
    : QDialog(window), m_pWindow(window), m_pIni(ini), m_pPath(new QLabel(tr("File path"), this)),
      m_pList(new QListWidget(this))
{
    setWindowTitle(tr("Presets"));
    setSizeGripEnabled(true);
    setAcceptDrops(true);
    m_pPath->setObjectName("label_Path");
    m_pList->setObjectName("listWidget");
    auto *row = new QHBoxLayout(this);
    row->setObjectName("horizontalLayout");
    row->setSpacing(6);
    row->setContentsMargins(4, 4, 4, 4);
    auto *left = new QVBoxLayout;
    left->setObjectName("verticalLayout");
    left->setSpacing(6);
    left->addWidget(m_pPath);
    left->addWidget(m_pList);
    auto *right = new QVBoxLayout;
    right->setObjectName("verticalLayout_2");
    right->setSpacing(6);
    QPushButton *load = side_button(this, "pushButton_Load", tr("Load"), true);
    auto *line = new QFrame(this);
    line->setObjectName("line");
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    QPushButton *edit = side_button(this, "pushButton_Edit", tr("Edit"), false);
    QPushButton *reload = side_button(this, "pushButton_Reload", tr("Reload"), false);
    for (QWidget *w : {static_cast<QWidget *>(load), static_cast<QWidget *>(line), static_cast<QWidget *>(edit),
                       static_cast<QWidget *>(reload)})
        right->addWidget(w);
    right->addStretch();
    row->addLayout(left);
    row->addLayout(right);
    connect(m_pList, &QListWidget::itemActivated, this, &PresetsDlg::onItemActivated);
    // Return on an item runs it; Load, the default button, would run it again.
    keep_return(m_pList);
    connect(load, &QPushButton::pressed, this, &PresetsDlg::onLoad);
    connect(edit, &QPushButton::pressed, this, &PresetsDlg::onEdit);
    connect(reload, &QPushButton::pressed, this, &PresetsDlg::onReload);
    // Comes last because it writes to the label and the list and may call back into the window.
    FillSectionList();
}

// File access goes by these bytes; the decoded form from iniFilePath() is for display.
QByteArray PresetsDlg::iniFile() const
{
    return m_pIni ? QByteArray::fromStdString(m_pIni->m_strFileName) : QByteArray();
}

QString PresetsDlg::iniFilePath() const
{
    return QFile::decodeName(iniFile());
}

void PresetsDlg::setIniFilePath(const QString &path)
{
    setIniFile(PathBytes(path, iniFile()));
}

void PresetsDlg::setIniFile(const QByteArray &file)
{
    if (!m_pIni)
        return;
    // The name is set first, since FillSectionList() and SectionExists() both work from m_pIni.
    m_pIni->SetFileName(file.constData());
    FillSectionList();
    if (m_pIni->SectionExists(SECTION_PYTHON))
        loadSection(Section2Str(SECTION_PYTHON).c_str());
}

void PresetsDlg::FillSectionList()
{
    // Cleared before the check, so a dialog without a preset file shows an empty list.
    m_pList->clear();
    if (!m_pIni)
        return;
    m_pPath->setText(iniFilePath());
    m_pList->addItems(IniSectionNames(iniFile()));
    if (!m_pWindow)
        return;
    // The window has to hear of a refill of its default file; the user toolbar is rebuilt for any
    // file.
    if (m_pIni == m_pWindow->defaultIniFile())
        m_pWindow->onDefaultIniChanged();
    m_pWindow->buildUserToolbar();
}

// A preset may write any register, so no cached value can be trusted after it.
void PresetsDlg::loadSection(const char *name)
{
    CApBase *camera = m_pWindow ? m_pWindow->camera() : nullptr;
    if (!m_pIni || !camera)
        return;
    // Pushed only after the checks above, so that an early return leaves no push without its pop.
    m_pWindow->pushPlayState(VistrelX::Stop);
    m_pIni->LoadSection(name, 0);
    // Must come before the refresh, or the dialogs could redraw from values cached before the
    // preset ran.
    if (camera->m_pCamera)
        mi_InvalidateRegCache(camera->m_pCamera);
    m_pWindow->refreshAllDialogs(false);
    m_pWindow->popPlayState(VistrelX::Stop);
}

void PresetsDlg::onLoad()
{
    if (QListWidgetItem *item = m_pList->currentItem())
        onItemActivated(item);
}

void PresetsDlg::onItemActivated(QListWidgetItem *item)
{
    // Back to UTF-8, the encoding IniSectionNames() decoded the name from; the temporary bytes
    // last until loadSection() returns.
    if (item)
        loadSection(item->text().toUtf8().constData());
}

void PresetsDlg::onReload()
{
    FillSectionList();
}

void PresetsDlg::onEdit()
{
    if (m_pIni)
        OpenFileOnDesktop(this, iniFile());
}

void PresetsDlg::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(kDroppedFileFormat))
        event->acceptProposedAction();
}

void PresetsDlg::dropEvent(QDropEvent *event)
{
    const QString path = dropped_file_name(event->mimeData());
    event->acceptProposedAction();
    // An empty name keeps the current file. Any other goes the full way through setIniFile(), so a
    // drop can run the file's Python section.
    if (!path.isEmpty())
        setIniFilePath(path);
}
