// Diagnostics: what a run tells its user on the console beyond the one fixed error message:
// warnings about the input (with file, line and column), what a failure was about (the object,
// the place in the file), notes about the result. They reach no file; the front end shows them
// as they come and may count them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class Diagnostics {
public:
    enum class Severity { Note, Warning, Error };

    struct Entry {
        Severity severity = Severity::Note;
        std::string file;  // the file the entry is about; empty when none
        long long line = 0;    // 1-based; 0 when the entry has no position
        long long column = 0;  // 1-based character column; 0 when unknown
        std::string text;
    };

    // Where entries go as they are made, on the thread that makes them (besides being kept).
    // An empty sink keeps them only.
    using Sink = std::function<void(const Entry&)>;
    static void SetSink(Sink sink);

    static void Add(Entry entry);
    static void Note(std::string text) { Add({Severity::Note, {}, 0, 0, std::move(text)}); }
    static void Warning(std::string text) { Add({Severity::Warning, {}, 0, 0, std::move(text)}); }
    static void Error(std::string text) { Add({Severity::Error, {}, 0, 0, std::move(text)}); }

    // The entries made so far, and how many of one severity.
    static std::vector<Entry> Entries();
    static std::size_t Count(Severity severity);

    // "file:line:column: warning: text" (the parts that are known), with `folder` put before
    // the file name when not empty.
    static std::string Format(const Entry& entry, const std::string& folder = {});

    // Tests only: forget every entry and the sink.
    static void ResetForTesting();
};
