// The data-interpretation page: how the colour pipeline reads the raw
// frames (filter, Bayer phase, pedestal subtraction, de-interlacing, luma
// range) and which colour channel it shows, in colour or in grey. It writes
// pipeline states only, never a sensor register.
#pragma once

#include "controlpage.h"
#include "ui_ic_demosaicing.h"

// The button slots stand for fixed values of a pipeline state, while typed levels and combo boxes
// hand their state to a shared helper together with the text or index. The numbers follow the
// state and not a common scheme: off is 0 for both black level and de-interlacing, but automatic
// is 2 for the first and 3 for the second.
class IC_Demosaicing : public ControlPage {
    Q_OBJECT
  public:
    IC_Demosaicing(TreePropertyDlg *dialog, CSensorState *state);

    bool IsSupported() override { return true; }
    void OnSetActive() override;
    void OnLeaveActive() override {}
    void OnAutoUpdate(int state, int value) override;
    bool IsFormatControlSupported() override { return true; }
    void SetIntFormat(EFormat format) override;
    EFormat GetIntFormat() override { return m_nFormat; }

    void ReloadFilterList();
    void EnableControls();
    void CheckButtons();
    void UpdateValues();

  public Q_SLOTS:
    void filterChanged(int index);
    void onBayerAuto();
    // The manual phases pass their own number, 0 to 3, through setPhase, so whatever a phase
    // change involves is kept in one place.
    void onBayer0() { setPhase(0); }
    void onBayer1() { setPhase(1); }
    void onBayer2() { setPhase(2); }
    void onBayer3() { setPhase(3); }
    void onBlackAuto() { SetState(TRUE_BLACK_ENABLE, 2); }
    void onBlackOff() { SetState(TRUE_BLACK_ENABLE, 0); }
    void onBlackOn() { SetState(TRUE_BLACK_ENABLE, 1); }
    void onBlackLevelChanged(const QString &text) { setLevel(TRUE_BLACK_LEVEL, text); }
    void onLumaAuto();
    // The two ends of the luma range are separate states, so each field hands on only its own end.
    void onLumaBlackChanged(const QString &text) { setLevel(LUMA_LO, text); }
    void onLumaWhiteChanged(const QString &text) { setLevel(LUMA_HI, text); }
    void onDelaceAuto() { SetState(DEINTERLACE_MODE, 3); }
    void onDelaceOff() { SetState(DEINTERLACE_MODE, 0); }
    void onDelaceTop() { SetState(DEINTERLACE_MODE, 1); }
    void onDelaceBottom() { SetState(DEINTERLACE_MODE, 2); }
    void onChannelChanged(int index) { comboState(ui.comboBox_Channel, OUTPUT_CHANNEL, index); }
    void onBwColorChanged(int index) { comboState(ui.comboBox_BwColor, OUTPUT_BWCOLOR, index); }

  private:
    bool deinterlacePart() const;
    void setPhase(int phase);
    void setLevel(TState state, const QString &text);
    void comboState(QComboBox *box, TState state, int index);

    Ui_IC_Demosaicing ui;
};
