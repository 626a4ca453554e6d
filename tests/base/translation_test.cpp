/*
 * Checks the Arabic-to-English text table and the functions that read it. The table's keys and
 * values are compared with JSON fixtures, then translate(), trArgs() and trCount() are run in both
 * languages, and at the end the source tree is scanned for Arabic literals that have no key. The
 * Arabic text itself is the key, so a lookup that finds nothing gives the Arabic back. The UI
 * language is shared by the whole process: tests that need English use the English fixture, which
 * puts Arabic back for the tests after it.
 */
#include "base/translation.h"

#include "support/test_env.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

namespace velnor {
namespace {

// Parses a file of the fixtures folder. Unreadable JSON gives a null document whose array() and
// object() are empty, so a size check in the caller is what turns a broken fixture into a failure.
QJsonDocument fixture(const char* name) {
    return QJsonDocument::fromJson(
        test::readFile(QStringLiteral(VELNOR_FIXTURES_DIR "/") + QLatin1String(name)));
}

// Looks for UTF-16 units in the Arabic block, its supplement and extension and the two
// presentation-form blocks. The ranges hold more than letters: the Arabic comma U+060C counts as
// well, so one left in an English value is found.
bool hasArabicLetter(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x0600 && u <= 0x06FF) || (u >= 0x0750 && u <= 0x077F) ||
               (u >= 0x08A0 && u <= 0x08FF) || (u >= 0xFB50 && u <= 0xFDFF) ||
               (u >= 0xFE70 && u <= 0xFEFF);
    });
}

// Collects {0}, {1} and so on, repeats included, and sorts them so that two texts compare equal
// when a translation moves its placeholders. "{1} of {0}" and "{0} من {1}" both give {0}, {1}; "x
// {0} y {0}" gives {0} twice.
QStringList placeholdersOf(const QString& text) {
    static const QRegularExpression placeholder(QStringLiteral("\\{\\d+\\}"));
    QStringList found;
    for (const auto& match : placeholder.globalMatch(text)) {
        found << match.captured();
    }
    found.sort();
    return found;
}

// Switches the UI language for one test and back to Arabic afterwards.
class English : public ::testing::Test {
protected:
    void SetUp() override { uiLanguage().setValue(QStringLiteral("en")); }
    // TearDown also runs after a failed ASSERT. Without it the next test would start in English,
    // and ArabicReturnsTheTextUnchanged would stop at its first line.
    void TearDown() override { uiLanguage().setValue(QStringLiteral("ar")); }
};

TEST(EnglishTable, HoldsExactlyTheKeysOfTheList) {
    const QJsonArray keys = fixture("i18n_keys.json").array();
    ASSERT_EQ(keys.size(), 675);
    QSet<QString> expected;
    for (const QJsonValue& key : keys) {
        expected.insert(key.toString());
    }
    ASSERT_EQ(expected.size(), 675) << "the fixture repeats a key";
    // Texts of the app's own beyond the list (messages whose wording was ours to choose).
    for (const QJsonValue& key : fixture("i18n_own_keys.json").array()) {
        // The expected set grows inside the loop, so this catches a key already in the main list
        // as well as one written twice in the own-keys fixture.
        EXPECT_FALSE(expected.contains(key.toString())) << key.toString().toStdString();
        expected.insert(key.toString());
    }

    const auto& table = englishTable();
    // Compared as sets in both directions and reported key by key: a single equality check would
    // not say which text is missing or left over.
    QSet<QString> loaded(table.keyBegin(), table.keyEnd());
    for (const QString& key : expected - loaded) {
        ADD_FAILURE() << "missing key: " << key.toStdString();
    }
    for (const QString& key : loaded - expected) {
        ADD_FAILURE() << "unknown key: " << key.toStdString();
    }
    // The traps of the list: decoded line breaks, a literal backslash, restored spaces.
    EXPECT_TRUE(std::any_of(table.keyBegin(), table.keyEnd(),
                            [](const QString& k) { return k.contains(u"\n\n"); }));
    // The C++ literal \\sin is one backslash and sin, which is how the key must be stored after
    // decoding. The next two keys end in a space that belongs to them; a table that trimmed its
    // keys would not hold them.
    EXPECT_TRUE(table.contains(QStringLiteral("اكتب وسيط الدالة بين قوسين، مثل \\sin(x).")));
    EXPECT_TRUE(table.contains(QStringLiteral("رمز غير مدعوم في الحل: ")));
    EXPECT_TRUE(table.contains(QStringLiteral("عدد لا نهائي من الحلول؛ المتغيّرات الحرّة: ")));
}

