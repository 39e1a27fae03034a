// Matd / Matf: variable-size row-major matrices of doubles / floats. Like the vectors, a
// matrix owns its elements or is a reference over storage that belongs to something else
// (a 3 x 3 fixed matrix viewed as a Matd). Row i is handed out as a reference vector.
#pragma once

#include <algorithm>
#include <cstdint>

#include "math/Mat3d.h"
#include "math/MathFatal.h"
#include "math/Vecd.h"

// Out-of-memory codes and names of one element type.
template <class T>
struct MatTraits;
template <>
struct MatTraits<double> {
    static constexpr const char* kName = "Matd";
    static constexpr int kCountCode = 141;    // construct with a shape
    static constexpr int kCopyCode = 142;     // copy construct
    static constexpr int kSetSizeCode = 143;  // SetSize and assignment
    static constexpr int kFillCode = 144;     // construct with a shape and a value
};
template <>
struct MatTraits<float> {
    static constexpr const char* kName = "Matf";
    static constexpr int kCountCode = 145;
    static constexpr int kCopyCode = 146;
    static constexpr int kSetSizeCode = 147;
    static constexpr int kFillCode = 148;
};

template <class T>
class MatT {
public:
    using Traits = MatTraits<T>;

    // An empty owning 0 x 0 matrix.
    MatT() = default;

    // An owning matrix with zeroed elements.
    MatT(uint32_t rows, int32_t cols)
        : data_(AllocateElements<T>(ElementCount(rows, cols), Traits::kCountCode)), rows_(rows), cols_(cols) {}

    // An owning matrix with every element set to `value`.
    MatT(uint32_t rows, int32_t cols, T value)
        : data_(AllocateElements<T>(ElementCount(rows, cols), Traits::kFillCode)), rows_(rows), cols_(cols) {
        Fill(value);
    }

    // A 3 x 3 reference over the nine elements of a fixed-size matrix.
    explicit MatT(Mat3T<T>& m) : data_(m.m), rows_(3), cols_(3), reference_(true) {}

    // Copying always gives an owning matrix, also from a reference.
    MatT(const MatT& o)
        : data_(AllocateElements<T>(o.Elements(), Traits::kCopyCode)), rows_(o.rows_), cols_(o.cols_) {
        std::copy_n(o.data_, Elements(), data_);
    }

    MatT(MatT&& o) noexcept : data_(o.data_), rows_(o.rows_), cols_(o.cols_), reference_(o.reference_) {
        o.data_ = nullptr;
        o.rows_ = 0;
        o.cols_ = 0;
        o.reference_ = false;
    }

    ~MatT() {
        if (!reference_) delete[] data_;
    }

    // Takes the source's shape (an owning target reallocates only when its element count
    // changes; a reference target must not grow) and copies its elements.
    MatT& operator=(const MatT& src) {
        if (this == &src) return *this;
        if (rows_ != src.rows_ || cols_ != src.cols_) {
            if (!reference_ && Elements() == src.Elements()) {
                rows_ = src.rows_;
                cols_ = src.cols_;
            } else {
                SetSize(src.rows_, src.cols_);
            }
        }
        if (data_ != src.data_) std::copy_n(src.data_, Elements(), data_);
        return *this;
    }

    // New shape; the reference flag stays as it was. A reference keeps its storage when the
    // new element count does not exceed the old one; asking it to grow is a programming
    // error that ends the process. An owning matrix gets fresh zeroed storage (old contents
    // are not kept).
    void SetSize(uint32_t rows, int32_t cols) {
        const uint64_t wanted = ElementCount(rows, cols);
        if (reference_) {
            if (wanted > Elements())
                MathFatalError("(Mat::SetSize) Trying to increase size of a reference vector",
                               Traits::kName, __LINE__);
            rows_ = rows;
            cols_ = cols;
            return;
        }
        delete[] data_;
        data_ = nullptr;
        rows_ = 0;
        cols_ = 0;
        data_ = AllocateElements<T>(wanted, Traits::kSetSizeCode);
        rows_ = rows;
        cols_ = cols;
    }

    uint32_t Rows() const { return rows_; }
    int32_t Cols() const { return cols_; }
    uint64_t Elements() const { return uint64_t(rows_) * uint64_t(cols_); }
    bool IsReference() const { return reference_; }
    T* Data() { return data_; }
    const T* Data() const { return data_; }

    // Row i as a reference vector of length Cols(): writes through it land in this matrix.
    VecT<T> operator[](uint32_t i) { return VecT<T>::Reference(RowData(i), uint32_t(cols_)); }
    VecT<T> Row(uint32_t i) { return (*this)[i]; }
    T* RowData(uint32_t i) { return data_ + uint64_t(i) * uint64_t(cols_); }
    const T* RowData(uint32_t i) const { return data_ + uint64_t(i) * uint64_t(cols_); }

    T& operator()(uint32_t r, uint32_t c) { return RowData(r)[c]; }
    const T& operator()(uint32_t r, uint32_t c) const { return RowData(r)[c]; }

    // Every element set to `value`.
    void Fill(T value) { std::fill_n(data_, Elements(), value); }

    // Scales the matrix in place, row by row through reference views.
    MatT& operator*=(T s) {
        for (uint32_t i = 0; i < rows_; ++i) {
            VecT<T> row = (*this)[i];
            row *= s;
        }
        return *this;
    }

private:
    // rows x cols, or a count no allocation can meet when the shape is negative.
    static uint64_t ElementCount(uint32_t rows, int32_t cols) {
        if (cols < 0 || rows > kMaxElementCount) return UINT64_MAX;
        return uint64_t(rows) * uint64_t(cols);
    }

    T* data_ = nullptr;
    uint32_t rows_ = 0;
    int32_t cols_ = 0;
    bool reference_ = false;
};

using Matd = MatT<double>;
using Matf = MatT<float>;
