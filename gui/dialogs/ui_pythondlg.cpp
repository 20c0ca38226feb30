/*
 * Builds the console form from top to bottom: a row of buttons, a read-only output area, and a
 * prompt with its command line. setupUi() creates the widgets and stores them in the members, then
 * calls retranslateUi() for the visible texts, which therefore needs those members set. The dialog
 * owns the widgets through Qt's parent links.
 */
#include "ui_pythondlg.h"

namespace {

// The button stays blank until retranslateUi() gives it a text, as the text-only style shows no
// icon.
QToolButton *text_button(QWidget *parent, const char *name)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    return button;
}

} // namespace

void Ui_PythonDlg::setupUi(QDialog *PythonDlg)
{
    // A name the caller has already set is kept.
    if (PythonDlg->objectName().isEmpty())
        PythonDlg->setObjectName("PythonDlg");
    verticalLayout = new QVBoxLayout(PythonDlg);
    verticalLayout->setObjectName("verticalLayout");
    verticalLayout->setSpacing(2);
    verticalLayout->setContentsMargins(2, 2, 2, 2);

    // Created without a parent; addLayout() below hands it to the outer layout.
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName("horizontalLayout");
    horizontalLayout->setSpacing(6);
    toolButton_Clear = text_button(PythonDlg, "toolButton_Clear");
    toolButton_Restart = text_button(PythonDlg, "toolButton_Restart");
    horizontalLayout->addWidget(toolButton_Clear);
    horizontalLayout->addWidget(toolButton_Restart);
    // The expanding spacer takes the spare width and so keeps both buttons at the left; the layout
    // owns it.
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout);

    textEdit_Output = new QTextEdit(PythonDlg);
    textEdit_Output->setObjectName("textEdit_Output");
    QFont font;
    font.setFamily("Courier New");
    font.setKerning(false);
    textEdit_Output->setFont(font);
    textEdit_Output->setAcceptDrops(false);
    // Without undo, appended output leaves no growing edit history.
    textEdit_Output->setUndoRedoEnabled(false);
    textEdit_Output->setReadOnly(true);
    verticalLayout->addWidget(textEdit_Output);

    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName("horizontalLayout_2");
    horizontalLayout_2->setSpacing(6);
    label_Prompt = new QLabel(PythonDlg);
    label_Prompt->setObjectName("label_Prompt");
    lineEdit_Command = new QLineEdit(PythonDlg);
    lineEdit_Command->setObjectName("lineEdit_Command");
    horizontalLayout_2->addWidget(label_Prompt);
    horizontalLayout_2->addWidget(lineEdit_Command);
    verticalLayout->addLayout(horizontalLayout_2);

    retranslateUi(PythonDlg);
}

// Creates nothing, so it can run again after a language change.
void Ui_PythonDlg::retranslateUi(QDialog *PythonDlg)
{
    PythonDlg->setWindowTitle(QDialog::tr("Python Console"));
    toolButton_Clear->setToolTip(QDialog::tr("Clear the output window."));
    toolButton_Clear->setText(QDialog::tr("Clear"));
    toolButton_Restart->setToolTip(QDialog::tr("Restart the Python interpreter."));
    toolButton_Restart->setText(QDialog::tr("Restart"));
    label_Prompt->setText(QDialog::tr(">>>"));
    lineEdit_Command->setPlaceholderText(QDialog::tr("Enter a Python statement"));
}
