// Tests of the variable-size vectors (double and float): ownership, reference views into
// matrix rows, assignment semantics, arithmetic and out-of-memory reporting.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "math/Matd.h"
#include "math/Vecd.h"
#include "report/ErrorLog.h"

namespace {

template <class T>
class VecTest : public ::testing::Test {
protected:
    void SetUp() override { ErrorLog::ResetForTesting(); }
    void TearDown() override { ErrorLog::ResetForTesting(); }

    static VecT<T> Iota(uint32_t n, T start) {
        VecT<T> v(n);
        for (uint32_t i = 0; i < n; ++i) v[i] = start + T(i);
        return v;
    }
};
using ElementTypes = ::testing::Types<double, float>;
TYPED_TEST_SUITE(VecTest, ElementTypes);

TYPED_TEST(VecTest, ConstructAndCopyGiveIndependentOwningVectors) {
    using V = VecT<TypeParam>;
    V v(5);
    EXPECT_EQ(v.Count(), 5u);
    EXPECT_FALSE(v.IsReference());
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(v[i], TypeParam(0));

    TypeParam storage[4] = {1, 2, 3, 4};
    V ref = V::Reference(storage, 4);
    EXPECT_TRUE(ref.IsReference());
    V copy(ref);
    EXPECT_FALSE(copy.IsReference());
    EXPECT_EQ(copy.Count(), 4u);
    copy[0] = 100;
    EXPECT_EQ(storage[0], TypeParam(1)) << "a copy of a view must not write into the viewed storage";
    ref[1] = 20;
    EXPECT_EQ(storage[1], TypeParam(20));
    EXPECT_EQ(copy[1], TypeParam(2));
}

TYPED_TEST(VecTest, ArithmeticGivesOwningResultsWithTheLeftCount) {
    using V = VecT<TypeParam>;
    const V a = this->Iota(4, 1);   // 1 2 3 4
    const V b = this->Iota(4, 10);  // 10 11 12 13
    struct Case {
        V result;
        TypeParam want[4];
    };
    const Case cases[] = {
        {a * TypeParam(2), {2, 4, 6, 8}},
        {a / TypeParam(2), {0.5, 1, 1.5, 2}},
        {a + b, {11, 13, 15, 17}},
        {b - a, {9, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.result.Count(), 4u);
        EXPECT_FALSE(c.result.IsReference());
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(c.result[i], c.want[i]);
    }
    EXPECT_EQ(a.Dot(b), TypeParam(10 + 22 + 36 + 52));
    EXPECT_EQ(a[0], TypeParam(1)) << "operands are left unchanged";

    // Unequal counts never read past the shorter vector; the result keeps the left count.
    const V shortV = this->Iota(2, 100);
    const V sum = a + shortV;
    ASSERT_EQ(sum.Count(), 4u);
    const TypeParam want[4] = {101, 103, 3, 4};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(sum[i], want[i]);
    const V sum2 = shortV + a;
    ASSERT_EQ(sum2.Count(), 2u);
    EXPECT_EQ(sum2[1], TypeParam(103));
}

TYPED_TEST(VecTest, AssigningIntoAnOwningVectorGrowsOnlyWhenNeeded) {
    using V = VecT<TypeParam>;
    V target = this->Iota(10, 0);
    const TypeParam* before = target.Data();
    const V three = this->Iota(3, 50);
    target = three;
    EXPECT_EQ(target.Count(), 3u);
    EXPECT_EQ(target.Data(), before) << "a shorter source keeps the storage";
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(target[i], TypeParam(50 + i));

    const V ten = this->Iota(10, 7);
    target = ten;  // count 3 < 10: fresh storage for ten elements
    ASSERT_EQ(target.Count(), 10u);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(target[i], TypeParam(7 + i));
    EXPECT_NE(target.Data(), ten.Data());

    V empty;
    empty = three;
    ASSERT_EQ(empty.Count(), 3u);
    EXPECT_EQ(empty[2], TypeParam(52));
    target = target;  // self-assignment changes nothing
    EXPECT_EQ(target.Count(), 10u);
    EXPECT_EQ(target[9], TypeParam(16));
}

TYPED_TEST(VecTest, RowViewsWriteThroughAndNeverFree) {
    using V = VecT<TypeParam>;
    using M = MatT<TypeParam>;
    M m(3, 4, TypeParam(-1));
    {
        V row = m[1];
        EXPECT_TRUE(row.IsReference());
        EXPECT_EQ(row.Count(), 4u);
        // A longer source: only the row's four elements are written.
        row = this->Iota(6, 1);
        EXPECT_EQ(row.Count(), 4u);
        // The view dies here; the matrix storage must survive it.
    }
    const TypeParam wantRow1[4] = {1, 2, 3, 4};
    for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(m(0, c), TypeParam(-1));
        EXPECT_EQ(m(1, c), wantRow1[c]);
        EXPECT_EQ(m(2, c), TypeParam(-1)) << "the next row must not be overwritten";
    }
    // A shorter source writes only what it has.
    V row2 = m[2];
    row2 = this->Iota(2, 30);
    const TypeParam wantRow2[4] = {30, 31, -1, -1};
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(m(2, c), wantRow2[c]);
    // In-place arithmetic through a view, and a copy of a row is detached.
    row2 *= TypeParam(2);
    EXPECT_EQ(m(2, 1), TypeParam(62));
    V detached = m[0];
    V owned(detached);
    owned[0] = 5;
    EXPECT_EQ(m(0, 0), TypeParam(-1));
    // Copying one row into another row of the same matrix.
    detached = m[1];
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(m(0, c), wantRow1[c]);
}

TYPED_TEST(VecTest, SetSize) {
    using V = VecT<TypeParam>;
    V v = this->Iota(4, 1);
    v.SetSize(6);
    ASSERT_EQ(v.Count(), 6u);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(v[i], TypeParam(0)) << "old contents are not kept";
    TypeParam storage[5] = {1, 2, 3, 4, 5};
    V ref = V::Reference(storage, 5);
    ref.SetSize(2);
    EXPECT_EQ(ref.Count(), 2u);
    EXPECT_TRUE(ref.IsReference());
    EXPECT_EQ(ref.Data(), storage);
    EXPECT_EQ(storage[4], TypeParam(5));
    ref.SetSize(2);  // the same count is not growth
    EXPECT_EQ(ref.Count(), 2u);
}

TYPED_TEST(VecTest, OutOfMemoryRecordsTheCodeAndPassesTheFailureOn) {
    using V = VecT<TypeParam>;
    using Tr = VecTraits<TypeParam>;
    const std::string name = Tr::kName;
    // A view that claims more elements than any allocation can hold: every operation that
    // needs an owning copy of it fails before reading a single element.
    TypeParam dummy[1] = {0};
    const V huge = V::Reference(dummy, 0x80000000u);
    V small(2);
    struct Case {
        const char* what;
        void (*run)(const V& huge, V& small);
        int code;
        const char* detail;
    };
    const Case cases[] = {
        {"count", [](const V&, V&) { V v(0x80000000u); }, Tr::kCountCode, "::"},
        {"copy", [](const V& h, V&) { V v(h); }, Tr::kCopyCode, "::"},
        {"times", [](const V& h, V&) { V v = h * TypeParam(2); }, Tr::kScalarCode, "::"},
        {"divide", [](const V& h, V&) { V v = h / TypeParam(2); }, Tr::kScalarCode, "::"},
        {"plus", [](const V& h, V&) { V v = h + h; }, Tr::kSumCode, "::"},
        {"assign", [](const V& h, V& s) { s = h; }, Tr::kSetSizeCode, "::SetSize"},
        {"setsize", [](const V&, V& s) { s.SetSize(0x80000000u); }, Tr::kSetSizeCode, "::SetSize"},
    };
    for (const Case& c : cases) {
        ErrorLog::ResetForTesting();
        EXPECT_THROW(c.run(huge, small), std::bad_alloc) << c.what;
        const std::string want = "\r[" + std::to_string(c.code) + "] " + name + c.detail +
                                 (std::string(c.detail) == "::" ? name : "");
        EXPECT_EQ(ErrorLog::ReportText(), want) << c.what;
        EXPECT_STREQ(ErrorLog::LastMessage(), "Out of memory (Vector/Matrix Library).") << c.what;
    }
    // The failed assignment and SetSize left a usable, empty vector behind.
    EXPECT_EQ(small.Count(), 0u);
    small = this->Iota(3, 1);
    EXPECT_EQ(small[2], TypeParam(3));
}

TEST(VecDeathTest, GrowingAReferenceVectorEndsTheProcessWithAnError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    double storage[3] = {1, 2, 3};
    EXPECT_EXIT(
        {
            Vecd ref = Vecd::Reference(storage, 3);
            ref.SetSize(4);
        },
        ::testing::ExitedWithCode(kMathFatalExitStatus),
        "Trying to increase size of a reference vector");
}

}  // namespace
