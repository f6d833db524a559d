#pragma once
// A JSON document written to standard output piece by piece, so that a release of many packages
// never stands in memory as one whole document or text. Members are written in call order; the
// caller nests BeginObject/EndObject correctly and ends with Finish. Not thread-safe.
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/model_information.h"

class JsonStream {
public:
    JsonStream();  // opens the top-level object
    JsonStream(const JsonStream&) = delete;
    JsonStream& operator=(const JsonStream&) = delete;

    // A member with a small value, written compactly on one line.
    void Field(std::string_view name, const nlohmann::json& value);
    // Every member of a small object, as Field would write each.
    void Fields(const nlohmann::json& object);
    // An array of count elements, one per line, element(i) giving each.
    void Array(std::string_view name, size_t count, const std::function<nlohmann::json(size_t)>& element);
    // An array written element by element, one per line, for lists too long to hold: BeginArray,
    // Element for each, EndArray (before the enclosing object ends).
    void BeginArray(std::string_view name);
    void Element(const nlohmann::json& value);
    void EndArray();
    // An array of packages, one per line, as PackageJson gives each.
    void Packages(std::string_view name, const std::vector<CPackageInfo>& packages);
    // The release: ModelVersionsJson's members, then its packages.
    void Model(std::string_view name, const CModelInformation& model);
    void BeginObject(std::string_view name);
    void EndObject();
    // Closes the top-level object, ends the line and writes what is left.
    void Finish();

private:
    void Member(std::string_view name);
    void NewLine();
    void Put(std::string_view text);
    void Flush();

    std::string m_pending;      // UTF-8, flushed in pieces
    std::vector<bool> m_empty;  // per open object: no member written yet
};
