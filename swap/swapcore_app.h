#pragma once
// TovaloSwap: puts TovaloRefresh's pending copy in place once TovaloRefresh has ended, then
// starts TovaloHub with the marker argument. No window, no message, no state between runs.
#include "framework/application.h"

class CSwapcoreApp : public CApplication {
public:
    // The whole work of the program; always false, so the process ends without a message loop.
    bool InitInstance() override;
};
