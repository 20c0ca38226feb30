// Least-squares fit of a polynomial of one variable through the normal
// equations, or the solution of a linear system set up directly.
#pragma once

#include <vector>

class CPolyFit {
  public:
    CPolyFit() = default;
    explicit CPolyFit(int order) { Order(order); }

    void Order(int order);
    void Add(double x, double y);
    void SetX(int row, int column, double value);
    void SetY(int row, double value);
    // True when coefficients were computed. A singular system (or one whose
    // solution is not finite) answers false and leaves them as they were.
    bool Fit();
    double Eval(double x) const;

    // The largest order accepted; the normal equations of higher orders are
    // numerically meaningless and their arrays would grow without bound.
    static constexpr int kMaxOrder = 255;

    int m_nCoef = 0;              // order + 1
    int m_nData = 0;              // points added, or 1 once set directly
    std::vector<double> m_coef;   // c[0] + c[1] x + ... after Fit
    std::vector<double> m_matrix; // n x n, row-major
    std::vector<double> m_rhs;    // n
    std::vector<double> m_powers; // 2n

  private:
    void ensureSystem();
    bool eliminate(std::vector<double> &solution);
};
