// Brute-force linear algebra for the math tests: Laplace determinants and cofactors over
// plain nested vectors, written independently of the library under test.
#pragma once

#include <vector>

#include "math/Mat3d.h"
#include "math/Mat4d.h"

namespace brute {

using Square = std::vector<std::vector<double>>;

// Determinant by Laplace expansion along the first row.
inline double BruteDet(const Square& a) {
    const size_t n = a.size();
    if (n == 1) return a[0][0];
    double det = 0.0;
    for (size_t j = 0; j < n; ++j) {
        Square minor;
        for (size_t r = 1; r < n; ++r) {
            std::vector<double> row;
            for (size_t c = 0; c < n; ++c)
                if (c != j) row.push_back(a[r][c]);
            minor.push_back(row);
        }
        det += ((j % 2) ? -1.0 : 1.0) * a[0][j] * BruteDet(minor);
    }
    return det;
}

// Cofactor (i, j) of a square matrix, by brute force.
inline double BruteCofactor(const Square& a, size_t i, size_t j) {
    Square minor;
    for (size_t r = 0; r < a.size(); ++r) {
        if (r == i) continue;
        std::vector<double> row;
        for (size_t c = 0; c < a.size(); ++c)
            if (c != j) row.push_back(a[r][c]);
        minor.push_back(row);
    }
    return (((i + j) % 2) ? -1.0 : 1.0) * BruteDet(minor);
}

inline Square ToSquare(const Mat4d& m) {
    Square s(4, std::vector<double>(4));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) s[r][c] = m(r, c);
    return s;
}
inline Square ToSquare(const Mat3d& m) {
    Square s(3, std::vector<double>(3));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) s[r][c] = m(r, c);
    return s;
}

}  // namespace brute
