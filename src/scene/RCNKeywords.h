// RCNKeywords: the entry keywords of each block of the scene description and the value words
// that mean something, with the nearest known word for a misspelt one ("did you mean ...?").
// The parser uses them to warn about what it would otherwise skip in silence; the tests use
// them to check that the format reference documents every keyword.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class RCNKeywords {
public:
    enum class Block {
        Scene,                 // the "scene" block
        SolutionOptions,       // the scene's "solution_control"
        Object,                // a "light" or "object" block
        LightGeometryOptions,  // "lightgeometry_control"
        GroupOptions,          // an object's "solution_control"
        GeometryFile,          // "geometry_file"
        Sphere,                // "geometry_sphere"
        Cup,                   // "geometry_cup"
        Geometry,              // inline "geometry"
        Path,                  // "file" paths
    };
    static constexpr Block kAllBlocks[] = {
        Block::Scene,    Block::SolutionOptions, Block::Object, Block::LightGeometryOptions,
        Block::GroupOptions, Block::GeometryFile, Block::Sphere, Block::Cup,
        Block::Geometry, Block::Path};

    // The entry keywords of a block, in the order the reference lists them.
    static const std::vector<std::string_view>& Keywords(Block block);
    // How a block is called in messages: "the scene block", "an object's solution_control block".
    static const char* Describe(Block block);

    // The known word nearest to `word` when it is close enough to be a misspelling of it
    // (letter case ignored, a few edits at most); empty otherwise, and for an exact match.
    static std::string Nearest(std::string_view word, const std::vector<std::string_view>& known);

    // The warning text for an unknown keyword in `block`: what was skipped, the nearest
    // keyword of that block, or the block where the keyword belongs. `place` names the block
    // in the text ("light \"lamp\""); empty for the block's description.
    static std::string UnknownKeywordText(std::string_view word, Block block,
                                          const std::string& place = {});

    // Checks the word value of an entry that treats every word but a few as one meaning
    // (for example "solve { tessellate }" as not solved): empty when the word is one of
    // `known` or is not close to any, else a warning naming the nearest word and what the
    // word is taken as.
    // `where` follows the entry in the text (" in object \"floor\"").
    static std::string ValueWordText(std::string_view keyword, std::string_view word,
                                     const std::vector<std::string_view>& known,
                                     std::string_view takenAs, const std::string& where = {});

    // Edits (insertions, deletions, substitutions, swaps of neighbours) from a to b.
    static std::size_t Distance(std::string_view a, std::string_view b);
};
