/*
 * Holds the window, motion and search state of a focus object and passes lens positions to a
 * library's entry point. FindMechanism() decides whether there is a mechanism, and SetPosition()
 * calls out only after it has found one.
 */
#include "autofocus.h"

#include "winport.h"

CAutoFocus::~CAutoFocus()
{
    ReleaseMechanism();
}

void CAutoFocus::SetWindow(int left, int top, int right, int bottom, int stride)
{
    m_nLeft = left;
    m_nTop = top;
    m_nRight = right + 1;
    m_nBottom = bottom + 1;
    m_nStride = stride;
}

CAutoFocus &CAutoFocus::SetMotionTriggered(int on)
{
    // The search is restarted whether the trigger goes on or off; only switching it on takes the
    // current motion as the new reference.
    m_bMotionTriggered = on != 0;
    m_bSearching = 1;
    m_bMotionSeen = 0;
    if (on)
        m_dMotionReference = m_dMotion;
    return *this;
}

int CAutoFocus::FindMechanism()
{
    ReleaseMechanism();
    if (GENR_Open()) {
        m_nMechanism = 2;
        // Integer midpoint: 0 and 255 give 127.
        m_nMiddle = m_nPosition = (m_nMinPosition + m_nMaxPosition) / 2;
    }
    m_nSearchState = 0;
    m_nFrameCount = 0;
    m_dMerit[0] = m_dMerit[1] = 0;
    return m_nMechanism;
}

void CAutoFocus::ReleaseMechanism()
{
    if (m_nMechanism == 2)
        GENR_Close();
    m_nMechanism = 0;
}

int CAutoFocus::GENR_Open()
{
    return m_hLibrary ? 1 : 0;
}

void CAutoFocus::GENR_Close()
{
    if (m_hLibrary)
        FreeLibrary(m_hLibrary);
    m_hLibrary = nullptr;
}

int CAutoFocus::SetPosition(int position)
{
    using set_position_t = int (*)(int);
    if (m_nMechanism == 2 && m_hLibrary) {
        // Looked up on each call; a library without this entry is skipped.
        auto entry = reinterpret_cast<set_position_t>(GetProcAddress(m_hLibrary, "SetAFMPosition"));
        if (entry)
            entry(position);
    }
    return m_nPosition;
}

// Without a mechanism there is no focus search to run, so the frame is
// never read.
int CAutoFocus::Do(const unsigned char *, double)
{
    return 0;
}