TEST(EnglishTable, GivenRowsMatchByteForByte) {
    const QJsonObject rows = fixture("i18n_given_rows.json").object();
    ASSERT_EQ(rows.size(), 88);
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(englishTable().value(it.key()), it.value().toString());
    }
}

TEST(EnglishTable, EveryValueIsEnglishWithTheKeysPlaceholders) {
    const auto& table = englishTable();
    for (auto it = table.begin(); it != table.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_FALSE(it.value().trimmed().isEmpty());
        EXPECT_FALSE(hasArabicLetter(it.value())) << it.value().toStdString();
        if (it.key().contains(u"\\frac{1}{2}")) {
            continue;  // LaTeX braces, not placeholders
        }
        EXPECT_EQ(placeholdersOf(it.value()), placeholdersOf(it.key())) << it.value().toStdString();
    }
}

TEST_F(English, TranslateLooksUpExactKeysOnly) {
    EXPECT_EQ(translate(u"إلغاء"), QStringLiteral("Cancel"));
    EXPECT_EQ(translate(u"فيلنور"), QStringLiteral("Velnor"));
    EXPECT_EQ(translate(u"English"), QStringLiteral("English"));
    // A text without a row comes back as it is, neither empty nor an error.
    EXPECT_EQ(translate(u"نص ليس في الجدول"), QStringLiteral("نص ليس في الجدول"));
    EXPECT_EQ(translate(u"إلغاء "), QStringLiteral("إلغاء "));  // one space more is another key
    EXPECT_EQ(uiTextDirection(), Qt::LeftToRight);
    EXPECT_FALSE(isArabicUi());
}

