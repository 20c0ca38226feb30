#include "probe.h"

#include "forms.h"

#include "camera/apbase.h"
#include "devicelib/mi_camera.h"
#include "devicelib/mi_reason.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

ProbeThread::ProbeThread(int *result, const char *sensorFile, const char *library)
    : m_pResult(result), m_sSensorFile(sensorFile ? sensorFile : ""), m_sLibrary(library ? library : ""),
      m_bSensorFile(sensorFile != nullptr), m_bLibrary(library != nullptr)
{
}

void ProbeThread::run()
{
    const char *file = m_bSensorFile ? m_sSensorFile.c_str() : nullptr;
    mi_clearReason();
    mi_setProgressListener(
        [](void *self, const char *text) { Q_EMIT static_cast<ProbeThread *>(self)->progress(QString::fromUtf8(text)); },
        this);
    int r = m_bLibrary ? CApBase::DeviceProbeDll(file, m_sLibrary.c_str()) : CApBase::DeviceProbe(file);
    m_sReason = mi_firstReason();
    for (int i = 0; i < mi_problemCount(); ++i)
        m_Problems.emplace_back(mi_problem(i));
    mi_setProgressListener(nullptr, nullptr);
    if (m_pResult)
        *m_pResult = r;
    mi_ExitThread();
    markEnded();
}

ProbeSplash::ProbeSplash() : QSplashScreen(QPixmap(":/VistrelX/Resources/splash-vistrelx.png"))
{
    showMessage(tr("Probing for devices, please wait. Press Esc to cancel."), Qt::AlignLeft | Qt::AlignBottom,
                Qt::black);
}

void ProbeSplash::showProgress(const QString &text)
{
    showMessage(text, Qt::AlignLeft | Qt::AlignBottom, Qt::black);
}

namespace {

// A long path would push what follows it (a frame's size and memory, the
// useful part) off the splash's edge: what follows goes to a line of its
// own, and the path gives way in its middle. Words without a path wrap.
QString fit_text(const QString &text, const QFontMetrics &metrics, int width)
{
    const qsizetype cut = text.lastIndexOf(QLatin1String(": "));
    if (cut < 0 || metrics.horizontalAdvance(text) <= width)
        return text;
    return metrics.elidedText(text.left(cut + 1), Qt::ElideMiddle, width) + '\n' + text.mid(cut + 2);
}

} // namespace

// The base class draws its message on one line, cut at the edge.
void ProbeSplash::drawContents(QPainter *painter)
{
    const QRect r = rect().adjusted(5, 5, -5, -5); // the base class's margins
    painter->setPen(Qt::black);
    painter->drawText(r, Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap,
                      fit_text(message(), painter->fontMetrics(), r.width()));
}

void ProbeSplash::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape) {
        QSplashScreen::keyPressEvent(event);
        return;
    }
    cancel();
}

void ProbeSplash::cancel()
{
    CApBase::CancelProbe();
    Q_EMIT cancelled();
}

void ProbeSplash::showEvent(QShowEvent *event)
{
    QSplashScreen::showEvent(event);
    QCoreApplication::instance()->installEventFilter(this);
}

void ProbeSplash::hideEvent(QHideEvent *event)
{
    QCoreApplication::instance()->removeEventFilter(this);
    QSplashScreen::hideEvent(event);
}

// The splash's own keys reach keyPressEvent; a dialog or menu keeps its Esc.
bool ProbeSplash::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent *>(event)->key() != Qt::Key_Escape)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() == this || QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    cancel();
    return true;
}

// The base class hides on a click; the probe would then go on with no
// splash left to cancel it.
void ProbeSplash::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

// ---- the camera choice --------------------------------------------------------------

namespace {

QString camera_row(const _mi_camera_t *cam)
{
    QString row = "No sensor";
    if (cam && cam->sensor) {
        const _mi_sensor_t *s = cam->sensor;
        row = QString::fromUtf8(s->part_number) + " " + QString::fromUtf8(s->version_name);
        if (s->product_variant[0])
            row += " " + QString::fromUtf8(s->product_variant);
    }
    if (cam && cam->product_name[0])
        row += "  on  " + QString::fromUtf8(cam->product_name);
    if (cam && cam->firmware_version)
        row += QString("  F/W %1.%2").arg(static_cast<uint32_t>(cam->firmware_version) >> 16, 0, 16).arg(static_cast<uint32_t>(cam->firmware_version) & 0xFFFF, 0, 16);
    return row;
}

} // namespace

CameraChoice::CameraChoice(QWidget *parent) : QDialog(parent)
{
    frame_dialog(this, "CameraChoice", tr("Choose a Camera"), 452, 180);
    auto *layout = new QVBoxLayout(this);
    auto *text = new QLabel(tr("Multiple cameras were detected. Please select a camera to use."), this);
    text->setWordWrap(true);
    layout->addWidget(text);
    m_pList = named<QListWidget>(this, "listWidget_Cameras");
    layout->addWidget(m_pList);
    ButtonRow buttons = button_row(this, "pushButton_Ok", tr("OK"));
    layout->addLayout(buttons.layout);
    connect(buttons.accept, &QPushButton::clicked, this, &QDialog::accept);
    connect(buttons.cancel, &QPushButton::clicked, this, &QDialog::reject);
    for (int i = 0; i < CApBase::m_nNumCameras; ++i)
        m_pList->addItem(camera_row(CApBase::m_pCameras[i]));
    m_pList->setCurrentRow(0);
}

int CameraChoice::choice() const
{
    return m_pList->currentRow();
}
