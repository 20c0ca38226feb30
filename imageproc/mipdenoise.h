// The Bayer noise reducer of one display: the level and depth the pipe sets; the reduction is not built yet.
#pragma once

struct _mi_sensorControl_t;

// Threads: owned and used by the display worker only.
class CDeNoise {
  public:
    explicit CDeNoise(_mi_sensorControl_t *record) : m_pSensorControl(record) {}
    void SetLevel(int level) { m_nLevel = level; }
    void SetDepth(int depth) { m_nDepth = depth < 1 ? 1 : depth; }

    int m_nLevel = 25;
    int m_nDepth = 2;

    _mi_sensorControl_t *m_pSensorControl;
};
