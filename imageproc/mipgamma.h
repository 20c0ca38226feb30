// The tone curve applied after colour correction: a power law with a black
// offset and a cubic toe, then an S-shaped contrast curve, as two tables
// indexed by the 16-bit pattern of a working sample.
#pragma once

struct _mi_camera_t;

class CGamma {
  public:
    CGamma(_mi_camera_t *camera, int size, double gamma, int black, double contrast);
    ~CGamma();
    CGamma(const CGamma &) = delete;
    CGamma &operator=(const CGamma &) = delete;

    int AllocGammaTable();
    void UpdateGamma(double gamma, int black, double contrast);

    static long double GammaPoint(long double gamma, long double b, long double range, long double scale,
                                  long double x);
    static long double EssPoint(long double contrast, long double range, long double scale, long double x);
    static long double CubicPoint(long double a, long double p, long double k, long double s, long double x);

    int m_nSize;
    unsigned char *m_pTable8;
    unsigned short *m_pTable16;
    int m_nNegRange;
    double m_dGamma;
    double m_dContrast;
    int m_nBlack;

  private:
    void build();
};
