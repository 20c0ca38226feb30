// The focus measure of one display; the measure is not built yet.
#pragma once

struct _mi_sensorControl_t;

// Threads: owned and used by the display worker only.
class CFocus {
  public:
    explicit CFocus(_mi_sensorControl_t *record) : m_pSensorControl(record) {}

    int m_nFocus = 0; // the focus figure, first
    _mi_sensorControl_t *m_pSensorControl;
};
