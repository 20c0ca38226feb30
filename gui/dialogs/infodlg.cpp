/*
 * Shows camera facts and running rates in a two-column property table. InfoModel keeps label,
 * value and tooltip per key and maps keys to rows, so writers name a key and need not know whether
 * it has a row. setCamera builds the model at the first usable camera, writes the fixed facts and
 * starts a timer; its ticks run UpdateInfo for counters, rates and cursor, and from time to time
 * Refresh for clocks, size and image type.
 */
#include "infodlg.h"

#include "vistrelx.h"

#include "camera/apbase.h"
#include "camera/display.h"
#include "camera/grab_worker.h"
#include "camera/value_text.h"
#include "devicelib/mi_imagetypes.h"
#include "sensorlib/misc_clock.h"
#include "sensorlib/mi_sensorcontrol.h"

#include <QHeaderView>
#include <QIcon>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kTickMs = 200;
// With a 200 ms tick, 20 ticks make 4 seconds between two refreshes: Refresh sets the countdown to
// 20, the same tick lowers it to 19, and the twentieth tick after it finds 0.
constexpr int kTicksPerRefresh = 20;
const char kMakerPrefix[] = "Norvane Imaging ";

struct RowText {
    InfoModel::InfoKey key;
    const char *label;
    const char *tooltip;
    const char *initial;
};

// Table order is row order. The four blank spacers need keys of their own because Add gives one
// key just one row.
const RowText kRows[] = {
    {InfoModel::Sensor, "Sensor", "", "-"},
    {InfoModel::PartNumber, "Part Number", "", "-"},
    {InfoModel::SensorVersion, "Sensor Version", "", "-"},
    {InfoModel::Variant, "Variant", "", "-"},
    {InfoModel::Blank1, "", "", ""},
    {InfoModel::BuildName, "Build Name", "", "-"},
    {InfoModel::BuildVersion, "Build Version", "", "-"},
    {InfoModel::BuildDate, "Build Date", "", "-"},
    {InfoModel::Blank2, "", "", ""},
    {InfoModel::DemoBoard, "Demo Board", "Type of Demo System main board and FPGA version", "-"},
    {InfoModel::Firmware, "Firmwware", "Demo System main board firmware version", "-"},
    {InfoModel::ArrayClock, "Array Clock", "Sensor internal clock speed", "-"},
    {InfoModel::PixelClock, "Pixel Clock", "Sensor pixel output rate", "-"},
    {InfoModel::Width, "Width", "", "-"},
    {InfoModel::Height, "Height", "", "-"},
    {InfoModel::ImageType, "Image Type", "", "-"},
    {InfoModel::Blank3, "", "", ""},
    {InfoModel::Frames, "Frames", "Counter for displayed images", "-"},
    {InfoModel::DroppedFrames, "Dropped Frames", "Frames discarded by VistrelX", "-"},
    {InfoModel::Blank4, "", "", ""},
    {InfoModel::FpsSensor, "FPS (Sensor)", "Frame rate of the sensor", "-"},
    {InfoModel::FpsDatalink, "FPS (Datalink)", "Frame rate in the host PC (limited by communication bandwidth)", "-"},
    {InfoModel::FpsDisplay, "FPS (Display)", "Frame rate of the video display", "-"},
    {InfoModel::CursorPos, "Cursor Pos", "", "-, -"},
};

_mi_sensor_t *sensor_of(const CApBase *camera)
{
    return camera && camera->m_pCamera ? camera->m_pCamera->sensor : nullptr;
}

QString rate(double fps)
{
    return QString::asprintf("%4.1f", fps);
}

// The signed value is read as unsigned, so clocks above 2147483647 Hz stay positive; 96000000
// gives "96.0MHz".
QString megahertz(int32_t hz)
{
    return QString::asprintf("%.1fMHz", static_cast<uint32_t>(hz) / 1000000.0);
}

QString board_name(const char *product)
{
    QString name = QString::fromUtf8(product);
    // remove would delete the prefix wherever it occurs, so a name that does not begin with it is
    // left whole.
    if (name.startsWith(QLatin1String(kMakerPrefix)))
        name.remove(QLatin1String(kMakerPrefix));
    return name;
}

