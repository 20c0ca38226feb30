// The one check of every family's table of writes.
#include "write_case_rig.h"

TEST_P(FamilyWrite, AnswersAndPushes)
{
    run(GetParam());
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FamilyWrite);
