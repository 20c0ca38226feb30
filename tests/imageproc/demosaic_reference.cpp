/*
 * Computes the expected output of the demosaic kernels pixel by pixel in plain integer arithmetic.
 * frame() walks the rows, gathers five row pointers mirrored at top and bottom into a Rows, and
 * picks a row kernel by method: linear, anisotropic, viewKernel, or pass2 over green rows from
 * greenLP or greenPR. The kernels fill three planes: the second is green, the first is the colour
 * that shares GR rows with green, the third the colour of BG rows. Only frame() decides from the
 * phase which outer plane is red. makeFrame supplies input frames with mirrored-safe sample values
 * in the first width columns of each row.
 */
#include "demosaic_reference.h"

#include <algorithm>
#include <cstdlib>

namespace ref {

namespace {

Planes planes(int width)
{
    return {std::vector<int>(size_t(width)), std::vector<int>(size_t(width)), std::vector<int>(size_t(width))};
}

// Results wrap to 16 bits before they are stored, so an overshoot to 40000 is kept as -25536
// rather than clamped.
void put(Planes &p, int x, int a, int b, int c)
{
    p[0][size_t(x)] = short(a);
    p[1][size_t(x)] = short(b);
    p[2][size_t(x)] = short(c);
}

} // namespace

Planes linear(const Rows &k, bool gr)
{
    // w2 is the width without an odd last column: for width 7 it is 6, so column 5 ends the last
    // full pair and column 6 gets its own rule.
    const int w = k.width, w2 = w & ~1;
    Planes p = planes(w);
    for (int x = 0; x < w; ++x) {
        auto diag = [&] { return (k.U(x - 1) + k.U(x + 1) + k.D(x - 1) + k.D(x + 1)) >> 2; };
        // Tested first, because this column has an even index and would otherwise fall into the
        // interior rule, which reads column x + 1.
        if ((w & 1) && x == w - 1) {
            if (gr)
                put(p, x, k.C(x - 1), k.C(x), (k.U(x) + k.D(x)) >> 1);
            else
                put(p, x, (k.U(x - 1) + k.D(x - 1)) >> 1, k.C(x - 1), k.C(x));
        } else if (x == 0) {
            // With no column to the left, green mixes its own sample with the greens of column 1.
            // On a GR row, C(0) = 1000 with 1010 and 1013 above and below column 1 gives (1000 +
            // 1011) >> 1 = 1005.
            if (gr)
                put(p, x, k.C(1), (k.C(0) + ((k.U(1) + k.D(1)) >> 1)) >> 1, (k.U(0) + k.D(0)) >> 1);
            else
                put(p, x, (k.U(1) + k.D(1)) >> 1, (k.C(1) + ((k.U(0) + k.D(0)) >> 1)) >> 1, k.C(0));
        } else if (x == w2 - 1) {
            // The left neighbour counts twice in place of a right one, keeping the divisor at 4.
            // An odd width uses this rule too, although column x + 1 exists there.
            if (gr)
                put(p, x, k.C(x), (k.U(x) + k.D(x) + 2 * k.C(x - 1)) >> 2, (k.U(x - 1) + k.D(x - 1)) >> 1);
            else
                put(p, x, (k.U(x) + k.D(x)) >> 1, (k.U(x - 1) + k.D(x - 1) + 2 * k.C(x)) >> 2, k.C(x - 1));
        } else if (x % 2 == 0) {
            // A green site does not keep its raw sample: half the result comes from the four
            // diagonal greens, which belong to the other kind of row.
            if (gr)
                put(p, x, (k.C(x - 1) + k.C(x + 1)) >> 1, (k.C(x) + diag()) >> 1, (k.U(x) + k.D(x)) >> 1);
            else
                put(p, x, diag(), (k.C(x - 1) + k.C(x + 1) + k.U(x) + k.D(x)) >> 2, k.C(x));
        } else {
            if (gr)
                put(p, x, k.C(x), (k.C(x - 1) + k.C(x + 1) + k.U(x) + k.D(x)) >> 2, diag());
            else
                put(p, x, (k.U(x) + k.D(x)) >> 1, (k.C(x) + diag()) >> 1, (k.C(x - 1) + k.C(x + 1)) >> 1);
        }
    }
    return p;
}

namespace {

// Takes green along the direction in which the site's own colour bends less, measured against
// samples two away. With 500 and 520 beside a 510, h is 0; with 450 and 510 above and below it, v
// is 30, so the horizontal green mean wins. Equal values average both means.
int laroche(const Rows &k, int x)
{
    int h = std::abs(short(((k.C(x - 2) + k.C(x + 2)) >> 1) - k.C(x)));
    int v = std::abs(short(((k.UU(x) + k.DD(x)) >> 1) - k.C(x)));
    int gh = (k.C(x - 1) + k.C(x + 1)) >> 1, gv = (k.U(x) + k.D(x)) >> 1;
    return h < v ? gh : h > v ? gv : (gh + gv) >> 1;
}

// The borders of both green passes; rule() for the sites between them.
template <typename Rule> std::vector<int> greenPass(const Rows &k, bool gr, Rule rule)
{
    const int w = k.width, w2 = w & ~1;
    std::vector<int> g(static_cast<size_t>(w), 0);
    // Every column starts with its raw sample, which is already final at green sites; the loops
    // below overwrite the other sites only.
    for (int x = 0; x < w; ++x)
        g[size_t(x)] = k.C(x);
    if (gr) {
        for (int x = 1; x < w2; x += 2) {
            // The outermost sites are handled apart because rule() reads two columns to each side.
            // At width 8 on a GR row it therefore runs for columns 3 and 5 only.
            if (x == 1)
                g[1] = (k.U(1) + k.C(0) + k.C(2) + k.D(1)) >> 2;
            else if (x == w2 - 1)
                g[size_t(x)] = (k.U(x) + 2 * k.C(x - 1) + k.D(x)) >> 2;
            else
                g[size_t(x)] = rule(x);
        }
    } else {
        for (int x = 0; x < w2; x += 2) {
            if (x == 0)
                g[0] = (k.U(0) + 2 * k.C(1) + k.D(0)) >> 2;
            else if (x == w2 - 2)
                g[size_t(x)] = (k.C(x - 1) + k.C(x + 1) + k.U(x) + k.D(x)) >> 2;
            else
                g[size_t(x)] = rule(x);
        }
        // The extra column of a BG row is not green and lies beyond the loop, so it takes the
        // green to its left. On a GR row that column is green and keeps its copy.
        if (w & 1)
            g[size_t(w - 1)] = k.C(w - 2);
    }
    return g;
}

} // namespace

std::vector<int> greenLP(const Rows &k, bool gr)
{
    return greenPass(k, gr, [&](int x) { return laroche(k, x); });
}

// Classifies the four neighbouring greens by which of them exceed their rounded mean, then
// corrects the middle pair using greens further out.
int patternRecog(const Rows &k, int x)
{
    int n = k.U(x), w = k.C(x - 1), e = k.C(x + 1), s = k.D(x);
    int m = (n + w + e + s + 2) >> 2;
    int bits = (n > m ? 1 : 0) + (w > m ? 2 : 0) + (e > m ? 4 : 0) + (s > m ? 8 : 0);
    // Nothing above the mean does not imply four equal values: 10 to the north and 11 elsewhere
    // round to a mean of 11, and the result is 10.
    if (bits == 0)
        return n;
    std::vector<int> v = {n, w, e, s};
    std::sort(v.begin(), v.end());
    int lo = v[1], hi = v[2], t;
    // Two adjacent highs suggest a corner or slanted edge. With n = w = 100 and e = s = 40, lo +
    // hi is 140; outer greens averaging 60 give 80, while an average of 20 gives 120, which the
    // final clamp cuts to 100.
    if (bits == 3 || bits == 12)
        t = hi + lo - ((k.UU(x + 1) + k.U(x + 2) + k.D(x - 2) + k.DD(x - 1) + 2) >> 2);
    else if (bits == 5 || bits == 10)
        t = hi + lo - ((k.UU(x - 1) + k.U(x - 2) + k.D(x + 2) + k.DD(x + 1) + 2) >> 2);
    else if (bits == 6 || bits == 9)
        t = 2 * m - ((k.UU(x - 1) + k.UU(x + 1) + k.U(x - 2) + k.U(x + 2) + k.D(x - 2) + k.D(x + 2) + k.DD(x - 1) +
                      k.DD(x + 1) + 4) >>
                     3);
    else
        return (hi + lo) >> 1;
    return std::min(std::max(t, lo), hi);
}

std::vector<int> greenPR(const Rows &k, bool gr)
{
    return greenPass(k, gr, [&](int x) { return patternRecog(k, x); });
}

// Rebuilds red and blue from their difference to green, which is averaged over the neighbours and
// added to the green here. The three green rows must belong to the raw rows U, C and D, or the
// differences mix unrelated rows.
Planes pass2(const Rows &k, const std::vector<int> &gUv, const std::vector<int> &gv, const std::vector<int> &gDv,
             bool gr)
{
    const int w = k.width, w2 = w & ~1;
    auto g = [&](int x) { return gv[size_t(x)]; };
    auto gU = [&](int x) { return gUv[size_t(x)]; };
    auto gD = [&](int x) { return gDv[size_t(x)]; };
    // For example, samples 800 and 820 over greens 1000 and 1010 differ by -195 on average, so a
    // green of 1000 yields 805.
    auto horiz = [&](int x) { return ((k.C(x - 1) + k.C(x + 1) - g(x - 1) - g(x + 1)) >> 1) + g(x); };
    auto vert = [&](int x) { return ((k.U(x) + k.D(x) - gU(x) - gD(x)) >> 1) + g(x); };
    auto diag = [&](int x) {
        return ((k.U(x - 1) + k.U(x + 1) + k.D(x - 1) + k.D(x + 1) - gU(x - 1) - gU(x + 1) - gD(x - 1) - gD(x + 1)) >>
                2) +
               g(x);
    };
    Planes p = planes(w);
    // Columns must run left to right, since the extra column of an odd width copies a result
    // already stored for column x - 1.
    for (int x = 0; x < w; ++x) {
        if ((w & 1) && x == w - 1) {
            // the colours of column x-1 for the colour this column lacks
            if (gr)
                put(p, x, k.C(x - 1), g(x), p[2][size_t(x - 1)]);
            else
                put(p, x, p[0][size_t(x - 1)], g(x), k.C(x));
        } else if (x == 0) {
            // The missing left side leaves one column of differences, so that of column 1 is
            // applied unchanged to the green of column 0.
            if (gr)
                put(p, x, g(0) + k.C(1) - g(1), g(0), ((k.U(0) + k.D(0) - gU(0) - gD(0)) >> 1) + g(0));
            else
                put(p, x, ((k.U(1) + k.D(1) - gU(1) - gD(1)) >> 1) + g(0), g(0), k.C(0));
        } else if (x == w2 - 1) {
            if (gr)
                put(p, x, k.C(x), g(x), ((k.U(x - 1) + k.D(x - 1) - gU(x - 1) - gD(x - 1)) >> 1) + g(x));
            else
                put(p, x, vert(x), g(x), k.C(x - 1) + g(x) - g(x - 1));
        } else if (x % 2 == 0) {
            if (gr)
                put(p, x, horiz(x), g(x), vert(x));
            else
                put(p, x, diag(x), g(x), k.C(x));
        } else {
            if (gr)
                put(p, x, k.C(x), g(x), diag(x));
            else
                put(p, x, vert(x), g(x), horiz(x));
        }
    }
    return p;
}

namespace {

using K5 = std::array<std::array<int, 5>, 5>;

K5 getKernel(const Rows &k, int x)
{
    K5 K;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            // Mirrors about the edge column without repeating it: -1 becomes 1, and at width 8
            // column 8 becomes 6. This keeps the column's parity and so its Bayer colour. Windows
            // centred one column outside the frame reach three columns out, which a width of 4 or
            // more covers.
            int c = x + j - 2;
            if (c < 0)
                c = -c;
            if (c >= k.width)
                c = 2 * (k.width - 1) - c;
            K[size_t(i)][size_t(j)] = k.r[size_t(i)][c];
        }
    return K;
}

// Compares differences across and down the 3 x 3 block around (i, j), with ties going to
// horizontal. Each half is shifted before adding, so 5 and 7 give 5, not 6; merging the shifts
// would change results.
bool ifAuxHorizontal(const K5 &K, int i, int j)
{
    auto at = [&](int a, int b) { return K[size_t(a)][size_t(b)]; };
    int c = at(i, j), W = at(i, j - 1), E = at(i, j + 1), N = at(i - 1, j), S = at(i + 1, j);
    int NW = at(i - 1, j - 1), NE = at(i - 1, j + 1), SW = at(i + 1, j - 1), SE = at(i + 1, j + 1);
    int H = std::abs(W - E) + std::abs(NW - NE) + std::abs(SW - SE) + std::abs((W >> 1) + (E >> 1) - c);
    int V = std::abs(N - S) + std::abs(NW - SW) + std::abs(NE - SE) + std::abs((N >> 1) + (S >> 1) - c);
    return H <= V;
}

int gEstimate(const K5 &K, int i, int j)
{
    auto at = [&](int a, int b) { return K[size_t(a)][size_t(b)]; };
    return ifAuxHorizontal(K, i, j) ? (at(i, j - 1) + at(i, j + 1)) >> 1 : (at(i - 1, j) + at(i + 1, j)) >> 1;
}

// Estimates green at the centre of a window whose centre is red or blue. hs and vs sum the changes
// along each direction, ch and cv the mismatch between the two colours along it, and the smaller
// total chooses the direction.
int rbGetG(const K5 &K)
{
    auto k = [&](int a, int b) { return K[size_t(a)][size_t(b)]; };
    unsigned hs = unsigned(std::abs(k(2, 1) - k(2, 3)) + std::abs(2 * k(2, 2) - k(2, 0) - k(2, 4)) +
                           (std::abs(k(1, 1) - k(1, 3) + k(3, 1) - k(3, 3)) >> 1) +
                           (std::abs(k(0, 1) - k(0, 3) + k(4, 1) - k(4, 3)) >> 1) +
                           (std::abs(2 * k(1, 2) - k(1, 0) - k(1, 4) + 2 * k(3, 2) - k(3, 0) - k(3, 4)) >> 1) +
                           (std::abs(2 * k(0, 2) - k(0, 0) - k(0, 4) + 2 * k(4, 2) - k(4, 0) - k(4, 4)) >> 1));
    unsigned vs = unsigned(std::abs(k(1, 2) - k(3, 2)) + std::abs(2 * k(2, 2) - k(0, 2) - k(4, 2)) +
                           (std::abs(k(1, 1) - k(3, 1) + k(1, 3) - k(3, 3)) >> 1) +
                           (std::abs(k(1, 0) - k(3, 0) + k(1, 4) - k(3, 4)) >> 1) +
                           (std::abs(2 * k(2, 1) - k(0, 1) - k(4, 1) + 2 * k(2, 3) - k(0, 3) - k(4, 3)) >> 1) +
                           (std::abs(2 * k(2, 0) - k(0, 0) - k(4, 0) + 2 * k(2, 4) - k(0, 4) - k(4, 4)) >> 1));
    unsigned ch = unsigned(std::abs(((k(3, 1) + k(3, 3)) >> 2) - ((k(3, 0) + 2 * k(3, 2) + k(3, 4)) >> 3)) +
                           std::abs(((k(2, 1) + k(2, 3)) >> 1) - ((k(2, 0) + 2 * k(2, 2) + k(2, 4)) >> 2)) +
                           std::abs(((k(1, 1) + k(1, 3)) >> 2) - ((k(1, 0) + 2 * k(1, 2) + k(1, 4)) >> 3)));
    unsigned cv = unsigned(std::abs(((k(1, 3) + k(3, 3)) >> 2) - ((k(0, 3) + 2 * k(2, 3) + k(4, 3)) >> 3)) +
                           std::abs(((k(1, 2) + k(3, 2)) >> 1) - ((k(0, 2) + 2 * k(2, 2) + k(4, 2)) >> 2)) +
                           std::abs(((k(1, 1) + k(3, 1)) >> 2) - ((k(0, 1) + 2 * k(2, 1) + k(4, 1)) >> 3)));
    unsigned H = hs + ch, V = vs + cv;
    // The totals are unsigned, so the smaller is subtracted from the larger to avoid wrapping.
    unsigned diff = H > V ? H - V : V - H;
    // Totals within a quarter of the larger one are too close to call and get a further term each.
    // 100 against 80 qualifies, as 20 < 25; 100 against 75 does not.
    if (diff < std::max(H, V) / 4) {
        int lh = k(2, 0) + k(2, 2) + k(2, 4) + (k(0, 0) >> 1) + (k(0, 2) >> 1) + (k(0, 4) >> 1) + (k(4, 0) >> 1) +
                 (k(4, 2) >> 1) + (k(4, 4) >> 1) - (k(1, 0) >> 1) - (k(1, 2) >> 1) - (k(1, 4) >> 1) - (k(3, 0) >> 1) -
                 (k(3, 2) >> 1) - (k(3, 4) >> 1) - (k(0, 1) >> 2) - (k(0, 3) >> 2) - (k(4, 1) >> 2) - (k(4, 3) >> 2) -
                 k(2, 1) - k(2, 3) - 6 * (k(2, 2) - ((k(2, 1) + k(2, 3)) >> 1));
        // the transpose, except that K[2][4] enters shifted by 2
        int lv = k(0, 2) + k(2, 2) + k(4, 2) + (k(0, 0) >> 1) + (k(2, 0) >> 1) + (k(4, 0) >> 1) + (k(0, 4) >> 1) +
                 (k(2, 4) >> 2) + (k(4, 4) >> 1) - (k(0, 1) >> 1) - (k(2, 1) >> 1) - (k(4, 1) >> 1) - (k(0, 3) >> 1) -
                 (k(2, 3) >> 1) - (k(4, 3) >> 1) - (k(1, 0) >> 2) - (k(3, 0) >> 2) - (k(1, 4) >> 2) - (k(3, 4) >> 2) -
                 k(1, 2) - k(3, 2) - 6 * (k(2, 2) - ((k(1, 2) + k(3, 2)) >> 1));
        H += unsigned(std::abs(lh));
        V += unsigned(std::abs(lv));
    }
    // The chosen green mean gains an eighth of the centre colour's second difference. Greens 1000
    // and 1020 around a centre of 840, with 800 two away on both sides, give 1010 + 10 = 1020.
    // Equal totals go horizontal.
    if (V < H)
        return ((k(1, 2) + k(3, 2)) >> 1) + ((2 * k(2, 2) - k(0, 2) - k(4, 2)) >> 3);
    return ((k(2, 1) + k(2, 3)) >> 1) + ((2 * k(2, 2) - k(2, 0) - k(2, 4)) >> 3);
}

} // namespace

