// The focus object without a lens actuator: nothing moves and no frame is
// read.
#include "camera/autofocus.h"

#include <gtest/gtest.h>

TEST(AutoFocus, WithoutAMechanismNothingMoves)
{
    CAutoFocus af;
    EXPECT_EQ(af.FindMechanism(), 0);
    EXPECT_EQ(af.m_nMechanism, 0);
    EXPECT_EQ(af.GENR_Open(), 0);
    EXPECT_EQ(af.SetPosition(100), 0);
    EXPECT_EQ(af.m_nPosition, 0);
    // An enabled object with a window set rules out those reasons for Do returning 0; the null
    // frame would fault if it were read.
    af.SetWindow(0, 0, 9, 9, 40);
    af.m_bEnable = 1;
    EXPECT_EQ(af.Do(nullptr, 30.0), 0) << "the frame is never read";
    EXPECT_EQ(af.m_nPosition, 0);
}

TEST(AutoFocus, WindowIsStoredWithExclusiveEdges)
{
    CAutoFocus af;
    // The right and bottom edges go in inclusive and are stored one higher: columns 10 to 29
    // become 10 and 30, so right minus left is the width, 20.
    af.SetWindow(10, 20, 29, 39, 2560);
    EXPECT_EQ(af.m_nLeft, 10);
    EXPECT_EQ(af.m_nTop, 20);
    EXPECT_EQ(af.m_nRight, 30);
    EXPECT_EQ(af.m_nBottom, 40);
    EXPECT_EQ(af.m_nStride, 2560);
}

TEST(AutoFocus, MotionTriggerTakesTheCurrentMotionAsReference)
{
    CAutoFocus af;
    EXPECT_EQ(af.m_bMotionTriggered, 1);
    af.m_dMotion = 4.5;
    af.m_bMotionSeen = 1;
    // Any nonzero argument is stored as 1, as the 7 shows.
    CAutoFocus &same = af.SetMotionTriggered(7);
    EXPECT_EQ(&same, &af);
    EXPECT_EQ(af.m_bMotionTriggered, 1);
    EXPECT_EQ(af.m_bSearching, 1);
    EXPECT_EQ(af.m_bMotionSeen, 0);
    EXPECT_EQ(af.m_dMotionReference, 4.5);
    // Switching the trigger off must not take a new reference: 4.5 stays although the motion is
    // now 9.
    af.m_dMotion = 9;
    af.SetMotionTriggered(0);
    EXPECT_EQ(af.m_bMotionTriggered, 0);
    EXPECT_EQ(af.m_dMotionReference, 4.5);
}
