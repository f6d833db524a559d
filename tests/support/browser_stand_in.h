#pragma once
// Puts record_args.exe in place of the prefix's Internet Explorer for one test, or takes the
// browser away, and puts the original back afterwards. Tests that use it share the ctest
// resource lock "tovalo_browser".
#include <string>

namespace testing_support {

class BrowserStandIn {
public:
    // recorder: true puts the recorder in place; false leaves no browser at all.
    explicit BrowserStandIn(bool recorder);
    ~BrowserStandIn();
    BrowserStandIn(const BrowserStandIn&) = delete;
    BrowserStandIn& operator=(const BrowserStandIn&) = delete;

    const std::wstring& Path() const { return m_path; }

private:
    void Restore();

    std::wstring m_path;
    std::wstring m_saved;
};

}  // namespace testing_support