// High and low 16 bits in hexadecimal without leading zeros: 0x0001002A becomes "1.2a".
QString firmware(int32_t version)
{
    const auto word = static_cast<uint32_t>(version);
    return QStringLiteral("%1.%2").arg(word >> 16, 0, 16).arg(word & 0xFFFF, 0, 16);
}

QString compile_date()
{
    char date[16] = {};
    GetCompileDate(date);
    return QString::fromLatin1(date);
}

} // namespace

// ---- the model -----------------------------------------------------------------------

InfoModel::InfoModel(QObject *parent, CApBase *camera) : QAbstractTableModel(parent), m_pApBase(camera)
{
    // -1 means no row; it must be in place before the first Add, which tests for it.
    std::fill(std::begin(m_nRowOfKey), std::end(m_nRowOfKey), -1);
    const _mi_sensor_t *sensor = sensor_of(camera);
    // Settled once per model: without a variant text the row is left out, and later writes to that
    // key have no effect.
    const bool variant = sensor && sensor->product_variant[0];
    for (const RowText &row : kRows)
        if (row.key != Variant || variant)
            Add(row.key, tr(row.label), QString::fromLatin1(row.initial), tr(row.tooltip));
}

// A key seen again keeps its row and gets new texts. No insertion signal is sent, so rows are
// added before a view is attached, as the constructor does.
void InfoModel::Add(InfoKey key, const QString &label, const QString &value, const QString &tooltip)
{
    if (m_nRowOfKey[key] < 0) {
        m_nRowOfKey[key] = static_cast<int>(m_Keys.size());
        m_Keys.append(key);
    }
    m_Labels[key] = label;
    m_Values[key] = value;
    m_Tooltips[key] = tooltip;
}

int InfoModel::rowOf(InfoKey key) const
{
    return key >= 0 && key < KeyCount ? m_nRowOfKey[key] : -1;
}

void InfoModel::updateItem(InfoKey key, const QString &value)
{
    const int row = rowOf(key);
    // An unchanged value sends no signal, which spares the view work on the frequent ticks.
    if (row < 0 || m_Values.value(key) == value)
        return;
    m_Values[key] = value;
    const QModelIndex cell = index(row, 1);
    Q_EMIT dataChanged(cell, cell);
}

int InfoModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_Keys.size());
}

int InfoModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant InfoModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_Keys.size() || index.column() > 1)
        return {};
    const InfoKey key = m_Keys[index.row()];
    if (role == Qt::DisplayRole)
        return index.column() == 0 ? m_Labels.value(key) : m_Values.value(key);
    if (role == Qt::ToolTipRole)
        return m_Tooltips.value(key);
    return {};
}

QVariant InfoModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == 0)
        return tr("Property");
    if (section == 1)
        return tr("Value");
    return {};
}

Qt::ItemFlags InfoModel::flags(const QModelIndex &) const
{
    return Qt::ItemIsEnabled;
}

// ---- the panel -----------------------------------------------------------------------

InfoDlg::InfoDlg(VistrelX *mainWindow) : QDialog(mainWindow), m_pWindow(mainWindow)
{
    if (objectName().isEmpty())
        setObjectName("InfoDlg");
    setWindowIcon(QIcon(":/VistrelX/Resources/info.png"));
    setWindowTitle(tr("InfoDlg"));
    setMinimumSize(100, 100);
    setBaseSize(100, 100);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName("verticalLayout");
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pTable = new QTableView(this);
    m_pTable->setObjectName("tableView");
    m_pTable->setMinimumSize(100, 100);
    m_pTable->setBaseSize(100, 100);
    m_pTable->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_pTable->setShowGrid(false);
    m_pTable->setCornerButtonEnabled(false);
    m_pTable->horizontalHeader()->setVisible(false);
    m_pTable->horizontalHeader()->setDefaultSectionSize(30);
    m_pTable->verticalHeader()->setVisible(false);
    layout->addWidget(m_pTable);
}

