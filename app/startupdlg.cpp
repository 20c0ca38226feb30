/*
 * Builds a modal chooser whose buttons each end it with their own result code, which the code that
 * ran exec() then switches on. No probe or file is opened here: the dialog closes first, and the
 * caller starts the work. The constructor fills the recent-files list from the stored options, and
 * onReopen() hands back the chosen entry as an option id through reopenOption(). The
 * probe-at-startup box is the exception to this flow, since it writes its option as soon as it is
 * clicked.
 */
#include "startupdlg.h"

#include "forms.h"
#include "options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

QPixmap wizard_picture()
{
    QPixmap picture("Resources/wizard.png");
    return picture.isNull() ? QPixmap(":/VistrelX/Resources/wizard.png") : picture;
}

namespace {

const TOptionID kRecentFiles[] = {OPT_LAST_SENSOR_FILE_1, OPT_LAST_SENSOR_FILE_2, OPT_LAST_SENSOR_FILE_3,
                                  OPT_LAST_SENSOR_FILE_4};

} // namespace

// The slot runs on pressed, so the dialog ends when the mouse button goes down, not when it is
// released.
QPushButton *StartupDlg::button(const char *name, const QString &text, void (StartupDlg::*slot)())
{
    auto *b = named<QPushButton>(this, name, text);
    connect(b, &QPushButton::pressed, this, slot);
    return b;
}

StartupDlg::StartupDlg(QWidget *parent) : QDialog(parent)
{
    frame_dialog(this, "StartupDlg", tr("Startup Choices"), 408, 307);
    auto *layout = new QVBoxLayout(this);
    auto *picture = named<QLabel>(this, "label");
    picture->setPixmap(wizard_picture());
    layout->addWidget(picture);
    auto *form = new QFormLayout;
    layout->addLayout(form);
    // Created in the order shown, which is the order keys move through.
    QPushButton *probe = button("pushButton_Probe", tr("Probe"), &StartupDlg::onProbe);
    m_pProbeAtStartup = named<QCheckBox>(this, "checkBox_ProbeAtStartup", tr("Automatically probe at startup"));
    QPushButton *sensor = button("pushButton_Sensor", tr("Sensor..."), &StartupDlg::onSensor);
    QPushButton *file = button("pushButton_File", tr("File..."), &StartupDlg::onFile);
    QPushButton *reopen = button("pushButton_Reopen", tr("Re-Open"), &StartupDlg::onReopen);
    m_pFiles = named<QComboBox>(this, "comboBox_Filename");
    QPushButton *cont = button("pushButton_Continue", tr("Continue"), &StartupDlg::onContinue);
    QPushButton *exit = button("pushButton_Exit", tr("Exit"), &StartupDlg::onExit);
    form->addRow(probe, named<QLabel>(this, "label_2", tr("Probe for devices")));
    form->addRow(QString(), m_pProbeAtStartup);
    form->addRow(sensor, named<QLabel>(this, "label_5", tr("Browse for a sensor data file for the device")));
    form->addRow(file, named<QLabel>(this, "label_4", tr("Browse for an image or video file")));
    form->addRow(reopen, m_pFiles);
    form->addRow(cont, named<QLabel>(this, "label_3", tr("Proceed to a blank Vistrel window")));
    form->addRow(exit);

    COptions options;
    m_pProbeAtStartup->setChecked(options.GetBool(OPT_PROBE_AT_STARTUP));
    // The first empty option ends the list, while a stored file that no longer exists is only
    // skipped. Each item therefore carries its option id: with files 1 and 3 present and 2
    // deleted, the second item holds OPT_LAST_SENSOR_FILE_3.
    for (TOptionID id : kRecentFiles) {
        const std::string file = options.GetStr(id, "");
        if (file.empty())
            break;
        // The stored bytes name the file, whether or not they are UTF-8.
        std::error_code error;
        const std::filesystem::path path(file);
        // The error_code overload does not throw on a failed lookup; it returns false, and the
        // file is left out like a missing one.
        if (std::filesystem::exists(path, error))
            m_pFiles->addItem(QFile::decodeName(path.filename().string().c_str()), static_cast<int>(id));
    }
    reopen->setEnabled(m_pFiles->count() > 0);
    m_pFiles->setEnabled(m_pFiles->count() > 0);
    connect(m_pProbeAtStartup, &QCheckBox::clicked, this, &StartupDlg::onProbeAtStartup);
}

void StartupDlg::onProbeAtStartup()
{
    COptions options;
    options.SetBool(OPT_PROBE_AT_STARTUP, m_pProbeAtStartup->isChecked());
}

void StartupDlg::onProbe()
{
    done(Probe);
}

void StartupDlg::onSensor()
{
    done(Sensor);
}

void StartupDlg::onFile()
{
    done(File);
}

// The id must be stored before done(), because the caller reads it once exec() returns. With an
// empty list the button is disabled, so a current item exists here.
void StartupDlg::onReopen()
{
    m_nReopen = m_pFiles->currentData().toInt();
    done(Reopen);
}

void StartupDlg::onContinue()
{
    done(Continue);
}

void StartupDlg::onExit()
{
    done(Exit);
}
