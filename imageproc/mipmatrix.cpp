/*
 * Provides element-wise arithmetic on dense double matrices and, on top of it, a 3 x 3 colour
 * transform applied to integer pixels. A matrix gets its size and storage once, at construction;
 * later assignments only overwrite elements. The binary operators copy their left operand and then
 * use the compound forms, so the size rules of those forms carry over. The colour methods change
 * the coefficients in place, and their order affects the result that ApplyCCMatrix then uses.
 */
#include "mipmatrix.h"

#include <cmath>
#include <limits>

void CMatrix::allocate(int rows, int cols)
{
    // a negative size is an empty matrix, not a wild allocation
    m_nRows = rows > 0 ? rows : 0;
    m_nCols = cols > 0 ? cols : 0;
    m_pData = new double *[m_nRows];
    // The trailing parentheses set the elements to zero.
    for (int r = 0; r < m_nRows; ++r)
        m_pData[r] = new double[m_nCols]();
}

// Starts as an identity matrix; a shape that is not square has ones on the diagonal as far as it
// reaches.
CMatrix::CMatrix(int rows, int cols)
{
    allocate(rows, cols);
    for (int r = 0; r < m_nRows; ++r)
        for (int c = 0; c < m_nCols; ++c)
            m_pData[r][c] = r == c ? 1.0 : 0.0;
}

CMatrix::CMatrix(int rows, int cols, const double *values)
{
    allocate(rows, cols);
    *this = values;
}

CMatrix::CMatrix(const CMatrix &other)
{
    // Storage of the same size must exist first, since the assignment copies nothing between
    // different sizes.
    allocate(other.m_nRows, other.m_nCols);
    *this = other;
}

CMatrix::~CMatrix()
{
    for (int r = 0; r < m_nRows; ++r)
        delete[] m_pData[r];
    delete[] m_pData;
}

bool CMatrix::sameSize(const CMatrix &other) const
{
    return m_nRows == other.m_nRows && m_nCols == other.m_nCols;
}

// Reads rows * columns values, row after row, so the array must hold at least that many.
CMatrix &CMatrix::operator=(const double *values)
{
    for (int r = 0; r < m_nRows; ++r)
        for (int c = 0; c < m_nCols; ++c)
            m_pData[r][c] = *values++;
    return *this;
}

CMatrix &CMatrix::operator=(const CMatrix &other)
{
    if (this != &other && sameSize(other))
        for (int r = 0; r < m_nRows; ++r)
            for (int c = 0; c < m_nCols; ++c)
                m_pData[r][c] = other.m_pData[r][c];
    return *this;
}

CMatrix CMatrix::operator-() const
{
    CMatrix result(*this);
    result *= -1.0;
    return result;
}

CMatrix &CMatrix::operator+=(const CMatrix &other)
{
    if (sameSize(other))
        for (int r = 0; r < m_nRows; ++r)
            for (int c = 0; c < m_nCols; ++c)
                m_pData[r][c] += other.m_pData[r][c];
    return *this;
}

CMatrix &CMatrix::operator-=(const CMatrix &other)
{
    if (sameSize(other))
        for (int r = 0; r < m_nRows; ++r)
            for (int c = 0; c < m_nCols; ++c)
                m_pData[r][c] -= other.m_pData[r][c];
    return *this;
}

CMatrix &CMatrix::operator*=(double factor)
{
    for (int r = 0; r < m_nRows; ++r)
        for (int c = 0; c < m_nCols; ++c)
            m_pData[r][c] *= factor;
    return *this;
}

CMatrix &CMatrix::operator/=(double divisor)
{
    for (int r = 0; r < m_nRows; ++r)
        for (int c = 0; c < m_nCols; ++c)
            m_pData[r][c] /= divisor;
    return *this;
}

// Root of the sum of squared elements: a 1 x 2 matrix {3, 4} gives 5.
double CMatrix::Norm() const
{
    double sum = 0.0;
    for (int r = 0; r < m_nRows; ++r)
        for (int c = 0; c < m_nCols; ++c)
            sum += m_pData[r][c] * m_pData[r][c];
    return std::sqrt(sum);
}

// With operands of different sizes the result is simply a copy of a; the subtraction below behaves
// alike.
CMatrix operator+(const CMatrix &a, const CMatrix &b)
{
    CMatrix result(a);
    return result += b;
}

CMatrix operator-(const CMatrix &a, const CMatrix &b)
{
    CMatrix result(a);
    return result -= b;
}

CMatrix operator*(const CMatrix &a, double factor)
{
    CMatrix result(a);
    return result *= factor;
}

CMatrix operator*(double factor, const CMatrix &a)
{
    return a * factor;
}

CMatrix operator/(const CMatrix &a, double divisor)
{
    CMatrix result(a);
    return result /= divisor;
}

CMatrixCC::CMatrixCC(double m00, double m01, double m02, double m10, double m11, double m12, double m20, double m21,
                     double m22)
    : CMatrix(3, 3)
{
    const double values[9] = {m00, m01, m02, m10, m11, m12, m20, m21, m22};
    CMatrix::operator=(values);
}

// Scales columns, not rows, which equals multiplying the input channels by the gains before the
// matrix is applied.
void CMatrixCC::MultRGB(double r, double g, double b)
{
    const double gains[3] = {r, g, b};
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c)
            m_pData[row][c] *= gains[c];
}

// Divides the whole matrix by the sum of its green row, so that an equal input of 1 gives green 1.
// A row of -0.2, 1.6, 0.6 sums to 2 and halves every element. Sums up to 0.3 are left alone unless
// forced, and a forced call needs a sum other than zero.
void CMatrixCC::NormalizeCC(bool force)
{
    double s = 0.0;
    s += m_pData[1][0];
    s += m_pData[1][1];
    s += m_pData[1][2];
    if (s > 0.3 || force)
        *this *= 1.0 / s;
}

// Blends each row with the luma weights: sat 1 changes nothing, 0 makes all outputs the same grey,
// and values above 1 strengthen colour. The weights add up to 1, so a row that sums to 1 keeps
// that sum.
void CMatrixCC::InterpolateSat(double sat)
{
    const double luma[3] = {0.299, 0.587, 0.114};
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c)
            m_pData[row][c] = sat * m_pData[row][c] + (1.0 - sat) * luma[c];
}

namespace {

// Truncation toward zero, limited to the int range (a NaN gives 0) so that
// a wild matrix cannot make the conversion undefined.
int truncToInt(double v)
{
    if (!(v == v))
        return 0;
    if (v >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(v);
}

} // namespace

void CMatrixCC::ApplyCCMatrix(int *r, int *g, int *b) const
{
    const long double in[3] = {static_cast<long double>(*r), static_cast<long double>(*g),
                               static_cast<long double>(*b)};
    // Results wait here until all rows are done, because each row needs the original three inputs.
    // Fractions are cut toward zero, so 99.9 gives 99, and the outputs are not limited to a pixel
    // range.
    int out[3];
    for (int row = 0; row < 3; ++row) {
        long double sum = 0.0L;
        for (int c = 0; c < 3; ++c)
            sum += m_pData[row][c] * in[c];
        out[row] = truncToInt(double(sum));
    }
    *r = out[0];
    *g = out[1];
    *b = out[2];
}
