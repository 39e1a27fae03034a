// ErrorLog: the process-wide record of failures. Each failing place reports one numbered
// code (0..188); the log keeps the last user message and the chain of detail texts, and
// writes the chain to "Orvanth Error Report.txt" when a run ends in an error. Codes may be
// recorded from any thread (the solver's parallel loops do); the log takes a lock.
#pragma once

#include <cstddef>
#include <string>

class ErrorLog {
public:
    // Each overload records the code with the values its texts print and returns false,
    // so a failing operation can `return ErrorLog::Report(code, ...);`.
    static bool Report(int code);
    static bool Report(int code, int value);
    static bool Report(int code, const char* text);
    static bool Report(int code, const std::string& text) { return Report(code, text.c_str()); }
    static bool Report(int code, int a, int b, int c);
    static bool Report(int code, const double& value);
    static bool Report(int code, const double& a, const double& b, const double& c);

    // Last formatted user message; "" when nothing has been recorded.
    static const char* LastMessage();
    // The whole report text: for every record, "\r" then its detail text.
    static const std::string& ReportText();
    // The report's file name, in the current folder.
    static constexpr const char* kReportFileName = "Orvanth Error Report.txt";
    // Writes the report text, unchanged, to "Orvanth Error Report.txt" in the current folder.
    // False when the file could not be written; the console is then told why (Diagnostics).
    static bool WriteReport();
    // At the start of a run: removes the report an earlier run left in the current folder, so
    // that the folder's files always belong to the last run. False (and the console told why)
    // when one is there and cannot be removed.
    static bool RemoveStaleReport();

    // The user message and the detail text of a code, unformatted (nullptr when out of range).
    static const char* MessageFormat(int code);
    static const char* DetailFormat(int code);

    // Tests only: forget every record.
    static void ResetForTesting();
    // Tests only: bound of the report text in bytes (0 restores the default bound).
    static void SetReportLimitForTesting(size_t bytes);
};
