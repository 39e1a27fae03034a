// Tests of the variable-size matrices (double and float): shapes, row views, scaling, the
// 3 x 3 reference view of a fixed matrix, SetSize rules and out-of-memory reporting.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "math/Mat3d.h"
#include "math/Matd.h"
#include "report/ErrorLog.h"

namespace {

template <class T>
class MatTest : public ::testing::Test {
protected:
    void SetUp() override { ErrorLog::ResetForTesting(); }
    void TearDown() override { ErrorLog::ResetForTesting(); }
};
using ElementTypes = ::testing::Types<double, float>;
TYPED_TEST_SUITE(MatTest, ElementTypes);

TYPED_TEST(MatTest, ShapeFillRowsAndScaling) {
    using M = MatT<TypeParam>;
    M m(2, 3);
    EXPECT_EQ(m.Rows(), 2u);
    EXPECT_EQ(m.Cols(), 3);
    EXPECT_FALSE(m.IsReference());
    m.Fill(TypeParam(1.5));
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(m(r, c), TypeParam(1.5));
    // Row-major: element (r, c) is storage element r * cols + c, and row i views it.
    for (uint32_t i = 0; i < 6; ++i) m.Data()[i] = TypeParam(i);
    EXPECT_EQ(m(1, 0), TypeParam(3));
    auto row = m[1];
    EXPECT_EQ(row.Count(), 3u);
    EXPECT_EQ(row.Data(), m.Data() + 3);
    m *= TypeParam(2);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(m.Data()[i], TypeParam(2 * i));
    const M filled(3, 2, TypeParam(7));
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(filled.Data()[i], TypeParam(7));
}

TYPED_TEST(MatTest, CopyAndAssignment) {
    using M = MatT<TypeParam>;
    M a(2, 2, TypeParam(3));
    M b(a);
    b(0, 0) = 9;
    EXPECT_EQ(a(0, 0), TypeParam(3));
    // Same element count, new shape: the owning target keeps its storage.
    M c(1, 4);
    const TypeParam* before = c.Data();
    c = b;
    EXPECT_EQ(c.Rows(), 2u);
    EXPECT_EQ(c.Cols(), 2);
    EXPECT_EQ(c.Data(), before);
    EXPECT_EQ(c(0, 0), TypeParam(9));
    EXPECT_EQ(c(1, 1), TypeParam(3));
    // A bigger source reallocates.
    M big(3, 3, TypeParam(4));
    c = big;
    EXPECT_EQ(c.Elements(), 9u);
    EXPECT_EQ(c(2, 2), TypeParam(4));
}

TYPED_TEST(MatTest, ReferenceViewOfAFixedMatrix) {
    using M = MatT<TypeParam>;
    Mat3T<TypeParam> fixed(1, 2, 3, 4, 5, 6, 7, 8, 9);
    {
        M view(fixed);
        EXPECT_TRUE(view.IsReference());
        EXPECT_EQ(view.Rows(), 3u);
        EXPECT_EQ(view.Cols(), 3);
        EXPECT_EQ(view(1, 2), TypeParam(6));
        view(2, 0) = 70;
        view *= TypeParam(10);
        // Shrinking keeps the storage and changes the shape.
        view.SetSize(2, 3);
        EXPECT_EQ(view.Rows(), 2u);
        EXPECT_EQ(view.Data(), fixed.Data());
        EXPECT_TRUE(view.IsReference());
        // Assigning a same-sized matrix into the view writes through.
        M src(2, 3, TypeParam(-1));
        view = src;
        // A copy of the view owns its elements.
        M copy(view);
        EXPECT_FALSE(copy.IsReference());
        copy(0, 0) = 123;
    }  // the view dies; the fixed matrix is untouched by its destruction
    const Mat3T<TypeParam> want(-1, -1, -1, -1, -1, -1, 700, 80, 90);
    EXPECT_EQ(fixed, want);
}

TYPED_TEST(MatTest, SetSizeOfAnOwningMatrixGivesFreshStorage) {
    using M = MatT<TypeParam>;
    M m(2, 2, TypeParam(5));
    m.SetSize(3, 5);
    EXPECT_EQ(m.Rows(), 3u);
    EXPECT_EQ(m.Cols(), 5);
    for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(m.Data()[i], TypeParam(0));
    m.SetSize(0, 0);
    EXPECT_EQ(m.Elements(), 0u);
}

TYPED_TEST(MatTest, OutOfMemoryRecordsTheCodeAndPassesTheFailureOn) {
    using M = MatT<TypeParam>;
    using Tr = MatTraits<TypeParam>;
    const std::string name = Tr::kName;
    struct Case {
        const char* what;
        void (*run)(M& m);
        int code;
        std::string detail;
    };
    const Case cases[] = {
        {"shape", [](M&) { M m(70000, 70000); }, Tr::kCountCode, name + "::" + name},
        {"negative columns", [](M&) { M m(2, -3); }, Tr::kCountCode, name + "::" + name},
        {"fill", [](M&) { M m(0x80000000u, 1, TypeParam(1)); }, Tr::kFillCode, name + "::" + name},
        {"setsize", [](M& m) { m.SetSize(100000, 100000); }, Tr::kSetSizeCode, name + "::SetSize"},
    };
    for (const Case& c : cases) {
        ErrorLog::ResetForTesting();
        M target(2, 2);
        EXPECT_THROW(c.run(target), std::bad_alloc) << c.what;
        EXPECT_EQ(ErrorLog::ReportText(), "\r[" + std::to_string(c.code) + "] " + c.detail) << c.what;
        EXPECT_STREQ(ErrorLog::LastMessage(), "Out of memory (Vector/Matrix Library).") << c.what;
    }
}

TEST(MatDeathTest, GrowingAReferenceMatrixEndsTheProcessWithAnError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Mat3d fixed = Mat3d::Identity();
    EXPECT_EXIT(
        {
            Matd view(fixed);
            view.SetSize(4, 4);
        },
        ::testing::ExitedWithCode(kMathFatalExitStatus),
        "Matd.*\\(Mat::SetSize\\) Trying to increase size of a reference vector");
    // Growing in place by assignment is the same error.
    EXPECT_EXIT(
        {
            Matd view(fixed);
            Matd big(4, 4);
            view = big;
        },
        ::testing::ExitedWithCode(kMathFatalExitStatus), "Trying to increase size");
}

}  // namespace
