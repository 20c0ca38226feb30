// The exposure page: automatic exposure on or off, the integration time on
// a slider of 16 steps per decade or typed, and the red, green, blue and
// global gains, with absolute or normalised colour gains, a lock on the
// colour ratios and the sensor's default ratios. It keeps no values of its
// own: it shows the sensor-control record and writes through register lists.
#pragma once

#include "controlpage.h"
#include "ui_sc_exposure.h"

#include <QSet>
#include <QString>

class SC_Exposure : public ControlPage {
    Q_OBJECT
  public:
    SC_Exposure(TreePropertyDlg *dialog, CSensorState *state);

    bool IsSupported() override;
    void OnPageAdded() override;
    void OnSetActive() override;
    void OnLeaveActive() override {}
    void OnAutoUpdate(int state, int value) override;
    void OnRegChanged(int id, unsigned value) override;

  public Q_SLOTS:
    void onAE();
    void onExposureChanged(int step);
    void onEditExposure();
    void onRedGainChanged(int step);
    void onEditRedGain();
    void onGreenGainChanged(int step);
    void onEditGreenGain();
    void onBlueGainChanged(int step);
    void onEditBlueGain();
    void onGlobalGainChanged(int step);
    void onGlobalGainSelected(int index);
    void onEditGlobalGain();
    void onAbsolute();
    void onLock();
    void onFreeze();
    void onDefaultGain();

  private:
    void GainTitle();
    void CalibrateGainSliders();
    void EnableControls();
    void UpdateValues();
    void CheckButtons();
    void LoadConfigFromSensor();
    void SetExposureRegisters(double seconds);
    void NewRatios();
    void SetGainRegisters(double global, double red, double green, double blue);

    void FollowRowTime();
    bool autoExposureOn();
    bool hdrLocked();
    void firmwareAutoExposure(bool on);
    // A typed colour gain in absolute terms.
    double typedColourGain(const QLineEdit *edit);
    bool typedInRange(const QLineEdit *edit, double lo, double hi, double scale, const QString &unit, double *value);
    void editGains(double global, double red, double green, double blue);
    // Shows the gain in force, divided by `scale`, in its field and keeps it.
    void showGain(QLineEdit *edit, const mi_shared_t<double> &inForce, double scale);
    // The gain a field was shown from while it shows that text still.
    bool shownGain(const QLineEdit *edit, double lo, double hi, double *gain) const;

    Ui_SC_Exposure ui;
    bool m_bSlider = false;
    // The row-time registers watched so far, upper case.
    QSet<QString> m_RowTimeWatched;
};
