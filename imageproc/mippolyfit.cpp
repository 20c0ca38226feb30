/*
 * Accumulates the sums of a least-squares polynomial fit point by point, then solves them for the
 * coefficients that Eval uses. Order comes first, as it sizes the system and drops earlier data;
 * Add, or SetX and SetY, fill the matrix and right side, and Fit solves them. A solve by
 * elimination empties the system for new data, while Eval goes on with the last coefficients
 * computed.
 */
#include "mippolyfit.h"

#include <cmath>
#include <utility>

void CPolyFit::Order(int order)
{
    // an order out of range leaves nothing to fit (Fit answers false)
    m_nCoef = order > kMaxOrder ? 0 : order < 0 ? 1 : order + 1;
    m_nData = 0;
    m_coef.clear();
    m_matrix.clear();
    m_rhs.clear();
    m_powers.clear();
}

// Order and a solve by elimination leave the matrix empty, so the next write starts from zeros.
void CPolyFit::ensureSystem()
{
    size_t n = size_t(m_nCoef);
    if (m_matrix.size() != n * n) {
        m_matrix.assign(n * n, 0.0);
        m_rhs.assign(n, 0.0);
    }
}

void CPolyFit::Add(double x, double y)
{
    if (m_nCoef <= 0)
        return;
    ensureSystem();
    const int n = m_nCoef;
    m_powers.resize(size_t(2 * n));
    m_powers[0] = 1.0;
    // Cell (i, j) takes x^(i + j), so 2n - 2 is the highest power needed: with n = 2 the point (2,
    // 5) adds 1, 2, 2, 4 to the matrix and 5, 10 to the right side.
    for (int k = 1; k <= 2 * n - 2; ++k)
        m_powers[size_t(k)] = x * m_powers[size_t(k - 1)];
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            m_matrix[size_t(i * n + j)] += m_powers[size_t(i + j)];
        m_rhs[size_t(i)] += y * m_powers[size_t(i)];
    }
    ++m_nData;
}

void CPolyFit::SetX(int row, int column, double value)
{
    if (row < 0 || column < 0 || row >= m_nCoef || column >= m_nCoef)
        return;
    ensureSystem();
    m_matrix[size_t(row * m_nCoef + column)] = value;
    m_nData = 1;
}

void CPolyFit::SetY(int row, double value)
{
    if (row < 0 || row >= m_nCoef)
        return;
    ensureSystem();
    m_rhs[size_t(row)] = value;
    m_nData = 1;
}

// Gaussian elimination with partial pivoting on a copy, so that a failed
// solve keeps both the accumulated data and the earlier coefficients.
bool CPolyFit::eliminate(std::vector<double> &c)
{
    const int n = m_nCoef;
    std::vector<double> a = m_matrix, r = m_rhs;
    auto at = [&](int i, int j) -> double & { return a[size_t(i * n + j)]; };
    for (int i = 0; i < n; ++i) {
        int pivot = i;
        for (int j = i + 1; j < n; ++j)
            if (std::fabs(at(j, i)) > std::fabs(at(pivot, i)))
                pivot = j;
        if (at(pivot, i) == 0.0)
            return false;
        for (int k = 0; k < n; ++k)
            std::swap(at(i, k), at(pivot, k));
        std::swap(r[size_t(i)], r[size_t(pivot)]);
        for (int j = i + 1; j < n; ++j) {
            // Points (0, 1) and (1, 3) give rows 2 1 | 4 and 1 1 | 3: f = 0.5 leaves 0.5 | 1, so
            // c[1] = 2 and c[0] = (4 - 2) / 2 = 1.
            double f = at(j, i) / at(i, i);
            at(j, i) = 0.0;
            for (int k = i + 1; k < n; ++k)
                at(j, k) -= f * at(i, k);
            r[size_t(j)] -= f * r[size_t(i)];
        }
    }
    c.assign(size_t(n), 0.0);
    for (int j = n - 1; j >= 0; --j) {
        double sum = r[size_t(j)];
        for (int k = j + 1; k < n; ++k)
            sum -= at(j, k) * c[size_t(k)];
        c[size_t(j)] = sum / at(j, j);
        if (!std::isfinite(c[size_t(j)]))
            return false;
    }
    return true;
}

bool CPolyFit::Fit()
{
    if (m_nCoef > 0 && m_coef.empty())
        m_coef.assign(size_t(m_nCoef), 0.0);
    if (m_nData == 0 || m_nCoef == 0)
        return false;
    // The right side holds the sum of y, so added points give their mean: 2, 4 and 9 make 15 / 3 =
    // 5. The sums stay, and later points join them.
    if (m_nCoef == 1) {
        m_coef[0] = m_rhs[0] / m_nData;
        return true;
    }
    std::vector<double> solution;
    if (!eliminate(solution))
        return false;
    m_coef = std::move(solution);
    m_matrix.clear();
    m_rhs.clear();
    m_nData = 0;
    return true;
}

double CPolyFit::Eval(double x) const
{
    double v = 0.0;
    for (size_t k = m_coef.size(); k-- > 0;)
        v = v * x + m_coef[k];
    return v;
}
