// Base of the solver tests: every test starts with no quit or pause request, a fresh progress
// monitor and error log, and its own settings installed as the process-wide RadControl.
#pragma once

#include <gtest/gtest.h>

#include "rad/RadControl.h"
#include "report/ErrorLog.h"
#include "report/ProgressMonitor.h"
#include "report/RunRequests.h"

template <class Base = ::testing::Test>
class SolverFixture : public Base {
protected:
    void SetUp() override {
        RunRequests::ResetForTesting();
        ProgressMonitor::ResetForTesting();
        ErrorLog::ResetForTesting();
        RadControl::SetInstance(&control);
    }
    void TearDown() override {
        RadControl::SetInstance(nullptr);
        RunRequests::ResetForTesting();
        ProgressMonitor::ResetForTesting();
    }
    RadControl control;
};
