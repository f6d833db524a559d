/*
 * Publishes a two-package release whose package downloads pass through a one-request ServerGate.
 * The gate lets FIRST.DAT through and holds SECOND.DAT's request.
 * WaitUntilFirstOnDeviceAndSecondHeld waits for that moment, Release opens the gate, and
 * DeviceFault checks what an interrupted run left on the device.
 */
#include "tests/support/held_release.h"

#include "common/utf8.h"
#include "tests/support/test_support.h"

namespace testing_support {

HeldSecondPackage::HeldSecondPackage(const std::string& model, const std::string& folder, const std::wstring& drive,
                                     int kibDelayMs)
    : m_drive(drive)
{
    // The fault route's body is the packages' bytes; the gate lets the first request through.
    m_published = PublishModelInformation(
        model, folder,
        FaultDatabaseRelease(
            {"FIRST.DAT", "SECOND.DAT"}, kPackageBytes,
            m_gate.Route("/fault/slow/" + std::to_string(kPackageBytes) + "/" + std::to_string(kibDelayMs))));
}

bool HeldSecondPackage::WaitUntilFirstOnDeviceAndSecondHeld(DWORD timeoutMs) const
{
    const ULONGLONG start = GetTickCount64();
    // Polls every 20 ms until FIRST.DAT on the device reaches 65536 bytes. Both waits share one
    // deadline: with 60000 ms allowed and FIRST.DAT complete after 15000 ms, the gate wait gets
    // the remaining 45000 ms.
    for (; GetTickCount64() - start < timeoutMs; Sleep(20))
        if (ReadFileBytes(DevicePath("FIRST.DAT")).size() == kPackageBytes)
            break;
    const ULONGLONG spent = GetTickCount64() - start;
    // When spent reaches timeoutMs, FIRST.DAT never completed and the gate is not waited on at
    // all.
    return spent < timeoutMs && m_gate.WaitUntilHeld(1, static_cast<DWORD>(timeoutMs - spent));
}

std::wstring HeldSecondPackage::DevicePath(const std::string& name) const
{
    // For example, drive L"Y:" and "FIRST.DAT" give L"Y:\GOLF\FIRST.DAT".
    return m_drive + L"\\GOLF\\" + FromUtf8(name);
}

std::string HeldSecondPackage::DeviceFault() const
{
    std::string fault;
    // Compares the whole content with FaultBody, not just the size.
    if (ReadFileBytes(DevicePath("FIRST.DAT")) != FaultBody(kPackageBytes))
        fault += "FIRST.DAT is not whole on the device. ";
    if (FileExists(DevicePath("SECOND.DAT")))
        fault += "SECOND.DAT is on the device. ";
    return fault;
}

}  // namespace testing_support
