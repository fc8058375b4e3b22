// The shared comma-text reader and writer.
#include "CommaText.h"

#include <gtest/gtest.h>

// Join wraps an item in quotes only when it is empty, or holds a blank, a comma or a quote, and
// doubles any quote inside it.
TEST(CommaText, WritesQuotesOnlyWhereNeeded)
{
    EXPECT_EQ(CommaText::Join({"a", "b c", "d,e", "say \"hi\"", ""}),
              QStringLiteral("a,\"b c\",\"d,e\",\"say \"\"hi\"\"\","));
    EXPECT_EQ(CommaText::Join({}), QString());
    EXPECT_EQ(CommaText::Join({""}), QStringLiteral("\"\""));
}

TEST(CommaText, RoundTripsAndReadsLooseText)
{
    const QList<QStringList> lists = {{"a", "b c", "d,e", "say \"hi\"", "", "x"},
                                      {"1,2,3", "4,5"},
                                      {"only"},
                                      {""},
                                      {"tab\there", "é ünïcode"}};
    // Every list must come back unchanged through Join then Split; on failure the joined text is
    // printed.
    for (const QStringList &items : lists)
        EXPECT_EQ(CommaText::Split(CommaText::Join(items)), items) << CommaText::Join(items).toStdString();

    // Blanks separate items too, outside quotes.
    EXPECT_EQ(CommaText::Split(QStringLiteral("  1, 2 ,3  ")), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(CommaText::Split(QStringLiteral("a b")), (QStringList{"a", "b"}));
    // Each comma closes an item, so "a,,b," gives four items, with empty ones between the commas
    // and at the end.
    EXPECT_EQ(CommaText::Split(QStringLiteral("a,,b,")), (QStringList{"a", "", "b", ""}));
    // A quote that never closes takes the rest of the text as one item.
    EXPECT_EQ(CommaText::Split(QStringLiteral("\"unterminated")), (QStringList{"unterminated"}));
    EXPECT_TRUE(CommaText::Split(QString()).isEmpty());
}
