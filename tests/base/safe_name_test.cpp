/*
 * Checks isSafeName against names it must accept, names it must refuse, and the length limit.
 */
#include "base/safe_name.h"

#include <QString>

#include <gtest/gtest.h>

namespace velnor {
namespace {

TEST(SafeName, AcceptsOnlyOnePlainPathSegment) {
    const char16_t* safe[] = {u"b1700000000000000",
                              u"el_1700000000_3.png",
                              u"scan.pdf.p12.png",
                              u"a-b_c.D9",
                              u"CONSOLE.txt",
                              u"com10",
                              u"x"};
    for (const char16_t* name : safe) {
        EXPECT_TRUE(isSafeName(QString::fromUtf16(name))) << QString::fromUtf16(name).toStdString();
    }
    // Device names are refused in either case and with an extension (con.txt), while CONSOLE.txt
    // and com10 above pass because the whole stem has to match.
    const char16_t* unsafe[] = {
        u"",     u".",       u"..",      u"../x",           u"..\\x",   u"a/b",
        u"a\\b", u"C:x",     u"C:",      u"/etc",           u".hidden", u"a..b",
        u"a b",  u"a\tb",    u"ملف.png", u"file\u200f.png", u"CON",     u"con.txt",
        u"Nul",  u"aux.pdf", u"COM1",    u"lpt9.png",       u"prn",     u"a:stream",
    };
    for (const char16_t* name : unsafe) {
        EXPECT_FALSE(isSafeName(QString::fromUtf16(name)))
            << QString::fromUtf16(name).toStdString();
    }
    // The longest name allowed is 120 UTF-16 units.
    EXPECT_TRUE(isSafeName(QString(120, u'a')));
    EXPECT_FALSE(isSafeName(QString(121, u'a')));
    // The explicit length 3 keeps the zero character inside the view; a view ending at it would be
    // a plain "a".
    EXPECT_FALSE(isSafeName(QStringView(u"a\0b", 3)));
}

}  // namespace
}  // namespace velnor
