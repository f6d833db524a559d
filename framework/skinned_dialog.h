#pragma once
// Base of the skinned modal dialogs: template 326, a background bitmap painted stretched over the
// dialog with magenta left out, the dialog resized to the bitmap at initialisation (and so centred
// over its owner), and a drag strip along the top that moves the dialog like a caption.
#include "framework/dialog.h"
#include "framework/gdi.h"
#include "framework/skinned_dialog_template.h"

class CSkinnedDialog : public CDialog {
public:
    // backgroundId: the bitmap resource of the dialog's face.
    explicit CSkinnedDialog(UINT backgroundId, UINT templateId = IDD_SKINNED_DIALOG)
        : CDialog(templateId), m_backgroundId(backgroundId)
    {
    }

    // The part of the client area that counts as caption.
    RECT m_rcDragStrip{0, 0, 464, 26};

protected:
    // Loads the background and resizes the dialog to it without moving it. Derived dialogs call it
    // first, then create their controls.
    bool OnInitDialog() override;
    void OnPaint(CPaintDC& dc) override;
    LRESULT OnNcHitTest(POINT screenPoint) override;

    CBitmap m_bmpBackground;

private:
    UINT m_backgroundId;
};
