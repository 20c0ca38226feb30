// Small dense matrices of doubles for colour correction and white balance.
#pragma once

// A rows x columns matrix; element (r, c) is m_pData[r][c]. Owns its rows.
class CMatrix {
  public:
    CMatrix(int rows, int cols);
    CMatrix(int rows, int cols, const double *values);
    CMatrix(const CMatrix &other);
    ~CMatrix();

    CMatrix &operator=(const double *values);
    // Copies only between equal sizes; otherwise the matrix stays as it was.
    CMatrix &operator=(const CMatrix &other);
    CMatrix operator-() const;
    // Operands of another size leave the matrix unchanged.
    CMatrix &operator+=(const CMatrix &other);
    CMatrix &operator-=(const CMatrix &other);
    CMatrix &operator*=(double factor);
    CMatrix &operator/=(double divisor);
    double Norm() const;

    double *operator[](int row) { return m_pData[row]; }
    const double *operator[](int row) const { return m_pData[row]; }

    int m_nRows;
    int m_nCols;
    double **m_pData;

  private:
    void allocate(int rows, int cols);
    bool sameSize(const CMatrix &other) const;
};

CMatrix operator+(const CMatrix &a, const CMatrix &b);
CMatrix operator-(const CMatrix &a, const CMatrix &b);
CMatrix operator*(const CMatrix &a, double factor);
CMatrix operator*(double factor, const CMatrix &a);
CMatrix operator/(const CMatrix &a, double divisor);

// The 3 x 3 colour-correction matrix: row 0 makes red, row 1 green, row 2
// blue from the input (R, G, B).
class CMatrixCC : public CMatrix {
  public:
    CMatrixCC(double m00, double m01, double m02, double m10, double m11, double m12, double m20, double m21,
              double m22);
    using CMatrix::operator=;

    void MultRGB(double r, double g, double b);
    void NormalizeCC(bool force);
    void InterpolateSat(double sat);
    void ApplyCCMatrix(int *r, int *g, int *b) const;
};
