/*
 * Writes JSON text step by step into a UTF-8 buffer, which is sent to standard output each time it
 * reaches 64 KiB and again at Finish. m_empty works as a stack holding one flag per open object or
 * array. Member and Element read the top flag to decide whether a comma is needed, and NewLine
 * indents by two spaces per open level. The Begin calls push a flag, the End calls pop one, and
 * Finish pops every level still open.
 */
#include "cli/json_stream.h"

#include "cli/console.h"
#include "cli/json_output.h"

namespace {
constexpr size_t kFlushBytes = 64 * 1024;
}  // namespace

JsonStream::JsonStream()
{
    // The top-level flag is pushed here so that Member and Element always have a back() to read.
    Put("{");
    m_empty.push_back(true);
}

void JsonStream::Field(std::string_view name, const nlohmann::json& value)
{
    Member(name);
    Put(value.dump());
}

void JsonStream::Fields(const nlohmann::json& object)
{
    for (const auto& [name, value] : object.items())
        Field(name, value);
}

void JsonStream::Array(std::string_view name, size_t count, const std::function<nlohmann::json(size_t)>& element)
{
    BeginArray(name);
    for (size_t i = 0; i < count; ++i)
        Element(element(i));
    EndArray();
}

void JsonStream::BeginArray(std::string_view name)
{
    Member(name);
    Put("[");
    m_empty.push_back(true);
}

void JsonStream::Element(const nlohmann::json& value)
{
    if (!m_empty.back())
        Put(",");
    m_empty.back() = false;
    NewLine();
    Put(value.dump());
}

void JsonStream::EndArray()
{
    const bool empty = m_empty.back();
    m_empty.pop_back();
    // An empty level closes on the same line, as "[]" or "{}". Otherwise the flag is popped first,
    // so the closing bracket is indented one level less than the elements. At depth 2, for
    // example, elements get four spaces and "]" gets two.
    if (!empty)
        NewLine();
    Put("]");
}

void JsonStream::Packages(std::string_view name, const std::vector<CPackageInfo>& packages)
{
    Array(name, packages.size(), [&](size_t i) { return PackageJson(packages[i]); });
}

void JsonStream::Model(std::string_view name, const CModelInformation& model)
{
    BeginObject(name);
    Fields(ModelVersionsJson(model));
    Packages("packages", model.packages);
    EndObject();
}

void JsonStream::BeginObject(std::string_view name)
{
    Member(name);
    Put("{");
    m_empty.push_back(true);
}

void JsonStream::EndObject()
{
    bool empty = m_empty.back();
    m_empty.pop_back();
    if (!empty)
        NewLine();
    Put("}");
}

void JsonStream::Finish()
{
    // Every level still open is closed, down to and including the top-level object.
    while (!m_empty.empty())
        EndObject();
    Put("\n");
    Flush();
}

void JsonStream::Member(std::string_view name)
{
    if (!m_empty.back())
        Put(",");
    m_empty.back() = false;
    NewLine();
    // The name goes through nlohmann::json so that quotes and control characters are escaped.
    Put(nlohmann::json(std::string(name)).dump());
    Put(": ");
}

void JsonStream::NewLine()
{
    Put("\n");
    Put(std::string(m_empty.size() * 2, ' '));
}

void JsonStream::Put(std::string_view text)
{
    m_pending.append(text);
    // A flush happens only between pieces. A piece larger than 64 KiB is kept whole and flushed
    // right after it is added.
    if (m_pending.size() >= kFlushBytes)
        Flush();
}

void JsonStream::Flush()
{
    // Pieces are whole UTF-8 texts, so a flush never splits a character.
    if (!m_pending.empty())
        WriteOut(FromUtf8(m_pending));
    m_pending.clear();
}
