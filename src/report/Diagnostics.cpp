// Diagnostics: the kept entries, the sink and the console form of an entry.
#include "report/Diagnostics.h"

#include <mutex>

namespace {

struct DiagnosticsState {
    std::mutex mutex;
    std::vector<Diagnostics::Entry> entries;
    Diagnostics::Sink sink;
    std::size_t counts[3] = {0, 0, 0};  // by severity, kept or not
};

DiagnosticsState& State() {
    static DiagnosticsState state;
    return state;
}

// A bad input can hold millions of unknown words; the console shows each, but only this many
// are kept for counting and later reading.
constexpr std::size_t kKeptEntries = 10000;

}  // namespace

void Diagnostics::SetSink(Sink sink) {
    DiagnosticsState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sink = std::move(sink);
}

void Diagnostics::Add(Entry entry) {
    DiagnosticsState& s = State();
    Sink sink;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        sink = s.sink;
        ++s.counts[static_cast<int>(entry.severity)];
        if (s.entries.size() < kKeptEntries) s.entries.push_back(entry);
    }
    // Outside the lock, so that the sink may take its own locks.
    if (sink) sink(entry);
}

std::vector<Diagnostics::Entry> Diagnostics::Entries() {
    DiagnosticsState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.entries;
}

std::size_t Diagnostics::Count(Severity severity) {
    DiagnosticsState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.counts[static_cast<int>(severity)];
}

std::string Diagnostics::Format(const Entry& entry, const std::string& folder) {
    std::string text;
    if (!entry.file.empty()) {
        if (!folder.empty() && folder != ".") {
            text += folder;
            if (folder.back() != '/') text += '/';
        }
        text += entry.file;
        if (entry.line > 0) {
            text += ':' + std::to_string(entry.line);
            if (entry.column > 0) text += ':' + std::to_string(entry.column);
        }
        text += ": ";
    }
    switch (entry.severity) {
        case Severity::Note: text += "note: "; break;
        case Severity::Warning: text += "warning: "; break;
        case Severity::Error: text += "error: "; break;
    }
    return text + entry.text;
}

void Diagnostics::ResetForTesting() {
    DiagnosticsState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.entries.clear();
    s.sink = nullptr;
    for (std::size_t& n : s.counts) n = 0;
}