// Where the written English of a text is given, the table holds exactly that: a control's
// own name wins over how a tour mentions it.
TEST_F(English, TextsWithAGivenEnglishReadExactlySo) {
    const struct {
        const char16_t* arabic;
        const char* english;
    } rows[] = {
        {u"مشاركة وتصدير", "Share & export"},
        {u"جولة تعريفية", "Introductory tour"},
        {u"إعادة الأزرار إلى أماكنها", "Reset buttons to default places"},
        {u"اسحب من عنصر إلى آخر لرسم موصّل", "Drag from one item to another to draw a connector"},
        {u"اضغط على أي مكان في السبورة لأخذ لونه", "Tap anywhere on the board to take its colour"},
        {u"بيضاوي", "Oval"},
        {u"تحديد حر", "Free lasso"},
        {u"القطّارة: خذ لوناً من السبورة", "Eyedropper: take a colour from the board"},
        {u"الطبقات مثل أوراق شفافة فوق بعضها. اختر الطبقة التي ترسم عليها، ويمكنك إخفاء طبقة أو "
         u"قفلها دون التأثير على غيرها. لا تحتاجها في الاستعمال العادي.",
         "Layers are like transparent sheets stacked on each other. Pick the layer you draw on, "
         "and hide or lock a layer without affecting the others. You do not need them for normal "
         "use."},
        {u"يعمل مع الأقلام ذات الزر مثل S Pen. تعود الأداة إلى القلم عند رفع الزر. وإن فتح الزر "
         u"تطبيق Samsung Notes فعطّل ذلك من إعدادات الهاتف: ميزات متقدمة ← S Pen ← الأوامر الجوية.",
         "Works with pens that have a button, such as the S Pen. The tool returns to the pen when "
         "you release the button. If the button opens Samsung Notes, turn that off in phone "
         "settings: Advanced features > S Pen > Air command."},
        {u"دفتر كورنيل", "Cornell notebook"},
        {u"قائمة مهام", "To-do list"},
        {u"الحروف العربية داخل المعادلة غير مدعومة. اكتبها بالإنجليزية.",
         "Arabic letters inside the equation are not supported. Write it in English."},
        {u"تعذّر فهم المعادلة. راجع الأقواس والرموز.",
         "Could not understand the equation. Check brackets and symbols."},
        {u"اكتب وسيط الدالة بين قوسين، مثل \\sin(x).",
         "Write the function argument in parentheses, e.g. \\sin(x)."},
        {u"اكتب معادلة تحتوي على علامة = لأحلّها.",
         "Write an equation containing = so I can solve it."},
        {u"لم يُعثر على حل ضمن المجال [-100, 100].", "No solution found within [-100, 100]."},
        {u"حل عددي تقريبي ضمن المجال [-100, 100].",
         "Approximate numeric solution within [-100, 100]."},
        {u"ننقل كل الحدود إلى طرف واحد ونرتّب:", "We move all terms to one side and arrange:"},
        {u"Δ = 0، فللمعادلة جذر حقيقي واحد (مكرّر):", "Δ = 0, so there is one repeated real root:"},
        {u"Δ < 0، فلا يوجد حل حقيقي، والجذران مركّبان:",
         "Δ < 0, so there is no real solution; the roots are complex:"},
        {u"Δ > 0، فللمعادلة جذران حقيقيان مختلفان:",
         "Δ > 0, so there are two distinct real roots:"},
        {u"نبحث عن الجذور النسبية (نظرية الجذر النسبي) ونقسم عليها:",
         "We look for rational roots (rational root theorem) and divide them out:"},
        {u"لا توجد جذور نسبية للباقي، فنحسب الجذور عددياً (تقريبية):",
         "The remainder has no rational roots, so the roots are computed numerically "
         "(approximate):"},
        {u"ستُستبدل النسخة الموجودة على الجهاز بنسخة السحابة. هل تريد المتابعة؟",
         "The copy on this device will be replaced by the cloud copy. Continue?"},
        {u"السبورة غير موجودة على الجهاز", "The board does not exist on this device"},
        {u"سجّل الدخول بحساب Google لاستيراد الملفات", "Sign in with Google to import files"},
        {u"اختر ملف PDF أو صورة أو ملف Office", "Choose a PDF, an image or an Office file"},
        {u"لم يصل شيء. ربما انتهت صلاحية الرمز أو أُغلق من الجهاز الآخر.",
         "Nothing arrived. The code may have expired or the other device closed it."},
        {u"يُطلب إذنك قبل إرسال أي تقرير عن مشكلة",
         "Your permission is requested before any problem report is sent"},
        {u"سياسة الخصوصية", "Privacy Policy"},
        {u"شروط الاستخدام", "Terms of Use"},
        {u"قرأت سياسة الخصوصية وشروط الاستخدام وأوافق عليهما",
         "I have read and agree to the Privacy Policy and Terms of Use"},
        {u"من ⋯ في الشريط السريع اختر النص واضغط على المكان الذي تريد الكتابة فيه، ثم اكتب نصاً "
         u"واحفظه.",
         "From ⋯ in the quick bar choose Text, tap where you want to type, then type some text and "
         "save it."},
        {u"من القائمة ⋯ اختر وضع العرض: تختفي كل الأزرار ويصير اللمس مؤشر ليزر. تنقّل بين الصفحات "
         u"بالأسهم، والمس الحافة العليا أو اضغط Esc لإظهار زر إنهاء العرض.",
         "From the ⋯ menu choose Presentation mode: all buttons disappear and touch becomes a "
         "laser pointer. Move between pages with the arrows, and touch the top edge or press Esc "
         "to show the Exit presentation button."},
        {u"أنت جاهز. يمكنك إعادة الجولة في أي وقت من القائمة ⋯ في الشريط العلوي ثم جولة تعريفية.",
         "You are ready. You can replay the tour any time from the ⋯ menu in the top bar, then "
         "Introductory tour."},
        {u"إن تعذّر ربط الحساب يمكنك المتابعة كزائر، وتبقى لوحاتك محفوظة على جهازك.",
         "If linking fails you can continue as a guest; your boards stay on this device."},
        {u"من ⋯ في الشريط السريع اختر تحديد حر وأحط بها جزءاً من رسمك. يظهر شريط صغير لنسخه أو قفله "
         u"أو حذفه، ويمكنك سحبه لنقله.",
         "From ⋯ in the quick bar choose Free lasso and draw around part of your drawing. A small "
         "bar appears to copy, lock or delete it, and you can drag it to move it."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.english);
        // The English side holds characters outside Latin-1, such as Δ and ⋯, so it is read as
        // UTF-8; fromLatin1 would turn their bytes into separate characters.
        EXPECT_EQ(translate(row.arabic), QString::fromUtf8(row.english));
    }
}

