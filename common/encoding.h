#pragma once
// Byte encodings at the edges of the programs: server replies and request parameters.
#include <string>
#include <vector>

class CEncoding {
public:
    virtual ~CEncoding() = default;
    // Replaces bytes with the text in this encoding followed by one zero byte.
    virtual void Encode(const std::wstring& text, std::vector<char>& bytes) const = 0;
    // Replaces text with exactly count decoded bytes; zero bytes decode like any other.
    virtual void Decode(const char* bytes, size_t count, std::wstring& text) const = 0;
};

class CUTF8Encoding : public CEncoding {
public:
    void Encode(const std::wstring& text, std::vector<char>& bytes) const override;
    void Decode(const char* bytes, size_t count, std::wstring& text) const override;
};

// Decodes with the calling thread's ANSI code page.
std::wstring DecodeAnsi(const char* bytes, size_t count);
