#pragma once

// Elements that several editor tests put on a page.
#include "model/elements.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace velnor::test {

// A 120 × 40 text box holding an Arabic word.
inline std::shared_ptr<TextElement> arabicTextBox(const char* id, double fontSize = 32) {
    auto e = std::make_shared<TextElement>();
    e->id = QString::fromLatin1(id);
    e->text = u"نص"_qs;
    e->fontSize = fontSize;
    e->width = 120;
    e->height = 40;
    return e;
}

// One row of two cells, each 50 wide and 40 high.
inline std::shared_ptr<TableElement> twoCellTable(const char* id, double x, double y,
                                                  bool header = true) {
    return std::make_shared<TableElement>(QList<QStringList>{{"a", "b"}}, QList<double>{50, 50},
                                          QList<double>{40}, QString::fromLatin1(id), x, y, 18,
                                          false, 0, header);
}

// Columns 50 and 70 wide, rows 20, 30 and 40 high.
inline std::shared_ptr<TableElement> threeRowTable(const char* id, double x, double y,
                                                   double rotation = 0) {
    return std::make_shared<TableElement>(QList<QStringList>{{"a", "b"}, {"c", "d"}, {"e", "f"}},
                                          QList<double>{50, 70}, QList<double>{20, 30, 40},
                                          QString::fromLatin1(id), x, y, 18, false, rotation);
}

}  // namespace velnor::test
