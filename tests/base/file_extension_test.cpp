/*
 * Runs one table of paths through both fileExtension and fileNameOfPath, which have to agree on
 * where the last segment begins.
 */
#include "base/file_extension.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

TEST(FileExtension, IsTheLowerCasedTextAfterTheLastDotOfTheLastSegment) {
    // Slash and backslash both separate segments, even mixed in one path, so the dot in
    // "notes.v2/readme" gives no extension. A leading dot counts like another, making "hidden" the
    // extension of ".hidden". Only the extension is lower-cased, and a path ending in a separator
    // has an empty name.
    const struct {
        const char16_t* path;
        const char16_t* extension;
        const char16_t* name;  // the last segment
    } cases[] = {
        {u"Scan.JPG", u"jpg", u"Scan.JPG"},
        {u"C:\\Users\\a\\report.final.DOCX", u"docx", u"report.final.DOCX"},
        {u"/home/a/notes.v2/readme", u"", u"readme"},
        {u"C:\\dir.with.dots\\file", u"", u"file"},
        {u"mixed/dir.x\\deck.PptX", u"pptx", u"deck.PptX"},
        {u"trailing.", u"", u"trailing."},
        {u".hidden", u"hidden", u".hidden"},
        {u"", u"", u""},
        {u"folder/", u"", u""},
        {u"ملف.Xlsx", u"xlsx", u"ملف.Xlsx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileExtension(QString::fromUtf16(c.path)), QString::fromUtf16(c.extension))
            << QString::fromUtf16(c.path).toStdString();
        EXPECT_EQ(fileNameOfPath(QString::fromUtf16(c.path)), QString::fromUtf16(c.name))
            << QString::fromUtf16(c.path).toStdString();
    }
}

}  // namespace
}  // namespace velnor
