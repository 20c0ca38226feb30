/*
 * Checks that error codes map to the right message, symbol and severity, and that logging passes
 * its code through.
 */
#include "devicelib/mi_errors.h"

#include <gtest/gtest.h>
#include <string>

struct MessageCase {
    int code;
    const char *message;
    const char *symbol;
};

void PrintTo(const MessageCase &c, std::ostream *os)
{
    *os << c.code;
}

class ErrorMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ErrorMessages, LooksUpMessageAndSymbol)
{
    const MessageCase &c = GetParam();
    EXPECT_STREQ(mi_getErrorMessage(c.code), c.message);
    EXPECT_STREQ(mi_getErrorSymbol(c.code), c.symbol);
}

// A code without a row gets "Unknown Error" for both texts, while -1 gets empty strings, so
// callers can't test for one fallback alone.
INSTANTIATE_TEST_SUITE_P(Table, ErrorMessages,
                         ::testing::Values(MessageCase{0, "Success", "CAMERA_SUCCESS"},
                                           MessageCase{9, "Sensor Not Initialized", "SENSOR_NOT_INITIALIZED"},
                                           MessageCase{36, "Unknown Section Error", "UKNOWN_SECTION_ERROR"},
                                           MessageCase{259, "Time Out in POLLREG Command", "INI_POLLREG_TIMEOUT"},
                                           // codes without a row, successes of the other groups included
                                           MessageCase{2, "Unknown Error", "Unknown Error"},
                                           MessageCase{32, "Unknown Error", "Unknown Error"},
                                           MessageCase{256, "Unknown Error", "Unknown Error"},
                                           MessageCase{262, "Unknown Error", "Unknown Error"},
                                           MessageCase{-1, "", ""}));

TEST(ErrorTable, HasOneRowPerLoggableCodeInTableOrder)
{
    // Rows don't follow the code's value: 9 stands before 7 and 8, and the codes jump from 16 to
    // 33 and from 38 to 257. A code can't serve as an index, since errorMsg[9] is the row for 10.
    const int order[] = {0, 1, 3, 4, 5, 6, 9, 7, 8, 10, 11, 12, 13, 14, 15, 16, 33, 34, 35, 36, 37, 38, 257, 258, 259};
    for (size_t i = 0; i < std::size(order); ++i)
        EXPECT_EQ(errorMsg[i].code, order[i]);
    EXPECT_EQ(mi_getErrorMsg(-1), nullptr);
    EXPECT_EQ(mi_getErrorMsg(4)->severity, 2);
}

TEST(ErrorLog, ReturnsTheCodeUnchanged)
{
    // The caller's code comes back whatever the other arguments are here, null texts included, so
    // a call can stand in a return statement.
    EXPECT_EQ(mi_Errorlog(8, -1, "", "midlib", "_findMatch", 1412), 8);
    EXPECT_EQ(mi_Errorlog(0, 1, "x", "f", "g", 1), 0);
    EXPECT_EQ(mi_Errorlog(12345, 2, nullptr, nullptr, nullptr, 0), 12345);
    EXPECT_EQ(mi_isInfoLogEnabled(), 0);
    EXPECT_EQ(mi_isDebugLogEnabled(), 0);
}