TEST(Translation, ArabicReturnsTheTextUnchanged) {
    // Stops the test when an earlier one left English on; the expectations below hold in Arabic
    // alone.
    ASSERT_TRUE(isArabicUi());
    EXPECT_EQ(translate(u"إلغاء"), QStringLiteral("إلغاء"));
    EXPECT_EQ(uiTextDirection(), Qt::RightToLeft);
    // Arabic still gets its placeholders filled, though the text around them is not replaced.
    EXPECT_EQ(trArgs(u"{0} من {1}", 3, 5), QStringLiteral("3 من 5"));
}

TEST_F(English, TrArgsFillsPlaceholdersInIndexOrder) {
    struct Case {
        const char* name;
        const char16_t* text;
        QStringList args;
        QString expected;
    };
    // The arguments go in one after another, {0} first, into the text already translated. In the
    // third case "{0} of {1}" becomes "{1} of {1}" after the first step and "5 of 5" after the
    // second, so an argument that contains a later placeholder is itself replaced. A placeholder
    // without an argument is left standing, and a repeated one is filled in both places.
    const Case cases[] = {
        {"two arguments",
         u"{0} من {1}",
         {QStringLiteral("3"), QStringLiteral("5")},
         QStringLiteral("3 of 5")},
        {"missing argument stays",
         u"{0} من {1}",
         {QStringLiteral("3")},
         QStringLiteral("3 of {1}")},
        {"argument holding a later placeholder is filled too",
         u"{0} من {1}",
         {QStringLiteral("{1}"), QStringLiteral("5")},
         QStringLiteral("5 of 5")},
        {"English moves the placeholder",
         u"تم تخطي {0} سبورة غير منزّلة على الجهاز",
         {QStringLiteral("2")},
         QStringLiteral("2 boards that are not on this device were skipped")},
        {"arguments are not translated",
         u"{0} محددة",
         {QStringLiteral("إلغاء")},
         QStringLiteral("إلغاء selected")},
        {"unknown text still gets its arguments",
         u"x {0} y {0}",
         {QStringLiteral("1")},
         QStringLiteral("x 1 y 1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trArgs(c.text, c.args), c.expected);
    }
    EXPECT_EQ(trArgs(u"{0} من {1}", 3, qint64(5)), QStringLiteral("3 of 5"));
    EXPECT_EQ(trArgs(u"{0} من {1}", 2.5, QStringLiteral("x")), QStringLiteral("2.5 of x"));
}

TEST(CountedText, ArabicTakesOneFormFor1And2ThePluralTo10AndTheSingularFrom11) {
    const CountedText forms{u"one", u"two", u"few", u"other"};
    // The forms for 1 and 2 go by the number itself, the few form by the last two digits from 3 to
    // 10. So 103 and 1005 (3 and 5) take few, while 102 and 111 (2 and 11) take other, as does 0.
    // The sign is ignored: -3 reads like 3.
    const struct {
        std::int64_t count;
        const char* form;
    } rows[] = {
        {0, "other"},    {1, "one"},     {2, "two"},    {3, "few"},    {4, "few"},
        {10, "few"},     {11, "other"},  {59, "other"}, {99, "other"}, {100, "other"},
        {101, "other"},  {102, "other"}, {103, "few"},  {110, "few"},  {111, "other"},
        {1002, "other"}, {1005, "few"},  {-3, "few"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.count);
        EXPECT_EQ(countedForm(forms, row.count).toString(), QString::fromLatin1(row.form));
    }
}

TEST_F(English, ACountedTextReadsInTheFormOfItsCountInBothLanguages) {
    // Real rows of the table: the minutes of the time bar.
    const CountedText minutes{u"قبل دقيقة", u"قبل دقيقتين", u"قبل {0} دقائق", u"قبل {0} دقيقة"};
    const struct {
        std::int64_t count;
        const char16_t* arabic;
        const char* english;
    } rows[] = {
        {1, u"قبل دقيقة", "1 min ago"},      {2, u"قبل دقيقتين", "2 min ago"},
        {3, u"قبل 3 دقائق", "3 min ago"},    {4, u"قبل 4 دقائق", "4 min ago"},
        {10, u"قبل 10 دقائق", "10 min ago"}, {11, u"قبل 11 دقيقة", "11 min ago"},
        {59, u"قبل 59 دقيقة", "59 min ago"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.count);
        // With no further arguments the count itself fills {0}: 3 picks the third form and gives
        // "قبل 3 دقائق". The forms for 1 and 2 have no placeholder to fill.
        EXPECT_EQ(trCount(minutes, row.count), QString::fromLatin1(row.english));
        // Both languages are checked for the same count, so the language changes in the middle of
        // the row and must be English again before the next row's first check.
        uiLanguage().setValue(QStringLiteral("ar"));
        EXPECT_EQ(trCount(minutes, row.count), QString::fromUtf16(row.arabic));
        uiLanguage().setValue(QStringLiteral("en"));
    }
    // Counted by another number than the first: "{0} of {1}" by its total.
    const CountedText ofBoards{u"تم تنزيل {0} من سبورة واحدة", u"تم تنزيل {0} من سبورتين",
                               u"تم تنزيل {0} من {1} سبورات", u"تم تنزيل {0} من {1} سبورة"};
    // The first number picks the form and is not inserted; the ones after it fill {0} and {1}. For
    // (4, 3, 4) the first 4 picks the few form, then 3 and 4 go in. The forms for 1 and 2 name the
    // total in words and leave the last argument unused.
    EXPECT_EQ(trCount(ofBoards, 1, 0, 1), QStringLiteral("Downloaded 0 of 1 board"));
    EXPECT_EQ(trCount(ofBoards, 4, 3, 4), QStringLiteral("Downloaded 3 of 4 boards"));
    uiLanguage().setValue(QStringLiteral("ar"));
    EXPECT_EQ(trCount(ofBoards, 2, 1, 2), QStringLiteral("تم تنزيل 1 من سبورتين"));
    EXPECT_EQ(trCount(ofBoards, 12, 12, 12), QStringLiteral("تم تنزيل 12 من 12 سبورة"));
}

// Arabic string literals passed straight to translate() or trArgs() in `source`, or written as
// the forms of a CountedText, that are not keys of the table: a one-letter slip would
// otherwise show Arabic in English mode.
QStringList literalsMissingFromTable(const QString& source) {
    // A long text may be split into adjacent literals, which the compiler joins.
    static const QRegularExpression call(QStringLiteral(
        R"re(\b(?:translate|trArgs|signInAsk\s*\([^,;]*,)\s*\(?\s*(?:QStringLiteral\s*\(\s*)?((?:u?"(?:[^"\\\n]|\\.)*"\s*)+))re"));
    // Takes the initialiser up to the closing brace that a semicolon follows, so the braces of {0}
    // inside a form do not end it early.
    static const QRegularExpression counted(
        QStringLiteral(R"re(\bCountedText\s+\w+\s*\{([^;]*)\};)re"));
    // One form is a run of adjacent literals up to a comma or the end of the initialiser; a comma
    // inside the quotes is part of the literal and does not split it.
    static const QRegularExpression form(
        QStringLiteral(R"re(((?:u?"(?:[^"\\\n]|\\.)*"\s*)+)(?:,|$))re"));
    static const QRegularExpression piece(QStringLiteral(R"re(u?"((?:[^"\\\n]|\\.)*)")re"));
    QStringList literals;
    // Glues the pieces of a split literal together as the compiler would and decodes \n, \" and
    // \\, because the table's keys hold the real characters. Other escapes stay as they are
    // written in the source.
    const auto join = [](const QString& pieces) {
        QString literal;
        for (const auto& part : piece.globalMatch(pieces)) {
            literal += part.captured(1);
        }
        return literal.replace(QStringLiteral("\\n"), QStringLiteral("\n"))
            .replace(QStringLiteral("\\\""), QStringLiteral("\""))
            .replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    };
    // The pattern needs a literal as the text argument, bare or in QStringLiteral, so a variable
    // in that place is passed over and not reported.
    for (const auto& match : call.globalMatch(source)) {
        literals << join(match.captured(1));
    }
    for (const auto& match : counted.globalMatch(source)) {
        for (const auto& each : form.globalMatch(match.captured(1).trimmed())) {
            literals << join(each.captured(1));
        }
    }
    QStringList missing;
    for (const QString& literal : literals) {
        // Texts without Arabic letters are let through, since without a row they do not put Arabic
        // on an English screen.
        if (hasArabicLetter(literal) && !englishTable().contains(literal)) {
            missing << literal;
        }
    }
    return missing;
}

TEST(SourceScan, FindsALiteralThatIsNotAKey) {
    // A small piece of source as text, with good and bad literals mixed. The \n escapes are real
    // line breaks here, so the split literals stand on two lines as they do in real code.
    const QString source = QStringLiteral(
        "x = translate(u\"إلغاء\");\n"
        "y = translate(u\"الغاء\");\n"  // hamza missing
        "z = trArgs(QStringLiteral(\"{0} من {1}\"), a, b);\n"
        "w = trArgs(u\"{0} محدده\", n);\n"                 // ة written as ه
        "v = translate(u\"تعذر حفظ \"\n  u\"اللوحة\");\n"  // split, and a key once joined
        "t = translate(u\"تعذر \"\n  u\"الحفظ\");\n"
        "s = signInAsk(cloud, u\"سجّل الدخول بحساب Google لاستيراد الملف\");\n"
        "constexpr CountedText kPages{u\"صفحة واحدة\", u\"صفحتان\",\n"
        "    u\"{0} صفحات\", u\"{0} \"\n   u\"صفحه\"};\n");
    // Results come in scan order: first the calls from top to bottom, then the CountedText forms.
    // The split "تعذر " and "الحفظ" is reported joined, as one text, and literals that are keys,
    // such as "تعذر حفظ اللوحة", are absent.
    EXPECT_EQ(
        literalsMissingFromTable(source),
        (QStringList{
            QStringLiteral("الغاء"), QStringLiteral("{0} محدده"), QStringLiteral("تعذر الحفظ"),
            QStringLiteral("سجّل الدخول بحساب Google لاستيراد الملف"), QStringLiteral("{0} صفحه")}));
}

TEST(SourceScan, EveryArabicLiteralTranslatedInTheSourcesIsAKey) {
    QDirIterator it(QStringLiteral(VELNOR_SOURCE_DIR),
                    {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        ++files;
        for (const QString& literal :
             literalsMissingFromTable(QString::fromUtf8(test::readFile(path)))) {
            ADD_FAILURE() << path.toStdString() << ": not a key: " << literal.toStdString();
        }
    }
    // A wrong source path would make the iterator find nothing and the loop pass without a check;
    // this floor makes that a failure.
    EXPECT_GT(files, 10);
}

}  // namespace
}  // namespace velnor
