#include "base/file_extension.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

TEST(FileExtension, IsTheLowerCasedTextAfterTheLastDotOfTheLastSegment) {
    const struct {
        const char16_t* path;
        const char16_t* extension;
    } cases[] = {
        {u"Scan.JPG", u"jpg"},
        {u"C:\\Users\\a\\report.final.DOCX", u"docx"},
        {u"/home/a/notes.v2/readme", u""},
        {u"C:\\dir.with.dots\\file", u""},
        {u"mixed/dir.x\\deck.PptX", u"pptx"},
        {u"trailing.", u""},
        {u".hidden", u"hidden"},
        {u"", u""},
        {u"ملف.Xlsx", u"xlsx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileExtension(QString::fromUtf16(c.path)), QString::fromUtf16(c.extension))
            << QString::fromUtf16(c.path).toStdString();
    }
}

}  // namespace
}  // namespace velnor