// i and j must lie in 1 to 3, because the estimate also reads the next row or column on each side.
int greenEstimate(const Rows &rows, int x, int i, int j)
{
    return gEstimate(getKernel(rows, x), i, j);
}

// Needs no border cases, since getKernel mirrors the columns. own is the colour sharing this row
// with green, cross the colour of the rows above and below.
Planes anisotropic(const Rows &k, bool gr)
{
    const int w = k.width;
    Planes p = planes(w);
    for (int x = 0; x < w; ++x) {
        K5 K = getKernel(k, x);
        bool greenSite = gr ? x % 2 == 0 : x % 2 == 1;
        int own, green, cross;
        if (greenSite) {
            green = K[2][2];
            K5 left = getKernel(k, x - 1), right = getKernel(k, x + 1);
            own = green + ((K[2][1] + K[2][3] - rbGetG(left) - rbGetG(right)) >> 1);
            // Column x has index 1 in the window centred on x + 1, so these are the greens
            // directly above and below the site.
            cross = green + ((K[1][2] + K[3][2] - gEstimate(right, 1, 1) - gEstimate(right, 3, 1)) >> 1);
        } else {
            own = K[2][2];
            green = rbGetG(K);
            int e = gEstimate(K, 1, 1) + gEstimate(K, 1, 3) + gEstimate(K, 3, 1) + gEstimate(K, 3, 3);
            cross = green + ((K[1][1] + K[1][3] + K[3][1] + K[3][3] - e) >> 2);
        }
        if (gr)
            put(p, x, own, green, cross);
        else
            put(p, x, cross, green, own);
    }
    return p;
}

