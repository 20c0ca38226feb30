// The automatic exposure engine of one display: the settings the colour
// pipeline hands it. The exposure search itself is not built yet.
#pragma once

struct _mi_sensorControl_t;

// Threads: owned and used by the display worker only.
class CAExposure {
  public:
    explicit CAExposure(_mi_sensorControl_t *record) : m_pSensorControl(record) {}

    void InitialExposure() { m_nSearchState = 0; }
    void Set_AE_Flicker(int filter) { m_nFlicker = filter; }
    void Set_AE_ShutterLimit(double seconds) { m_dShutterLimit = seconds; }
    void Set_AE_SoftGainLimit(double limit) { m_dSoftGainLimit = limit; }

    _mi_sensorControl_t *m_pSensorControl;
    double m_dInnerZone = 0;
    double m_dOuterZone = 0;
    double m_dStability = 0;
    double m_dSpeed = 0;
    unsigned char m_bFreezeGains = 0;
    int m_nHdrMode = 0;
    double m_dHdrHistHighPercent = 0;
    double m_dHdrHighTarget = 0;
    double m_dHdrSceneOffset = 0;
    double m_dHdrMaxPercentAdjust = 0;
    int m_nHdrLumaTarget[8] = {};
    double m_dTarget = 0;
    double m_dTotalGain = 1.0;
    int m_nFlicker = 0;
    double m_dShutterLimit = 0;
    double m_dSoftGainLimit = 0;
    int m_nSearchState = 0;
};
