// RCNKeywords: the keyword tables and the nearest-word search.
#include "scene/RCNKeywords.h"

#include <algorithm>
#include <cctype>

namespace {

// Goes through unsigned char, because std::tolower is undefined for negative char values other
// than EOF.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

// The tables are function-local statics built on the first call, so the returned references stay
// valid for the rest of the program. Some words appear in more than one table, such as "name",
// "solution_control", "file", "surface", "winding" and "radius".
const std::vector<std::string_view>& RCNKeywords::Keywords(Block block) {
    static const std::vector<std::string_view> scene = {"name", "solution_id", "version",
                                                        "solution_control", "file", "light",
                                                        "object"};
    static const std::vector<std::string_view> options = {
        "method",    "opposite_offset", "color_opacity", "limit_time", "visibility",
        "visError",  "quad_level",      "patch_subdivisions", "error", "kFError",
        "kAError",   "scheduled_iterations", "best_levels", "clustering"};
    static const std::vector<std::string_view> object = {
        "name", "color", "luminance", "intensity", "lux", "reflectance", "transform",
        "lightgeometry_control", "type", "emit", "solution_control", "color_control",
        "geometry_file", "geometry", "geometry_sphere", "geometry_cup"};
    static const std::vector<std::string_view> lightGeometry = {"surface", "winding"};
    static const std::vector<std::string_view> group = {"cast", "solve", "surface", "winding"};
    static const std::vector<std::string_view> geometryFile = {"file", "index"};
    static const std::vector<std::string_view> sphere = {"radius"};
    static const std::vector<std::string_view> cup = {"inner_angle", "outer_angle", "inner_color",
                                                      "outer_color", "radius"};
    static const std::vector<std::string_view> geometry = {
        "vertex_size", "vertex", "normal", "texture", "polycolor_size", "polycolor",
        "polygon_size", "polygon", "cpolygon"};
    static const std::vector<std::string_view> path = {"total", "name"};
    switch (block) {
        case Block::Scene: return scene;
        case Block::SolutionOptions: return options;
        case Block::Object: return object;
        case Block::LightGeometryOptions: return lightGeometry;
        case Block::GroupOptions: return group;
        case Block::GeometryFile: return geometryFile;
        case Block::Sphere: return sphere;
        case Block::Cup: return cup;
        case Block::Geometry: return geometry;
        case Block::Path: return path;
    }
    // Reached only for a value outside the enumerators.
    return scene;
}

const char* RCNKeywords::Describe(Block block) {
    switch (block) {
        case Block::Scene: return "the scene block";
        case Block::SolutionOptions: return "the scene's solution_control block";
        case Block::Object: return "a light or object block";
        case Block::LightGeometryOptions: return "a lightgeometry_control block";
        case Block::GroupOptions: return "an object's solution_control block";
        case Block::GeometryFile: return "a geometry_file block";
        case Block::Sphere: return "a geometry_sphere block";
        case Block::Cup: return "a geometry_cup block";
        case Block::Geometry: return "a geometry block";
        case Block::Path: return "a file path block";
    }
    return "a block";
}

// Counts insertions, deletions, substitutions and swaps of two neighbouring letters, one edit
// each: "vertx" to "vertex" is 1, and "nmae" to "name" is 1 through the swap.
std::size_t RCNKeywords::Distance(std::string_view a, std::string_view b) {
    // Optimal string alignment distance over three rows; words here are short.
    const std::size_t n = a.size(), m = b.size();
    // Rows i - 2, i - 1 and i; the swaps at the end of each pass rotate them, so the stale row
    // that becomes current is fully rewritten on the next pass.
    std::vector<std::size_t> before(m + 1), previous(m + 1), current(m + 1);
    for (std::size_t j = 0; j <= m; ++j) previous[j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        before.swap(previous);
        previous.swap(current);
    }
    // An empty first word gives the length of the second.
    return previous[m];
}

std::string RCNKeywords::Nearest(std::string_view word, const std::vector<std::string_view>& known) {
    // Words longer than 64 get no suggestion, which bounds the work the distance tables do.
    if (word.size() > 64) return {};
    std::string lowered(word);
    for (char& c : lowered) c = Lower(c);
    std::string_view best;
    std::size_t bestDistance = 0;
    for (std::string_view candidate : known) {
        // An exact, case-sensitive match means the word is known, so there is nothing to suggest.
        if (candidate == word) return {};
        std::string low(candidate);
        for (char& c : low) c = Lower(c);
        // A difference of letter case alone counts as one edit.
        const std::size_t d = low == lowered ? 1 : Distance(lowered, low);
        // Strict less-than, so on a tie the earlier word in the table wins; an empty table leaves
        // best empty and gives no suggestion.
        if (best.empty() || d < bestDistance) {
            best = candidate;
            bestDistance = d;
        }
    }
    // Close enough to be a slip: one edit in a short word, up to a third of a longer one.
    const std::size_t allowed = std::max<std::size_t>(1, std::min<std::size_t>(3, best.size() / 3));
    if (best.empty() || bestDistance > allowed) return {};
    return std::string(best);
}

// Tries a near word from the same block first; only when there is none does it look for the exact
// word in another block's table, naming the first other block in kAllBlocks that lists it.
std::string RCNKeywords::UnknownKeywordText(std::string_view word, Block block,
                                            const std::string& place) {
    std::string text = "unknown keyword \"" + std::string(word) + "\" in " +
                       (place.empty() ? std::string(Describe(block)) : place) + " is skipped";
    const std::string nearest = Nearest(word, Keywords(block));
    if (!nearest.empty()) return text + "; did you mean \"" + nearest + "\"?";
    for (Block other : kAllBlocks) {
        if (other == block) continue;
        const auto& keywords = Keywords(other);
        if (std::find(keywords.begin(), keywords.end(), word) != keywords.end())
            return text + "; \"" + std::string(word) + "\" belongs in " + Describe(other);
    }
    return text;
}

// Returns an empty string when no known word is close. `where` is appended directly after the
// quoted pair, so it carries its own leading space when it needs one.
std::string RCNKeywords::ValueWordText(std::string_view keyword, std::string_view word,
                                       const std::vector<std::string_view>& known,
                                       std::string_view takenAs, const std::string& where) {
    const std::string nearest = Nearest(word, known);
    if (nearest.empty()) return {};
    return "\"" + std::string(keyword) + " { " + std::string(word) + " }\"" + where + " is taken as " +
           std::string(takenAs) + "; did you mean \"" + nearest + "\"?";
}
