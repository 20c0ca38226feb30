// The green-imbalance corrector of one display; the correction is not built yet.
#pragma once

struct _mi_sensorControl_t;

// Threads: owned and used by the display worker only.
class CGreenBalance {
  public:
    explicit CGreenBalance(_mi_sensorControl_t *record) : m_pSensorControl(record) {}

    _mi_sensorControl_t *m_pSensorControl;
};
