// The snapshot page: frames per still and their averaging, the delay
// between them, the software and firmware time-outs, global reset release
// and the face-detection triggers of sensors that have them.
#pragma once

#include "controlpage.h"
#include "ui_ic_snapshot.h"

class IC_Snapshot : public ControlPage {
    Q_OBJECT
  public:
    IC_Snapshot(TreePropertyDlg *dialog, CSensorState *state);

    bool IsSupported() override { return true; }
    void OnSetActive() override;
    void OnLeaveActive() override {}
    void OnAutoUpdate(int, int) override {}
    bool IsFormatControlSupported() override { return true; }
    void SetIntFormat(EFormat format) override;
    EFormat GetIntFormat() override { return m_nFormat; }

    void CheckButtons();
    void UpdateValues();
    void EnableControls() {}

  public Q_SLOTS:
    void onFramesChanged(const QString &text);
    void onDelayChanged(const QString &text);
    void onTimeoutChanged(const QString &text);
    void onSocTimeoutChanged(const QString &text);
    void onFacesChanged(const QString &text);
    void onAverage();
    void onGlobalReset();
    void onContinuousGrr();
    void onSmile();
    void onBlink();
    void onFace();

  private:
    // A register and, for a bitfield, its name; "" for the whole register.
    struct field_t {
        const char *reg;
        const char *bitfield;
    };
    bool exists(const field_t &f) { return Exists(f.reg, *f.bitfield ? f.bitfield : nullptr); }
    void trigger(QCheckBox *box, const field_t &bit, std::initializer_list<field_t> enables);
    void hideUnsupported();
    void putValues(bool keepTyping);
    // Typed seconds as a whole number of units, unitsPerSecond to the second.
    bool typedTime(const QString &text, double unitsPerSecond, int *units);

    Ui_IC_Snapshot ui;
    field_t m_FaceDetect, m_FaceOverlay, m_SmileDetect;
    field_t m_SmileTrigger{"S2_CTRL", "SMILE"};
    field_t m_BlinkTrigger{"S2_CTRL", "BLINK"};
    field_t m_FaceTrigger{"S2_CTRL", "FACES"};
    field_t m_FaceThreshold{"S2_FACE_CNT_TH", ""};
    bool m_bFacesRow = false;  // the sensor has the face count row
};
