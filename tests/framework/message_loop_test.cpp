/*
 * Tests the order and effect of message filters in ProcessQueuedMessage. Each Filter records
 * itself in a shared vector when it sees WM_APP and returns its consume flag, and
 * CMessageFilterScope registers a filter for its own lifetime. With both registered, the newer one
 * consumes the message, the older one is never asked, and the window never counts it. Once the
 * newer scope ends, the older filter passes the message on and the window gets it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framework/frame_window.h"
#include "framework/message_loop.h"

namespace {

class CountingWindow : public CFrameWindow {
public:
    int m_received = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_APP)
            ++m_received;
        return CFrameWindow::WindowProc(message, wParam, lParam);
    }
};

class Filter : public CMessageFilter {
public:
    Filter(std::vector<const Filter*>& order, bool consume) : m_order(order), m_consume(consume) {}
    bool PreTranslateMessage(MSG& message) override
    {
        if (message.message != WM_APP)
            return false;
        m_order.push_back(this);
        return m_consume;
    }

private:
    std::vector<const Filter*>& m_order;
    bool m_consume;
};

void DeliverOne(HWND window)
{
    PostMessageW(window, WM_APP, 0, 0);
    MSG message;
    // Only WM_APP for this window is removed, so other queued messages cannot interfere.
    ASSERT_TRUE(PeekMessageW(&message, window, WM_APP, WM_APP, PM_REMOVE));
    ProcessQueuedMessage(message);
}

TEST(MessageFilters, NewestSeesAMessageFirstAndAConsumedOneIsNotDispatched)
{
    CountingWindow window;
    ASSERT_TRUE(window.Create(L"filtered", 0));
    std::vector<const Filter*> order;
    Filter older(order, false);
    Filter newer(order, true);
    CMessageFilterScope olderScope(&older);
    {
        CMessageFilterScope newerScope(&newer);
        DeliverOne(window.m_hWnd);
        EXPECT_EQ(order, std::vector<const Filter*>{&newer});
        EXPECT_EQ(window.m_received, 0);
    }
    order.clear();
    DeliverOne(window.m_hWnd);
    EXPECT_EQ(order, std::vector<const Filter*>{&older});
    EXPECT_EQ(window.m_received, 1);
}

}  // namespace
