// Anisotropic demosaic on 5 x 5 windows: green at red and blue sites from the
// direction of least activity, red and blue from colour differences.
#include "mipbayers16.h"
#include "mipbayers16_p.h"

#include <cstdlib>
#include <vector>

using namespace mip;

namespace {

// A 5 x 5 window K[i][j] (rows and columns -2..+2 written 0..4) around one
// column; columns beyond the row are read mirrored about its edge samples.
struct Window {
    const short *const *rows;
    int x;
    MirrorCols m;
    bool interior;
    int operator()(int i, int j) const { return rows[i][interior ? x + j - 2 : m(x + j - 2)]; }
};

// The same window read with rows and columns exchanged.
template <typename K> struct Transposed {
    const K &k;
    int operator()(int i, int j) const { return k(j, i); }
};

template <typename K> unsigned getHs(const K &k)
{
    return unsigned(std::abs(k(2, 1) - k(2, 3)) + std::abs(2 * k(2, 2) - k(2, 0) - k(2, 4)) +
                    (std::abs(k(1, 1) - k(1, 3) + k(3, 1) - k(3, 3)) >> 1) +
                    (std::abs(k(0, 1) - k(0, 3) + k(4, 1) - k(4, 3)) >> 1) +
                    (std::abs(2 * k(1, 2) - k(1, 0) - k(1, 4) + 2 * k(3, 2) - k(3, 0) - k(3, 4)) >> 1) +
                    (std::abs(2 * k(0, 2) - k(0, 0) - k(0, 4) + 2 * k(4, 2) - k(4, 0) - k(4, 4)) >> 1));
}

template <typename K> unsigned getColorH(const K &k)
{
    return unsigned(std::abs(((k(3, 1) + k(3, 3)) >> 2) - ((k(3, 0) + 2 * k(3, 2) + k(3, 4)) >> 3)) +
                    std::abs(((k(2, 1) + k(2, 3)) >> 1) - ((k(2, 0) + 2 * k(2, 2) + k(2, 4)) >> 2)) +
                    std::abs(((k(1, 1) + k(1, 3)) >> 2) - ((k(1, 0) + 2 * k(1, 2) + k(1, 4)) >> 3)));
}

// farShift is the shift of the sample at (2, 4): 1 for the horizontal term;
// the vertical term (read transposed) takes that sample with a shift of 2.
template <typename K> unsigned getLocalH(const K &k, int k24, int farShift)
{
    int sum = k(2, 0) + k(2, 2) + k(2, 4) + (k(0, 0) >> 1) + (k(0, 2) >> 1) + (k(0, 4) >> 1) + (k(4, 0) >> 1) +
              (k(4, 2) >> 1) + (k(4, 4) >> 1);
    // in the transposed reading k(4, 2) is the sample at (2, 4)
    if (farShift != 1)
        sum += (k24 >> farShift) - (k24 >> 1);
    sum -= (k(1, 0) >> 1) + (k(1, 2) >> 1) + (k(1, 4) >> 1) + (k(3, 0) >> 1) + (k(3, 2) >> 1) + (k(3, 4) >> 1);
    sum -= (k(0, 1) >> 2) + (k(0, 3) >> 2) + (k(4, 1) >> 2) + (k(4, 3) >> 2);
    sum -= k(2, 1) + k(2, 3) + 6 * (k(2, 2) - ((k(2, 1) + k(2, 3)) >> 1));
    return unsigned(std::abs(sum));
}

// Green at a red or blue centre.
template <typename K> int rbGetG(const K &k)
{
    Transposed<K> t{k};
    unsigned h = getHs(k) + getColorH(k);
    unsigned v = getHs(t) + getColorH(t);
    unsigned diff = h > v ? h - v : v - h;
    if (diff < std::max(h, v) / 4) {
        h += getLocalH(k, k(2, 4), 1);
        v += getLocalH(t, k(2, 4), 2);
    }
    if (v < h)
        return ((k(1, 2) + k(3, 2)) >> 1) + ((2 * k(2, 2) - k(0, 2) - k(4, 2)) >> 3);
    return ((k(2, 1) + k(2, 3)) >> 1) + ((2 * k(2, 2) - k(2, 0) - k(2, 4)) >> 3);
}

// Green estimate at a non-green sample of the row above or below, from the
// direction of least activity in its 3 x 3 neighbourhood.
int greenEstimate(const short *above, const short *row, const short *below, int x, MirrorCols m)
{
    int l = m(x - 1), r = m(x + 1);
    int c = row[x], w = row[l], e = row[r], n = above[x], s = below[x];
    int nw = above[l], ne = above[r], sw = below[l], se = below[r];
    int h = std::abs(w - e) + std::abs(nw - ne) + std::abs(sw - se) + std::abs((w >> 1) + (e >> 1) - c);
    int v = std::abs(n - s) + std::abs(nw - sw) + std::abs(ne - se) + std::abs((n >> 1) + (s >> 1) - c);
    return h <= v ? (w + e) >> 1 : (n + s) >> 1;
}

struct Planes {
    short *own, *green, *cross;
};

class AnisotropicRow {
  public:
    AnisotropicRow(const short *const *rows, int width, int greenParity)
        : m_rows(rows), m_width(width), m_parity(greenParity), m_m{width, width}, m_g(size_t(width) + 2),
          m_eU(size_t(width)), m_eD(size_t(width))
    {
    }