namespace {

// Planes start at zero, so whatever a case does not assign stays black. The choice of row kind and
// phase settles which samples a view keeps.
Planes viewKernel(const Rows &k, int method, bool gr, bool oddPhase)
{
    const int w = k.width;
    Planes p = planes(w);
    auto at = [&](int plane, int x) -> int & { return p[size_t(plane)][size_t(x)]; };
    for (int x = 0; x < w; ++x) {
        int c = k.C(x);
        bool even = x % 2 == 0;
        // the samples a green, red or blue view keeps in the green plane
        bool greenGR = even, greenBG = !even;
        switch (method) {
        case 1:
            at(0, x) = at(1, x) = at(2, x) = c;
            break;
        case 2:
            if (gr)
                at(even ? 1 : 0, x) = c;
            else
                at(even ? 2 : 1, x) = c;
            break;
        case 3: {
            // Even columns fill the left part and odd ones the right: at width 7, columns 0, 2, 4,
            // 6 go to 0 to 3 and columns 1, 3, 5 to 4 to 6.
            int half = (w + 1) / 2, pos = even ? x / 2 : half + x / 2;
            at(0, pos) = at(1, pos) = at(2, pos) = c;
            break;
        }
        case 4:
            if (gr ? greenGR : greenBG)
                at(1, x) = c;
            break;
        case 5: // GR kernel only with even phases, BG kernel only with odd ones
            if (gr && !oddPhase && greenGR)
                at(1, x) = c;
            if (!gr && oddPhase && greenBG)
                at(1, x) = c;
            break;
        case 6:
            if (gr && oddPhase && greenGR)
                at(1, x) = c;
            if (!gr && !oddPhase && greenBG)
                at(1, x) = c;
            break;
        case 7: // the BG kernel on even-phase GR rows, the GR kernel on odd-phase BG rows
            if (gr && !oddPhase && greenBG)
                at(1, x) = c;
            if (!gr && oddPhase && greenGR)
                at(1, x) = c;
            break;
        case 8:
            if (gr && oddPhase && greenBG)
                at(1, x) = c;
            if (!gr && !oddPhase && greenGR)
                at(1, x) = c;
            break;
        case 13:
            if (gr) {
                at(0, x) = c;
                if (even)
                    at(1, x) = at(2, x) = c;
            } else {
                at(even ? 2 : 1, x) = c;
            }
            break;
        case 14:
            if (gr && !oddPhase && even)
                at(0, x) = at(1, x) = at(2, x) = c;
            if (!gr && oddPhase && !even)
                at(0, x) = at(1, x) = at(2, x) = c;
            break;
        }
    }
    return p;
}

} // namespace

