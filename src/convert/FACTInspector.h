// FACTInspector: a FACT file described for people (a table) and for scripts (JSON): every
// group with its byte offset (the index a scene description's geometry_file needs), name,
// counts and bounding box, the file's identifier and run summary, and per-group statistics of
// the vertex colours (the radiosity of a solution).
#pragma once

#include <string>

#include "fact/FACTFileReader.h"

class FACTInspector {
public:
    static std::string Text(const std::string& path, const FACTFileContents& contents);
    static std::string Json(const std::string& path, const FACTFileContents& contents);
};
