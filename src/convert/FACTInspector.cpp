// FACTInspector: the table and the JSON description of a FACT file.
#include "convert/FACTInspector.h"

#include <cstdio>
#include <sstream>

#include "convert/JsonText.h"

namespace {
// The output is cut at 95 characters by snprintf. Three %g or %.4g values fit well inside that.
std::string Format(const char* format, double a, double b, double c) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}
std::string Triple(const Vec3d& v) { return Format("%g %g %g", v.x, v.y, v.z); }
std::string Triple(const Color& c) { return Format("%.4g %.4g %.4g", c.r, c.g, c.b); }

// The summary's lines are separated by carriage returns in the file.
std::string SummaryLines(const std::string& summary, const std::string& separator) {
    // Each carriage return becomes the separator, and every other character, newlines included, is
    // kept: "a\rb" with "; " gives "a; b".
    std::string out;
    for (char c : summary) {
        if (c == '\r') out += separator;
        else out += c;
    }
    return out;
}

// Colour components pass true for `single` and positions pass false. Each value is formatted by
// JsonNumber.
std::string JsonVec(double a, double b, double c, bool single) {
    return "[" + JsonNumber(a, single) + "," + JsonNumber(b, single) + "," + JsonNumber(c, single) + "]";
}
}  // namespace

// The header sums over all groups: groups with 8 and 4 points report "12 points".
std::string FACTInspector::Text(const std::string& path, const FACTFileContents& contents) {
    std::ostringstream s;
    std::size_t points = 0, polygons = 0;
    for (const FACTGroup& g : contents.groups) {
        points += g.points.size();
        polygons += g.polygons.size();
    }
    s << path << ": " << contents.groups.size() << " groups, " << points << " points, " << polygons << " polygons\n";
    if (contents.hasSolutionId) s << "solution id " << contents.solutionId << "\n";
    if (contents.hasSummary)
        s << "summary (scene version " << contents.version << "): " << SummaryLines(contents.summary, "; ") << "\n";
    s << "\n";
    // Rows are cut at 511 characters. %-32s pads short names but does not shorten long ones, so a
    // long name pushes the later columns to the right.
    char line[512];
    std::snprintf(line, sizeof line, "%10s  %-32s %8s %8s %9s %6s %8s  %s\n", "offset", "name", "points", "polygons",
                  "triangles", "quads", "texture", "bounding box");
    s << line;
    for (const FACTGroup& g : contents.groups) {
        Vec3d lo, hi;
        g.Bounds(lo, hi);
        // Bounds are shown only for groups with points; a group without points shows "(empty)".
        const std::string box = g.points.empty() ? "(empty)" : Triple(lo) + " .. " + Triple(hi);
        std::snprintf(line, sizeof line, "%10llu  %-32s %8zu %8zu %9zu %6zu %8zu  %s\n",
                      static_cast<unsigned long long>(g.offset), ("\"" + g.name + "\"").c_str(), g.points.size(),
                      g.polygons.size(), g.triangles, g.quads, g.textureVertices.size(), box.c_str());
        s << line;
    }
    bool anyColors = false;
    // The colour table appears only if at least one group has colours, and it lists only those
    // groups.
    for (const FACTGroup& g : contents.groups) anyColors = anyColors || g.hasColors;
    if (anyColors) {
        s << "\nvertex colours (radiosity of a solution, linear):\n";
        std::snprintf(line, sizeof line, "%10s  %-32s %-28s %-28s %s\n", "offset", "name", "mean", "max", "black points");
        s << line;
        for (const FACTGroup& g : contents.groups) {
            if (!g.hasColors) continue;
            const FACTColorStatistics st = ColorStatistics(g);
            std::snprintf(line, sizeof line, "%10llu  %-32s %-28s %-28s %zu\n", static_cast<unsigned long long>(g.offset),
                          ("\"" + g.name + "\"").c_str(), Triple(st.mean).c_str(), Triple(st.max).c_str(), st.blackPoints);
            s << line;
        }
    }
    return s.str();
}

// The JSON is assembled by hand. Strings go through JsonString, and keys for absent data are left
// out instead of being written as null.
std::string FACTInspector::Json(const std::string& path, const FACTFileContents& contents) {
    std::ostringstream s;
    s << "{\n  \"file\": " << JsonString(path) << ",\n";
    // The solution id, version and summary keys appear only when the file has them.
    if (contents.hasSolutionId) s << "  \"solutionId\": " << contents.solutionId << ",\n";
    if (contents.hasSummary) {
        s << "  \"version\": " << contents.version << ",\n";
        // Here the separator is a newline, so the summary's lines reach JsonString as real line
        // breaks for it to escape.
        s << "  \"summary\": " << JsonString(SummaryLines(contents.summary, "\n")) << ",\n";
    }
    s << "  \"groups\": [";
    for (std::size_t i = 0; i < contents.groups.size(); ++i) {
        const FACTGroup& g = contents.groups[i];
        Vec3d lo, hi;
        g.Bounds(lo, hi);
        // Every group after the first is preceded by a comma, which keeps the array valid JSON.
        s << (i ? "," : "") << "\n    {\"offset\": " << g.offset << ", \"name\": " << JsonString(g.name)
          << ", \"points\": " << g.points.size() << ", \"polygons\": " << g.polygons.size()
          << ", \"triangles\": " << g.triangles << ", \"quads\": " << g.quads
          << ", \"textureVertices\": " << g.textureVertices.size() << ", \"normals\": " << g.normals.size();
        // boxMin and boxMax are left out for groups without points, matching "(empty)" in the text
        // table.
        if (!g.points.empty())
            s << ", \"boxMin\": " << JsonVec(lo.x, lo.y, lo.z, false) << ", \"boxMax\": " << JsonVec(hi.x, hi.y, hi.z, false);
        // The colour statistics are computed only for groups that carry colours, the same groups
        // the text table lists.
        if (g.hasColors) {
            const FACTColorStatistics st = ColorStatistics(g);
            s << ", \"colors\": {\"mean\": " << JsonVec(st.mean.r, st.mean.g, st.mean.b, true)
              << ", \"max\": " << JsonVec(st.max.r, st.max.g, st.max.b, true) << ", \"blackPoints\": " << st.blackPoints
              << "}";
        }
        s << "}";
    }
    s << "\n  ]\n}\n";
    return s.str();
}