std::vector<Pixel> frame(const std::vector<short> &src, int width, int height, int stride, int phase, int method)
{
    // Steps by two rows, which keeps the row's colours: -1 reads row 1 and -2 reads row 0, unlike
    // the column mirror, which would turn -2 into 2.
    auto rowPtr = [&](int k) {
        if (k < 0)
            k += 2;
        if (k >= height)
            k -= 2;
        return src.data() + k * stride;
    };
    auto rowsAt = [&](int r) {
        return Rows{{rowPtr(r - 2), rowPtr(r - 1), rowPtr(r), rowPtr(r + 1), rowPtr(r + 2)}, width};
    };
    auto isGR = [&](int r) {
        int kind = phase ^ (r & 1);
        return kind == 0 || kind == 3;
    };
    auto greenOf = [&](int r) {
        // The row is mirrored before its green is computed, so the green above row 0 is that of
        // row 1 with row 1's own neighbours and row kind.
        int k = r < 0 ? r + 2 : r >= height ? r - 2 : r;
        return method == 9 ? greenPR(rowsAt(k), isGR(k)) : greenLP(rowsAt(k), isGR(k));
    };
    std::vector<Pixel> out(size_t(width) * size_t(height));
    const bool odd = phase & 1;
    for (int r = 0; r < height; ++r) {
        Planes p;
        if (method == 0)
            p = linear(rowsAt(r), isGR(r));
        else if (method == 11)
            p = anisotropic(rowsAt(r), isGR(r));
        else if (method == 9 || method == 10)
            p = pass2(rowsAt(r), greenOf(r - 1), greenOf(r), greenOf(r + 1), isGR(r));
        else
            p = viewKernel(rowsAt(r), method, isGR(r), odd);
        // An odd phase exchanges red and blue in the first and third planes; the kernels
        // themselves never need to know.
        const std::vector<int> &red = odd ? p[2] : p[0], &blue = odd ? p[0] : p[2];
        int outRow = r;
        // Together with the column split this sorts the frame into four quarter images. At height
        // 5, rows 0, 2, 4 go to 0 to 2 and rows 1, 3 to 3 and 4.
        if (method == 3)
            outRow = r % 2 ? (height + 1) / 2 + r / 2 : r / 2;
        for (int x = 0; x < width; ++x) {
            Pixel px{red[size_t(x)], p[1][size_t(x)], blue[size_t(x)]};
            // These two views collect their samples in the green plane, so the swap moves them to
            // the colour they show and leaves green black.
            if (method == 7)
                std::swap(px.r, px.g);
            if (method == 8)
                std::swap(px.g, px.b);
            out[size_t(outRow) * size_t(width) + size_t(x)] = px;
        }
    }
    return out;
}

