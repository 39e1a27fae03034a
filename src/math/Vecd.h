// Vecd / Vecf: variable-size vectors of doubles / floats. A vector either owns its elements
// or is a reference: a non-owning view of storage that belongs to something else (one row
// of a matrix). Assigning into a reference writes through to that storage.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "math/MathFatal.h"
#include "report/ErrorLog.h"

// Out-of-memory codes and names of one element type.
template <class T>
struct VecTraits;
template <>
struct VecTraits<double> {
    static constexpr const char* kName = "Vecd";
    static constexpr int kCountCode = 176;   // construct with a count
    static constexpr int kCopyCode = 177;    // copy construct
    static constexpr int kScalarCode = 178;  // vector * scalar, vector / scalar
    static constexpr int kSetSizeCode = 179; // SetSize and assignment
    static constexpr int kSumCode = 180;     // vector + vector, vector - vector
};
template <>
struct VecTraits<float> {
    static constexpr const char* kName = "Vecf";
    static constexpr int kCountCode = 181;
    static constexpr int kCopyCode = 182;
    static constexpr int kScalarCode = 183;
    static constexpr int kSetSizeCode = 184;
    static constexpr int kSumCode = 185;
};

// Largest element count a vector or matrix can hold (the count is a 31-bit number).
inline constexpr uint32_t kMaxElementCount = 0x7FFFFFFFu;

// Allocates `count` zeroed elements. A failure (including a count beyond kMaxElementCount)
// records `code` and passes std::bad_alloc on, so the caller's own handler still runs.
template <class T>
T* AllocateElements(uint64_t count, int code) {
    try {
        if (count > kMaxElementCount) throw std::bad_alloc();
        if (count == 0) return nullptr;
        return new T[count]();
    } catch (const std::bad_alloc&) {
        ErrorLog::Report(code);
        throw;
    }
}

template <class T>
class VecT {
public:
    using Traits = VecTraits<T>;

    // An empty owning vector.
    VecT() = default;

    // An owning vector of `count` elements, set to 0.
    explicit VecT(uint32_t count) : data_(AllocateElements<T>(count, Traits::kCountCode)), count_(count) {}

    // A reference over `count` elements at `data`; it never frees them and never grows.
    static VecT Reference(T* data, uint32_t count) {
        VecT v;
        v.data_ = data;
        v.count_ = count;
        v.reference_ = true;
        return v;
    }

    // Copying always gives an owning vector, also from a reference.
    VecT(const VecT& o) : data_(AllocateElements<T>(o.count_, Traits::kCopyCode)), count_(o.count_) {
        std::copy_n(o.data_, count_, data_);
    }

    // Moving hands the storage (or the view) over; the source is left empty.
    VecT(VecT&& o) noexcept : data_(o.data_), count_(o.count_), reference_(o.reference_) {
        o.data_ = nullptr;
        o.count_ = 0;
        o.reference_ = false;
    }

    ~VecT() {
        if (!reference_) delete[] data_;
    }

    // An owning target takes the source's count, growing its storage only when its current
    // count is smaller; a reference keeps its count and storage. Then the elements both
    // vectors have are copied, so assigning into a row view writes into the matrix.
    VecT& operator=(const VecT& src) {
        if (this == &src) return *this;
        if (!reference_) {
            if (count_ < src.count_) {
                delete[] data_;
                data_ = nullptr;
                count_ = 0;
                data_ = AllocateElements<T>(src.count_, Traits::kSetSizeCode);
            }
            count_ = src.count_;
        }
        const uint32_t n = std::min(count_, src.count_);
        if (data_ != src.data_) std::copy_n(src.data_, n, data_);
        return *this;
    }

    // New count. A reference keeps its storage when it does not grow (growing it is a
    // programming error that ends the process); an owning vector gets fresh zeroed storage.
    void SetSize(uint32_t count) {
        if (reference_) {
            if (count > count_)
                MathFatalError("(Vec::SetSize) Trying to increase size of a reference vector",
                               Traits::kName, __LINE__);
            count_ = count;
            return;
        }
        delete[] data_;
        data_ = nullptr;
        count_ = 0;
        data_ = AllocateElements<T>(count, Traits::kSetSizeCode);
        count_ = count;
    }

    uint32_t Count() const { return count_; }
    bool IsReference() const { return reference_; }
    T* Data() { return data_; }
    const T* Data() const { return data_; }

    T& operator[](uint32_t i) { return data_[i]; }
    const T& operator[](uint32_t i) const { return data_[i]; }

    // Every element set to `value`.
    void Fill(T value) { std::fill_n(data_, count_, value); }

    // New owning vectors with this vector's count.
    VecT operator*(T s) const {
        VecT r = Result(Traits::kScalarCode);
        for (uint32_t i = 0; i < count_; ++i) r.data_[i] = data_[i] * s;
        return r;
    }
    VecT operator/(T s) const {
        VecT r = Result(Traits::kScalarCode);
        for (uint32_t i = 0; i < count_; ++i) r.data_[i] = data_[i] / s;
        return r;
    }
    // Element-wise sum and difference. Elements past the end of a shorter right operand count
    // as 0, so unequal counts never read outside either vector.
    VecT operator+(const VecT& o) const {
        VecT r = Result(Traits::kSumCode);
        const uint32_t n = std::min(count_, o.count_);
        for (uint32_t i = 0; i < n; ++i) r.data_[i] = data_[i] + o.data_[i];
        return r;
    }
    VecT operator-(const VecT& o) const {
        VecT r = Result(Traits::kSumCode);
        const uint32_t n = std::min(count_, o.count_);
        for (uint32_t i = 0; i < n; ++i) r.data_[i] = data_[i] - o.data_[i];
        return r;
    }

    // In place, also through a reference.
    VecT& operator*=(T s) {
        for (uint32_t i = 0; i < count_; ++i) data_[i] *= s;
        return *this;
    }
    VecT& operator/=(T s) {
        for (uint32_t i = 0; i < count_; ++i) data_[i] /= s;
        return *this;
    }
    VecT& operator+=(const VecT& o) {
        const uint32_t n = std::min(count_, o.count_);
        for (uint32_t i = 0; i < n; ++i) data_[i] += o.data_[i];
        return *this;
    }
    VecT& operator-=(const VecT& o) {
        const uint32_t n = std::min(count_, o.count_);
        for (uint32_t i = 0; i < n; ++i) data_[i] -= o.data_[i];
        return *this;
    }

    // Sum of products over the elements both vectors have.
    T Dot(const VecT& o) const {
        const uint32_t n = std::min(count_, o.count_);
        T s = 0;
        for (uint32_t i = 0; i < n; ++i) s += data_[i] * o.data_[i];
        return s;
    }
    T Length() const { return std::sqrt(Dot(*this)); }

private:
    // An owning copy of this vector whose allocation failure reports `code`.
    VecT Result(int code) const {
        VecT r;
        r.data_ = AllocateElements<T>(count_, code);
        r.count_ = count_;
        std::copy_n(data_, count_, r.data_);
        return r;
    }

    T* data_ = nullptr;
    uint32_t count_ = 0;
    bool reference_ = false;
};

using Vecd = VecT<double>;
using Vecf = VecT<float>;
