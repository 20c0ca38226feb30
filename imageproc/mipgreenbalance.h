// Green-imbalance correction of the signed 16-bit Bayer working frame: each
// green is pulled towards the greens of the other kind around it, by at most
// a limit that grows linearly with its level. The colour pipeline's display
// thread owns one per pipeline; setters write plain fields.
#pragma once

struct _mi_camera_t;
struct _mi_sensorControl_t;

class CGreenBalance {
  public:
    explicit CGreenBalance(_mi_sensorControl_t *record);
    ~CGreenBalance();

    bool m_bEnabled = false;

    // Cells [a][i], a and i 0 to 4; the correction reads cell [0][0].
    void SetApos(int a, int i, int value);
    void SetBpos(int a, int i, int value);
    void SetAneg(int a, int i, int value);
    void SetBneg(int a, int i, int value);
    int GetApos(int a, int i) const;
    int GetBpos(int a, int i) const;
    int GetAneg(int a, int i) const;
    int GetBneg(int a, int i) const;

    // True when the corrected frame is in `out`.
    bool Correct(short *in, short *out, int width, int height, int phase, int kind);
    bool Algorithm_2006_06_26(short *in, short *out, int width, int height, int pitch, int phase);

  private:
    using Table = int[5][5];

    _mi_camera_t *m_pCamera;
    _mi_sensorControl_t *m_pSensorControl;
    Table m_Apos; // slope of the upper limit, 1/4096
    Table m_Bpos; // offset of the upper limit
    Table m_Aneg; // slope of the lower limit, 1/4096
    Table m_Bneg; // offset of the lower limit
};

// The row-pair loop body: corrects the greens of pairs of rows (i, i + 1).
struct CAlgorithm_2006_06_26 {
    const short *in;
    short *out;
    int width;
    int height;
    int pitch;
    int phase;
    int apos, bpos, aneg, bneg;

    void pair(int i) const;
    void row(int y, int lo, int hi) const;
};