std::vector<short> makeFrame(Pattern p, int width, int height, int stride)
{
    std::vector<short> f(size_t(stride) * size_t(height), short(-1234)); // padding never read
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // cell numbers the position within the 2 x 2 Bayer tile, giving the colours different
            // levels.
            int cell = (y & 1) * 2 + (x & 1), v = 0;
            switch (p) {
            case Pattern::Texture:
                v = ((x * 7 + y * 3) % 11) * 300 + ((x / 3 + y / 2) % 2) * 700 + (x * y % 5) * 40 + cell * 90;
                break;
            case Pattern::DiagonalEdge:
                // The edge moves one column left every two rows: at 16 x 8 it lies at column 10 in
                // row 0 and column 9 in row 2.
                v = (2 * x + y < width + height / 2 ? 300 : 3600) + cell * 60;
                break;
            case Pattern::Stripes:
                v = ((x / 2 + y / 3) % 2 ? 3800 : 150) + cell * 30;
                break;
            case Pattern::Checker:
                v = ((x + y) % 3) * 1500 + (cell == 1 ? 400 : 0);
                break;
            }
            // The texture terms can add up to 4130, so the cap keeps samples within 12 bits.
            f[size_t(y) * size_t(stride) + size_t(x)] = short(std::min(v, 4095));
        }
    return f;
}

} // namespace ref