    void run(Planes p)
    {
        prepare();
        for (int x = 0; x < m_width; ++x) {
            if (isGreenSite(x, m_parity))
                greenSite(x, p);
            else
                colourSite(x, p);
        }
    }

  private:
    int sample(int row, int x) const { return m_rows[row][m_m(x)]; }
    int g(int x) const { return m_g[size_t(x + 1)]; }
    int eU(int x) const { return m_eU[size_t(m_m(x))]; }
    int eD(int x) const { return m_eD[size_t(m_m(x))]; }

    int greenAt(int x) const
    {
        bool interior = x >= 2 && x + 2 < m_width;
        return rbGetG(Window{m_rows, x, m_m, interior});
    }

    // Green of every red or blue site, including the mirrored ones just
    // outside the row, and the green estimates of the rows above and below.
    void prepare()
    {
        for (int x = -1; x <= m_width; ++x)
            if (!isGreenSite(x, m_parity) || x < 0 || x == m_width)
                m_g[size_t(x + 1)] = greenAt(x);
        for (int x = 0; x < m_width; ++x) {
            if (isGreenSite(x, m_parity)) {
                m_eU[size_t(x)] = greenEstimate(m_rows[0], m_rows[1], m_rows[2], x, m_m);
                m_eD[size_t(x)] = greenEstimate(m_rows[2], m_rows[3], m_rows[4], x, m_m);
            }
        }
    }

    void greenSite(int x, Planes p) const
    {
        int green = m_rows[2][x];
        p.green[x] = short(green);
        p.own[x] = short(green + G_get_RBh(sample(2, x - 1), sample(2, x + 1), g(x - 1), g(x + 1)));
        p.cross[x] = short(green + G_get_RBv(m_rows[1][x], m_rows[3][x], eU(x), eD(x)));
    }

    void colourSite(int x, Planes p) const
    {
        int green = g(x);
        const int diagonal[4] = {sample(1, x - 1), sample(1, x + 1), sample(3, x - 1), sample(3, x + 1)};
        const int greens[4] = {eU(x - 1), eU(x + 1), eD(x - 1), eD(x + 1)};
        p.own[x] = m_rows[2][x];
        p.green[x] = short(green);
        p.cross[x] = short(green + RB_get_RB(diagonal, greens));
    }

    const short *const *m_rows;
    int m_width;
    int m_parity;
    MirrorCols m_m;
    std::vector<int> m_g;
    std::vector<int> m_eU, m_eD;
};

} // namespace

int G_get_RBh(int west, int east, int greenWest, int greenEast)
{
    return (west + east - greenWest - greenEast) >> 1;
}

int G_get_RBv(int north, int south, int greenNorth, int greenSouth)
{
    return G_get_RBh(north, south, greenNorth, greenSouth);
}

int RB_get_RB(const int diagonal[4], const int greens[4])
{
    return (diagonal[0] + diagonal[1] + diagonal[2] + diagonal[3] - greens[0] - greens[1] - greens[2] - greens[3]) >> 2;
}

MIP_ROW_KERNEL(core_dm_bAnisotropic_GR)
{
    const short *rows[5] = {uu, u, c, d, dd};
    AnisotropicRow(rows, width, 0).run(Planes{first, second, third});
}

MIP_ROW_KERNEL(core_dm_bAnisotropic_BG)
{
    const short *rows[5] = {uu, u, c, d, dd};
    AnisotropicRow(rows, width, 1).run(Planes{third, second, first});
}
