// The defect-pixel corrector of one display; the detection and correction are not built yet.
#pragma once

struct _mi_sensorControl_t;

// Threads: owned and used by the display worker only.
class CDefectCorrect {
  public:
    explicit CDefectCorrect(_mi_sensorControl_t *record) : m_pSensorControl(record) {}

    _mi_sensorControl_t *m_pSensorControl;
};
