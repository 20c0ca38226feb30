/*
 * Builds the about box once, in the constructor, from fixed legal text and from values read from
 * the main window class and the libpng header. Nothing is refreshed afterwards, and OK ends the
 * dialog through accept. The file-local helpers make the named labels and the libpng credit;
 * buildText is static, so its text can be had without a dialog.
 */
#include "aboutdlg.h"

#include "vistrelx.h"

#include "camera/value_text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <png.h>

namespace {

QLabel *label(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

QString png_credit()
{
    // The version is a macro of the libpng header, so it names the library compiled against, not
    // one loaded at run time.
    return QObject::tr("libpng version %1\n"
                       "Written by Guy Eric Schalnat, Andreas Dilger, Glenn Randers-Pehrson,\n"
                       "Cosmin Truta and the PNG Reference Library contributors")
        .arg(QString::fromLatin1(PNG_LIBPNG_VER_STRING));
}

} // namespace

QString AboutDlg::buildText()
{
    char date[16] = {};
    GetCompileDate(date);
    // One arg call with three strings fills the markers in a single pass, so a percent sign inside
    // a value is not taken for a marker.
    return tr("Build Type:   %1\n\nVersion:\t%2\nBuild Date:\t%3")
        .arg(VistrelX::buildType(), VistrelX::productVersionString(), QString::fromLatin1(date));
}

AboutDlg::AboutDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName("AboutDlg");
    setWindowTitle(tr("About VistrelX"));
    setModal(true);
    auto *outer = new QVBoxLayout(this);
    // Has no parent until addLayout hands it to outer; the labels belong to the dialog, which
    // deletes them.
    auto *top = new QHBoxLayout;
    top->setObjectName("horizontalLayout");
    top->addWidget(label(this, "label_Build", buildText()));
    QLabel *logo = label(this, "label_Logo", QString());
    logo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    logo->setMinimumWidth(100);
    // Relative to the working folder; without the file the label stays empty.
    logo->setPixmap(QPixmap("Resources/Norvane-white-154x48.png"));
    top->addWidget(logo);
    outer->addLayout(top);
    outer->addWidget(label(this, "label_Legal", tr("Copyright (c) Norvane Imaging. All rights reserved.")));
    auto *line = new QFrame(this);
    line->setObjectName("line");
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    outer->addWidget(line);
    outer->addWidget(
        label(this, "label_IJG", tr("This software is based in part on the work of the Independent JPEG Group.")));
    outer->addWidget(label(this, "label_LibPng", png_credit()));
    auto *buttons = new QHBoxLayout;
    buttons->setObjectName("horizontalLayout_2");
    auto *ok = new QPushButton(tr("OK"), this);
    ok->setObjectName("pushButton_Ok");
    buttons->addWidget(ok);
    buttons->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    outer->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
