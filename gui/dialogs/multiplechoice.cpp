/*
 * Builds a modal-style question with a prompt, a column of radio buttons and the buttons OK,
 * Cancel and Skip This. The caller sets the prompt and adds the choices before showing it, then
 * reads the answer from choice(). OK and Skip This both end in accept(), so only choice() tells
 * them apart, while Cancel ends in reject().
 */
#include "multiplechoice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

constexpr int kIconSize = 32;
constexpr int kChoiceSpacing = 6;
constexpr int kChoiceIndent = 32;
constexpr int kChoiceBottom = 16;

QPushButton *make_button(QWidget *parent, const char *name, const char *text)
{
    auto *button = new QPushButton(QObject::tr(text), parent);
    button->setObjectName(name);
    return button;
}

} // namespace

MultipleChoice::MultipleChoice(QWidget *parent) : QDialog(parent)
{
    setObjectName("MultipleChoice");
    setWindowTitle(tr("Configuration Selection"));
    auto *outer = new QVBoxLayout(this);
    outer->setObjectName("verticalLayout");
    auto *top = new QHBoxLayout;
    top->setObjectName("horizontalLayout_2");
    auto *icon = new QLabel(this);
    icon->setObjectName("label_Icon");
    icon->setMinimumSize(kIconSize, kIconSize);
    icon->setScaledContents(false);
    // Relative to the working folder; without the file the label stays empty.
    icon->setPixmap(QPixmap("Resources/q_and_a.png"));
    m_pPrompt = new QLabel(tr("Prompt"), this);
    m_pPrompt->setObjectName("label_Prompt");
    top->addWidget(icon, 1);
    top->addWidget(m_pPrompt, 10);
    m_pChoices = new QVBoxLayout;
    m_pChoices->setObjectName("verticalLayout_Choices");
    m_pChoices->setSpacing(kChoiceSpacing);
    m_pChoices->setContentsMargins(kChoiceIndent, 0, 0, kChoiceBottom);
    auto *ok = make_button(this, "pushButton_Ok", "OK");
    ok->setDefault(true);
    m_pCancel = make_button(this, "pushButton_Cancel", "Cancel");
    m_pSkip = make_button(this, "pushButton_Skip", "Skip This");
    auto *buttons = new QHBoxLayout;
    buttons->setObjectName("horizontalLayout");
    buttons->addWidget(ok);
    // The two expanding spacers share the spare width, which puts OK at the left, Cancel in the
    // middle and Skip This at the right.
    buttons->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttons->addWidget(m_pCancel);
    buttons->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttons->addWidget(m_pSkip);
    outer->addLayout(top, 1);
    outer->addLayout(m_pChoices, 90);
    outer->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    outer->addLayout(buttons, 10);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pSkip, &QPushButton::clicked, this, &MultipleChoice::onSkip);
}

MultipleChoice::~MultipleChoice()
{
    // The dialog is also the parent of these buttons; deleting them here takes them off its child
    // list, so Qt does not delete them a second time.
    qDeleteAll(m_Choices);
}

void MultipleChoice::SetPrompt(const char *text)
{
    m_pPrompt->setText(QString::fromUtf8(text ? text : ""));
}

void MultipleChoice::AddChoice(const char *text)
{
    if (m_Choices.size() >= kMaxChoices)
        return;
    auto *button = new QRadioButton(QString::fromUtf8(text ? text : ""), this);
    m_pChoices->addWidget(button);
    button->show();
    // Runs before the append, so the list is empty for the first button only, and that one starts
    // checked.
    button->setChecked(m_Choices.isEmpty());
    m_Choices.append(button);
}

void MultipleChoice::HideButtons()
{
    // Works only before the first AddChoice; with choices present the call changes nothing.
    if (!m_Choices.isEmpty())
        return;
    m_pCancel->hide();
    m_pSkip->hide();
}

// Cancel leaves the checked button as it is, so a caller has to look at the dialog's result before
// using this number.
int MultipleChoice::choice() const
{
    if (m_bSkip)
        return 0;
    for (int i = 0; i < m_Choices.size(); ++i)
        if (m_Choices[i]->isChecked())
            return i + 1;
    return 0;
}

void MultipleChoice::onSkip()
{
    m_bSkip = true;
    accept();
}
