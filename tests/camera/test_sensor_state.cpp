// The host block of a slot and the g_ functions that forward its slots to
// the camera object's callback table.
#include "camera/apbase.h"
#include "camera/sensor_state.h"
#include "test_camera.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Record that a test hands to a fake callback through its context word, so that the test can check
// afterwards what arrived there.
struct Seen {
    std::string block;
    void *context = nullptr;
    int refreshCalls = 0;
};

int choose(void *ctx, const char *, const char *choices)
{
    // The block carries no length. Each step passes one text and its NUL, and the walk ends at the
    // empty text that closes the block.
    auto *seen = static_cast<Seen *>(ctx);
    const char *p = choices;
    while (*p)
        p += strlen(p) + 1;
    // Taking one byte past p keeps the closing NUL: for "a", "bc" p stops at offset 5 and six
    // bytes are stored.
    seen->block.assign(choices, p + 1);
    return 1;
}

int refresh(void *ctx, const char *)
{
    static_cast<Seen *>(ctx)->refreshCalls++;
    // Differs from the 0 that an empty slot answers, so the result shows that the callback ran.
    return 7;
}

// Answers the two command words it was given, first in the high half, and
// writes the data size it was handed into the reply size.
int raw_command(_mi_camera_t *, intptr_t a, intptr_t b, intptr_t, intptr_t dataSize, intptr_t, intptr_t,
                intptr_t replySize)
{
    // Both sizes arrive as addresses in integer words; the call without buffers passes null for
    // them and skips the copy.
    if (dataSize && replySize)
        *reinterpret_cast<unsigned *>(replySize) = *reinterpret_cast<unsigned *>(dataSize);
    // With 9 arriving first and 5 second this gives 905; unswapped words would give 509.
    return static_cast<int>(a * 100 + b);
}

} // namespace

TEST(SensorState, FreshRecordHasSixteenSlotsAndNoHost)
{
    CSensorState *s = new_SensorState(nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pHostContext, nullptr);
    EXPECT_EQ(s->nWord6, 1);
    // Reads the record as an array of pointer-sized words; word 6 is left out of both loops
    // because it holds the number checked above.
    auto *words = reinterpret_cast<void *const *>(s);
    int filled = 0;
    for (int i = 7; i < 38; ++i)
        filled += words[i] != nullptr;
    EXPECT_EQ(filled, 16);
    for (int i : {0, 1, 2, 3, 4, 5})
        EXPECT_EQ(words[i], nullptr) << "word " << i;
    delete_SensorState(s);
}

TEST(SensorState, EmptyCallbackSlotsAnswerTheirFallBacks)
{
    CApBase ap(-1);
    EXPECT_EQ(g_ErrorMessage(&ap, "text", 0), 1);
    EXPECT_EQ(g_ScriptInput(&ap, 0), nullptr);
    EXPECT_EQ(g_GetSaveDir(&ap, nullptr, 0), 0);
    EXPECT_EQ(g_BeginAccessRegs(&ap), 0);
    EXPECT_EQ(g_RefreshSensorFile(&ap, "x.sdat"), 0);
    const char *three[] = {"a", "b", "c", nullptr};
    const char *none[] = {nullptr};
    EXPECT_EQ(g_MultipleChoice(&ap, "pick", three), 1);
    EXPECT_EQ(g_MultipleChoice(&ap, "pick", none), 0);
    EXPECT_EQ(g_SetRegister(nullptr, "REG", 1), MI_CAMERA_ERROR) << "no host, no write";
}

TEST(SensorState, MultipleChoiceHandsOverOneBlockOfTexts)
{
    CApBase ap(-1);
    Seen seen;
    ap.m_Callbacks.MultipleChoice = choose;
    ap.m_Callbacks.context[AP_CB_MULTIPLE_CHOICE] = &seen;
    const char *two[] = {"a", "bc", nullptr};
    EXPECT_EQ(g_MultipleChoice(&ap, "pick", two), 1);
    // The explicit length is needed because a string built from the bare literal would end at the
    // first NUL.
    EXPECT_EQ(seen.block, std::string("a\0bc\0\0", 6));
}

TEST(SensorState, RefreshUsesItsOwnContextWord)
{
    CApBase ap(-1);
    Seen mine, other;
    ap.m_Callbacks.RefreshSensorFile = refresh;
    ap.m_Callbacks.context[AP_CB_REFRESH_SENSOR_FILE] = &mine;
    // A second record under another index would count the call if the wrong context word were
    // used.
    ap.m_Callbacks.context[AP_CB_SCRIPT_OUTPUT] = &other;
    EXPECT_EQ(g_RefreshSensorFile(&ap, "x.sdat"), 7);
    EXPECT_EQ(mine.refreshCalls, 1);
    EXPECT_EQ(other.refreshCalls, 0);
}

TEST(SensorState, SendCommandSwapsTheFirstTwoWords)
{
    CApBase ap(-1);
    ap.m_pCamera = make_test_camera();
    ap.m_pCamera->context->rawSendCommand = raw_command;
    EXPECT_EQ(g_SendCommand(&ap, 5, 9, nullptr, nullptr, 0, nullptr, nullptr), 905);
    unsigned char data[4] = {};
    unsigned size = sizeof data;
    unsigned char reply[4] = {};
    // Starts at 0, so the 4 expected below can only come from the copy through both addresses.
    unsigned replySize = 0;
    EXPECT_EQ(g_SendCommand(&ap, 5, 9, data, &size, 0, reply, &replySize), 905);
    EXPECT_EQ(replySize, sizeof data) << "buffer addresses reach the transport whole";
    free_test_camera(ap.m_pCamera);
}
