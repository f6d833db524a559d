#pragma once
// The run that is stopped or killed half-way, shared by the program tests of tovalo.exe and
// TovaloHub: a release of two database packages of 64 KiB fault-body bytes, FIRST.DAT and
// SECOND.DAT in GOLF/, whose second download waits at a gate of the local update server. The run is
// then interrupted exactly while the first package is on the device and the second is being
// fetched, however loaded the machine. The run's download folder must hold neither package: a
// reused FIRST.DAT would send SECOND.DAT through the gate first.
#include <windows.h>

#include <string>

#include "tests/support/update_server.h"

namespace testing_support {

class HeldSecondPackage {
public:
    static constexpr size_t kPackageBytes = 65536;

    // Publishes the release for model under versions folder `folder` (see PublishModelInformation);
    // drive ("Y:") is the device the run updates. Each package's body comes 1 KiB every
    // kibDelayMs once through the gate.
    HeldSecondPackage(const std::string& model, const std::string& folder, const std::wstring& drive,
                      int kibDelayMs = 0);
    bool Published() const { return m_published; }

    // Waits until FIRST.DAT is whole on the device and the request for SECOND.DAT waits at the gate.
    bool WaitUntilFirstOnDeviceAndSecondHeld(DWORD timeoutMs = 60000) const;
    // Lets SECOND.DAT's download go on.
    void Release() { m_gate.Open(); }
    std::wstring DevicePath(const std::string& name) const;
    // "" when the device holds FIRST.DAT whole and no SECOND.DAT, as an interrupted run leaves it;
    // else what differs.
    std::string DeviceFault() const;

private:
    ServerGate m_gate{1};
    std::wstring m_drive;
    bool m_published = false;
};

}  // namespace testing_support
