// Fixed-width text fields: reads never pass the field, copies always fit and terminate.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Modules/Base/TextField.h"

using namespace nsTessaro;

TEST(TextField, ViewEndsAtTheFirstZeroOrTheWidth) {
    const char full[4] = {'a', 'b', 'c', 'd'};  // no terminator, followed by anything
    // The bytes after the inner zero must not show up in the view.
    const char shortText[8] = "ab\0cd";
    const char empty[4] = {};
    EXPECT_EQ(FieldView(full), "abcd");
    EXPECT_EQ(FieldView(shortText), "ab");
    EXPECT_EQ(FieldView(empty), "");
    EXPECT_EQ(FieldView(full, 2), "ab") << "the given width bounds the read";
}

TEST(TextField, CopyCutsToFitTerminatesAndSaysSo) {
    // A width of 4 leaves room for three characters and the terminator, so "abcd" becomes "abc"
    // with result 1, which reports the cut. Width 1 holds the terminator alone.
    struct Case {
        const char* text;
        size_t width;
        const char* expected;
        int32_t result;
    } cases[] = {
        {"", 4, "", 0},  {"abc", 4, "abc", 0}, {"abcd", 4, "abc", 1}, {"abcdefgh", 4, "abc", 1},
        {"a", 1, "", 1},
    };
    for (const Case& c : cases) {
        char field[8];
        // The fill makes a write past the width visible: the largest width is 4, so field[c.width]
        // still lies inside the array.
        std::memset(field, 'x', sizeof(field));
        EXPECT_EQ(CopyToField(field, c.width, c.text), c.result) << c.text;
        EXPECT_STREQ(field, c.expected) << c.text;
        EXPECT_EQ(field[c.width], 'x') << "nothing written past the width: " << c.text;
    }
    char untouched = 'x';
    // Without width not even a terminator fits. "a" is lost and gives 1, while an empty text loses
    // nothing and gives 0.
    EXPECT_EQ(CopyToField(&untouched, 0, "a"), 1);
    EXPECT_EQ(CopyToField(&untouched, 0, ""), 0);
    EXPECT_EQ(untouched, 'x') << "a field of no width holds nothing";
}

TEST(TextField, FieldToFieldCopyReadsOnlyTheSourceWidth) {
    struct {
        char src[4];
        char after[4];
    } record;
    std::memcpy(record.src, "wxyz", 4);  // fills its width, no terminator
    // A copy that ran on past src would yield "wxyzXXX".
    std::memcpy(record.after, "XXX", 4);
    char wide[16];
    EXPECT_EQ(CopyTextField(wide, record.src), 0);
    EXPECT_STREQ(wide, "wxyz");
    char narrow[3];
    EXPECT_EQ(CopyTextField(narrow, record.src), 1);
    EXPECT_STREQ(narrow, "wx");

    EXPECT_TRUE(FieldEquals(record.src, "wxyz"));
    EXPECT_FALSE(FieldEquals(record.src, "wxyzX")) << "the neighbour field is not part of the text";
    // A matching start is not enough, and a null text equals nothing.
    EXPECT_FALSE(FieldEquals(record.src, "wxy"));
    EXPECT_FALSE(FieldEquals(record.src, nullptr));
}