InfoDlg::~InfoDlg()
{
    // Timer and model have no parent and are deleted by hand: the timer first, so no tick can
    // come, then the view lets go of the model before it is deleted.
    delete m_pTimer;
    m_pTable->setModel(nullptr);
    delete m_pModel;
}

void InfoDlg::CreateModel()
{
    // One model serves successive cameras. m_pApBase must be set before, since the model's
    // constructor reads the camera to choose the rows.
    if (m_pModel)
        return;
    m_pModel = new InfoModel(nullptr, m_pApBase);
    m_pTable->setModel(m_pModel);
}

void InfoDlg::write(InfoModel::InfoKey key, const QString &value)
{
    if (m_pModel)
        m_pModel->updateItem(key, value);
}

// Asks for a repaint of the value cell even when updateItem found the text unchanged; a key
// without a row is skipped.
void InfoDlg::repaintValue(InfoModel::InfoKey key)
{
    const int row = m_pModel ? m_pModel->rowOf(key) : -1;
    if (row >= 0)
        m_pTable->update(m_pModel->index(row, 1));
}

void InfoDlg::setCamera(CApBase *camera)
{
    if (!m_pTimer) {
        m_pTimer = new QTimer;
        connect(m_pTimer, &QTimer::timeout, this, &InfoDlg::UpdateInfo);
    }
    m_pTimer->stop();
    m_pApBase = camera;
    // Without a usable camera the timer stays stopped and the table keeps its last texts.
    if (!camera || camera->m_n == -1 || !camera->m_pCamera)
        return;
    CreateModel();
    const _mi_camera_t *cam = camera->m_pCamera;
    const _mi_sensor_t *sensor = cam->sensor;
    write(InfoModel::Sensor, sensor ? QString::fromUtf8(sensor->sensor_name) : QStringLiteral("-"));
    write(InfoModel::PartNumber, QString::fromUtf8(camera->GetPartNumber()));
    write(InfoModel::SensorVersion, sensor ? QString::fromUtf8(sensor->version_name) : QStringLiteral("-"));
    write(InfoModel::Variant, sensor ? QString::fromUtf8(sensor->product_variant) : QStringLiteral("-"));
    write(InfoModel::BuildName, VistrelX::buildType());
    write(InfoModel::BuildVersion, VistrelX::productVersionString());
    write(InfoModel::BuildDate, compile_date());
    write(InfoModel::DemoBoard, board_name(cam->product_name));
    write(InfoModel::Firmware, firmware(cam->firmware_version));
    m_pTable->setShowGrid(false);
    m_pTable->resizeRowsToContents();
    m_pTable->resizeColumnsToContents();
    m_pTable->horizontalHeader()->hide();
    m_pTable->verticalHeader()->hide();
    // Rows are packed to 80 percent of the first row's fitted height, in integers: 30 gives 24.
    // The resize above must come first.
    const int height = m_pTable->rowHeight(0) * 8 / 10;
    for (int row = 0; row < m_pModel->rowCount(); ++row)
        m_pTable->setRowHeight(row, height);
    m_pTimer->start(kTickMs);
}

void InfoDlg::UpdateInfo()
{
    if (!m_pApBase)
        return;
    // Without this object the counters and rates are skipped, but the cursor position and the
    // periodic refresh go on.
    if (CCamera *grab = m_pApBase->m_pCCamera) {
        write(InfoModel::Frames, QString::number(grab->m_GoodFrames.Frames()));
        write(InfoModel::DroppedFrames, QString::number(grab->m_BadFrames.Frames()));
        CDisplay *display = m_pApBase->m_pDisplay;
        // A false answer, or no display, leaves the sensor rate as it was last shown.
        const bool sensorRate = display && display->JudiciousUpdateSensorFps(grab->m_GoodFrames);
        if (sensorRate) {
            const double fps = display->m_dSensorFps.load();
            write(InfoModel::FpsSensor, fps == 0 ? QStringLiteral("-") : rate(fps));
        }
        const double host = grab->m_GoodFrames.FramesPerSecond();
        // Zero, negative or NaN rates are shown as 0.0.
        write(InfoModel::FpsDatalink, rate(host > 0 ? host : 0.0));
        if (display)
            write(InfoModel::FpsDisplay, rate(display->m_DisplayFrames.FramesPerSecond()));
        repaintValue(InfoModel::Frames);
        repaintValue(InfoModel::DroppedFrames);
        if (sensorRate)
            repaintValue(InfoModel::FpsSensor);
        repaintValue(InfoModel::FpsDatalink);
        repaintValue(InfoModel::FpsDisplay);
    }
    if (m_pWindow) {
        const QPoint cursor = m_pWindow->cursorPos();
        write(InfoModel::CursorPos, QStringLiteral("%1,%2").arg(cursor.x()).arg(cursor.y()));
        repaintValue(InfoModel::CursorPos);
    }
    if (m_nCountdown < 1)
        Refresh();
    --m_nCountdown;
}

