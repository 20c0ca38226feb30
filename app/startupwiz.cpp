/*
 * Shows a few start-up settings as check boxes and writes the answers back into the same public
 * fields. The caller fills those fields before the dialog is shown; the first showEvent() copies
 * them into the widgets, and onFinish() copies them back and accepts. Cancelling skips that copy,
 * though fillSections() may already have set m_nLoadDefault to -1.
 */
#include "startupwiz.h"

#include "forms.h"
#include "startupdlg.h"

#include "gui/dialogs/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

void show_value(QCheckBox *box, int value)
{
    box->setVisible(value != -1);
    box->setChecked(value > 0);
}

// A hidden box's -1 survives Finish, so the caller can still tell "not offered" from "unchecked".
void take_value(const QCheckBox *box, int &value)
{
    if (value != -1)
        value = box->isChecked() ? 1 : 0;
}

} // namespace

StartupWizDlg::StartupWizDlg(QWidget *parent) : QDialog(parent)
{
    frame_dialog(this, "StartupWizDlg", tr("Startup Wizard"), 433, 250);
    auto *layout = new QHBoxLayout(this);
    auto *picture = named<QLabel>(this, "label");
    picture->setPixmap(wizard_picture());
    layout->addWidget(picture);
    auto *column = new QVBoxLayout;
    layout->addLayout(column);
    auto *form = new QFormLayout;
    column->addLayout(form);
    m_pLoadDefault = named<QCheckBox>(this, "checkBox_LoadDefault", tr("Load Initialization Settings"));
    m_pSections = named<QComboBox>(this, "comboBox_DefaultSection");
    m_pColorProcessing = named<QCheckBox>(this, "checkBox_ColorProcessing", tr("Enable Software Color Processing"));
    m_pMonochrome = named<QCheckBox>(this, "checkBox_Monochrome", tr("Monochrome Sensor"));
    m_pPlayOnStart = named<QCheckBox>(this, "checkBox_PlayOnStart", tr("Play on Start"));
    form->addRow(m_pLoadDefault, m_pSections);
    form->addRow(m_pColorProcessing);
    form->addRow(m_pMonochrome);
    form->addRow(m_pPlayOnStart);
    ButtonRow buttons = button_row(this, "pushButton_Finish", tr("Finish"));
    column->addLayout(buttons.layout);
    connect(buttons.accept, &QPushButton::pressed, this, &StartupWizDlg::onFinish);
    connect(buttons.cancel, &QPushButton::pressed, this, &StartupWizDlg::onCancel);
}

void StartupWizDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog can be shown more than once; loading the fields again would overwrite what the user
    // has changed since.
    if (!m_bFirstShow)
        return;
    m_bFirstShow = false;
    show_value(m_pLoadDefault, m_nLoadDefault);
    show_value(m_pColorProcessing, m_nColorProcessing);
    show_value(m_pMonochrome, m_nMonochrome);
    show_value(m_pPlayOnStart, m_nPlayOnStart);
    fillSections();
}

void StartupWizDlg::fillSections()
{
    m_pSections->clear();
    m_pSections->addItems(IniSectionNames(m_IniFile));
    // findText() gives -1 for a name that is not in the file, which leaves no section selected.
    m_pSections->setCurrentIndex(m_pSections->findText(m_sDefaultSection));
    // Without sections there is nothing to load: the -1 set here makes onFinish() leave
    // m_sDefaultSection as it was.
    if (m_pSections->count() == 0) {
        m_nLoadDefault = -1;
        m_pLoadDefault->hide();
        m_pSections->hide();
    }
}

void StartupWizDlg::onFinish()
{
    take_value(m_pLoadDefault, m_nLoadDefault);
    // The section name is kept even when the box is unchecked (0); only -1 skips it.
    if (m_nLoadDefault != -1)
        m_sDefaultSection = m_pSections->currentText();
    take_value(m_pColorProcessing, m_nColorProcessing);
    take_value(m_pMonochrome, m_nMonochrome);
    take_value(m_pPlayOnStart, m_nPlayOnStart);
    accept();
}

void StartupWizDlg::onCancel()
{
    reject();
}
