/*
 * Tests the ownership wrappers against a counted object and real handles. It covers CComPtr's
 * reference counts through attach, copy, move, As, assignment and Receive, CRegistryKey's move
 * construction and assignment, and CEvent's manual-reset waits. Counted never frees itself, so its
 * count can be read after every pointer is gone.
 */
#include <gtest/gtest.h>

#include "common/com_ptr.h"
#include "common/handles.h"

namespace {

// An object that counts its references.
class Counted : public IUnknown {
public:
    ULONG m_references = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (iid != IID_IUnknown) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    // Release does not delete: the object lives on the stack.
    ULONG STDMETHODCALLTYPE Release() override { return --m_references; }
};

TEST(ComPointer, HoldsExactlyOneReferenceThroughCopiesMovesAndQueries)
{
    Counted object;
    {
        CComPtr<IUnknown> first;
        first.Attach(&object);  // takes over the creator's reference
        EXPECT_EQ(object.m_references, 1u);
        CComPtr<IUnknown> copy = first;
        EXPECT_EQ(object.m_references, 2u);
        CComPtr<IUnknown> moved = std::move(copy);
        EXPECT_EQ(object.m_references, 2u);
        EXPECT_FALSE(copy);
        CComPtr<IUnknown> asked = first.As<IUnknown>();
        EXPECT_EQ(object.m_references, 3u);
        moved = asked;  // gives up its own reference, shares asked's
        EXPECT_EQ(object.m_references, 3u);
        *asked.Receive() = nullptr;  // receiving lets go first
        EXPECT_EQ(object.m_references, 2u);
    }
    EXPECT_EQ(object.m_references, 0u);
}

TEST(RegistryKey, MovedKeyStaysOpenInItsNewOwner)
{
    CRegistryKey first;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_READ, first.Receive()), ERROR_SUCCESS);
    HKEY handle = first.Get();
    CRegistryKey second = std::move(first);
    EXPECT_EQ(first.Get(), nullptr);
    EXPECT_EQ(second.Get(), handle);
    DWORD subKeys = 0;
    // Only succeeds if second really holds the open key.
    EXPECT_EQ(RegQueryInfoKeyW(second.Get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    CRegistryKey third;
    third = std::move(second);
    EXPECT_EQ(third.Get(), handle);
}

TEST(Event, WaitsUntilSet)
{
    // The waits below show the event is manual-reset and starts unset.
    CEvent event(true, false);
    ASSERT_TRUE(event.IsValid());
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));  // manual reset stays set
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

}  // namespace