// Divides the array clock by ratio and drops the fraction: 96000000 by 1.5 gives 64000000. The
// bits of the signed clock count as unsigned, so -1294967296 stands for 3000000000. A ratio of
// zero, infinity or NaN returns current.
int32_t PixelClockFromArray(int32_t arrayClock, double ratio, int32_t current)
{
    if (ratio == 0 || !std::isfinite(ratio))
        return current;
    const double hz = std::trunc(static_cast<uint32_t>(arrayClock) / ratio);
    // The range is tested before the cast because converting a double that does not fit uint32_t
    // is undefined; a result out of range gives current.
    return hz >= 0 && hz <= 4294967295.0 ? static_cast<int32_t>(static_cast<uint32_t>(hz)) : current;
}

// A pixel clock of 0 has not been worked out yet: it follows from the array
// clock, and is kept in the record for the others that read it.
void InfoDlg::writeClocks()
{
    _mi_sensorControl_t *record = m_pApBase->m_pSensorControl;
    if (!record)
        return;
    // Passing 0 as the fallback keeps a failed calculation at 0, so the next refresh tries again.
    if (record->pixel_clock == 0)
        record->pixel_clock = PixelClockFromArray(record->master_clock, misc_getArrayPixclkRatio(record), 0);
    write(InfoModel::ArrayClock, megahertz(record->master_clock));
    write(InfoModel::PixelClock, megahertz(record->pixel_clock));
}

void InfoDlg::Refresh()
{
    ++m_nRefreshes;
    // Set before the early return, so a call made outside the tick also restarts the wait.
    m_nCountdown = kTicksPerRefresh;
    if (!m_pApBase || !m_pApBase->m_pCamera)
        return;
    // For an image file both clock rows show a dash, and the sensor record is neither read nor
    // filled in.
    if (m_pApBase->m_pCamera->transport_type == MI_TRANSPORT_IMAGE_FILE) {
        write(InfoModel::ArrayClock, QStringLiteral("-"));
        write(InfoModel::PixelClock, QStringLiteral("-"));
    } else {
        writeClocks();
    }
    unsigned width = 0, height = 0;
    // Zeroed so that the test for an empty name below holds when none is written.
    char name[64] = {};
    m_pApBase->GetImageFormat(&width, &height, name, sizeof name);
    // The port-format names leave out types no sensor port carries, such as
    // a PNG file's: those are shown by their own name.
    const _mi_sensor_t *sensor = m_pApBase->m_pCamera->sensor;
    if (!name[0] && sensor)
        mi_GetImageTypeStr(static_cast<int>(sensor->image_type), name);
    write(InfoModel::Width, QString::number(width));
    write(InfoModel::Height, QString::number(height));
    write(InfoModel::ImageType, QString::fromLatin1(name));
    for (auto key : {InfoModel::ArrayClock, InfoModel::PixelClock, InfoModel::Width, InfoModel::Height,
                     InfoModel::ImageType})
        repaintValue(key);
}

int InfoDlg::tableWidth() const
{
    return m_pTable->columnWidth(0) + m_pTable->columnWidth(1);
}

QSize InfoDlg::sizeHint() const
{
    QSize hint = QDialog::sizeHint();
    // Fits the two columns plus 4 pixels; the height stays the one the base class works out.
    hint.setWidth(tableWidth() + 4);
    return hint;
}
