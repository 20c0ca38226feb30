// The Python console's form: controls and layout, with the object names
// the rest of the program and its style sheets use.
#pragma once

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

class Ui_PythonDlg {
  public:
    QVBoxLayout *verticalLayout;
    QHBoxLayout *horizontalLayout;
    QToolButton *toolButton_Clear;
    QToolButton *toolButton_Restart;
    QTextEdit *textEdit_Output;
    QHBoxLayout *horizontalLayout_2;
    QLabel *label_Prompt;
    QLineEdit *lineEdit_Command;

    void setupUi(QDialog *PythonDlg);
    void retranslateUi(QDialog *PythonDlg);
};
