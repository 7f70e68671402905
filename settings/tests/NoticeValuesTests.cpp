/*
 * Checks the small value rules behind the notices: version strings, dates as numbers, ids and the
 * cleaning of news text. Each is a plain call with a fixed input and result, mostly placed right
 * at a limit.
 */
#include "settings/NoticeValues.h"

#include <gtest/gtest.h>

namespace
{

using namespace zv::updatenotice;

TEST(NoticeValues, VersionsAreThreeNumbersComparedNumerically)
{
    // Each part may have up to six digits: 999999 passes, 1234567 does not.
    for (const char* valid : {"0.11.16", "0.0.0", "123456.1.999999"})
        EXPECT_TRUE(isValidVersion(valid)) << valid;
    for (const char* invalid :
         {"v0.11.16", "0.12", "0.12.0-beta", "1.2.3.4", "1..3", "1.2.1234567", " 1.2.3", "1.2.3 ", ""})
        EXPECT_FALSE(isValidVersion(invalid)) << invalid;
    EXPECT_GT(compareVersions("0.12.0", "0.11.16"), 0);
    // As text "0.9" would sort after "0.11"; as numbers 11 is greater than 9.
    EXPECT_GT(compareVersions("0.11.16", "0.9.99"), 0);
    EXPECT_EQ(compareVersions("0.11.16", "0.11.16"), 0);
    EXPECT_EQ(compareVersions("000.11.16", "0.11.16"), 0);
}

TEST(NoticeValues, DatesAndIds)
{
    // Year, month and day become one number, 2026 * 10000 + 12 * 100 + 30, so dates compare as
    // integers.
    EXPECT_EQ(dateNumber("2026-12-30"), 20261230);
    EXPECT_EQ(dateNumber("2026-02-31"), 20260231); // the day is not checked against the month
    for (const char* invalid :
         {"1999-12-31", "2026-13-01", "2026-00-10", "2026-01-32", "2026-1-01", "2026/01/01", "2026-01-0a"})
        EXPECT_FALSE(dateNumber(invalid)) << invalid;

    EXPECT_TRUE(isValidId("spring-sale_2026.v2"));
    EXPECT_TRUE(isValidId(std::string(64, 'a')));
    EXPECT_FALSE(isValidId(std::string(65, 'a')));
    EXPECT_FALSE(isValidId(""));
    EXPECT_FALSE(isValidId("a b"));
    EXPECT_FALSE(isValidId("caf\xc3\xa9"));

    // The year 1999 is refused in date text above, but a clock time before 2000 still converts.
    EXPECT_EQ(utcDateNumber(0), 19700101);
    EXPECT_EQ(utcDateNumber(951782400000), 20000229);  // a leap day
    EXPECT_EQ(utcDateNumber(1798761599999), 20261231); // the last millisecond of a year
    EXPECT_EQ(utcDateNumber(1798761600000), 20270101);
}

TEST(NoticeValues, NewsTextIsCleanedForOneLine)
{
    struct Case
    {
        std::string text;
        std::string cleaned;
    };
    // The first literal is split because a hex escape takes in all hex digits after it, so "\x8b"
    // followed by b would be one escape. Text is cut at 48 characters, and invalid UTF-8 gives an
    // empty string instead of a partial one.
    const std::vector<Case> cases = {
        {"a  \xe2\x80\x8b"
         "b",
         "a b"}, // zero-width space dropped, gap kept once
        {"  lead and trail \t\n", "lead and trail"},
        {"line\r\nbreak", "line break"},
        {"soft\xc2\xad"
         "hyphen",
         "softhyphen"},
        {"bidi\xe2\x80\xae"
         "x",
         "bidix"},
        {"nbsp\xc2\xa0"
         "here\xe3\x80\x80wide",
         "nbsp here wide"},
        {"\x01\x7f", ""},
        {std::string(60, 'x'), std::string(48, 'x')},
        // The gap's space goes only with the character after it, and both must fit.
        {std::string(47, 'x') + " y", std::string(47, 'x')},
        {std::string(46, 'x') + " y", std::string(46, 'x') + " y"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"bad\xff", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cleanNewsText(c.text), c.cleaned) << c.text;
}

} // namespace
