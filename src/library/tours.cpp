/*
 * Builds the ordered step lists of the board tour and the home tour and stores which tours are
 * done. A step pairs translated text with an icon and, for board tasks, a measure: a function that
 * reads one count from the controller, which the board card compares with its value at the start
 * of the step. Once a list is complete, tables keyed by step id fill in the names of the widgets
 * to point at and, for the board, those to keep uncovered. The done marks are boolean values in a
 * JSON settings file.
 */
#include "library/tours.h"

#include "base/translation.h"
#include "cloud/cloud_service.h"
#include "editor/board_controller.h"
#include "editor/board_ink_settings.h"
#include "editor/eraser_tool.h"
#include "library/tour_glyphs.h"
#include "model/elements.h"
#include "render/painted_icons.h"
#include "store/app_data_dir.h"
#include "ui/chrome.h"

#include <QHash>
#include <QJsonValue>

namespace velnor {

namespace g = tour_glyph;

namespace {

// The measures only read the controller.
int strokesOnPage(const BoardController& c) {
    // The count belongs to the current page, so it changes with a page turn as well as with a new
    // stroke.
    return int(c.currentPageStrokes().size());
}
int undos(const BoardController& c) {
    return c.undoCount();
}
int erasePasses(const BoardController& c) {
    // Erasing is read from a counter of passes and not from the strokes: the tour waits for a
    // number to rise, and erasing whole strokes would make theirs fall.
    return c.inkSettings().eraserSettings().erasePassCount;
}
int shapes(const BoardController& c) {
    return c.shapeCount();
}
int rulerStrokes(const BoardController& c) {
    return c.ruler().strokeCount;
}
int pages(const BoardController& c) {
    return c.pageCount();
}
int selected(const BoardController& c) {
    // Strokes and elements are added together, so two strokes and one image give 3. When something
    // is already selected as the step begins, the selection has to grow beyond that number to
    // count.
    return int(c.paint().selectedStrokeIds.size() + c.paint().selectedElementIds.size());
}
int elementsOnPage(const BoardController& c) {
    // Elements of any kind count, not just text, although it is the text step that uses this
    // measure.
    return int(c.currentPageElements().size());
}
int equationsOnPage(const BoardController& c) {
    int count = 0;
    for (const ElementPtr& element : c.currentPageElements()) {
        // An equation is an ImageElement whose latex is set. The cast gives null for other kinds
        // of element, and a plain picture fails the second test, so a page with two pictures and
        // one equation counts 1.
        if (const auto* image = dynamic_cast<const ImageElement*>(element.get());
            image && image->latex) {
            ++count;
        }
    }
    return count;
}

// Fills in the fields the steps have in common. Leaving out the measure makes a step one to read
// and not to do: the board card then offers a button to go on instead of waiting for a task. The
// targets, the widgets to keep clear and a drawn icon are set afterwards by the code that builds
// the list.
TourStep step(const char* id, char16_t icon, QString title, QString text,
              std::function<int(const BoardController&)> measure = {}) {
    TourStep result;
    result.id = QString::fromLatin1(id);
    result.icon = icon;
    result.title = std::move(title);
    result.text = std::move(text);
    result.measure = std::move(measure);
    return result;
}

void lassoIcon(QPainter& painter, QSizeF size) {
    // The badge has already moved the painter's origin to the icon's corner, so the drawing starts
    // at (0, 0) and fills `size`.
    LassoIconPainter{QColor::fromRgba(chrome::navy)}.paint(painter, size);
}

// What each step points at, by step id: the widget its text names, or where its action
// is. Steps left out speak of the screen as a whole.
void pointAt(QList<TourStep>& steps, const QHash<QString, QStringList>& targets) {
    // QHash::value returns an empty list for an id that is not in the table. The card then finds
    // no target and goes to its usual place.
    for (TourStep& s : steps) {
        s.targets = targets.value(s.id);
    }
}

// The keys have to equal the ids passed to step(), and the names the object names of widgets under
// the card's parent. A mismatch raises no error: the step merely loses its target. In a list of
// two names the first one with a visible widget wins, looked up afresh whenever the card is
// placed. The table is built once, on the first call.
const QHash<QString, QStringList>& boardTargets() {
    static const QHash<QString, QStringList> targets{
        {QStringLiteral("pen"), {QStringLiteral("quickTool-pen")}},
        {QStringLiteral("inkwell"), {QStringLiteral("inkwell")}},
        {QStringLiteral("eyedropper"), {QStringLiteral("inkwell")}},
        {QStringLiteral("undo"), {QStringLiteral("undoButton")}},
        {QStringLiteral("zoom"), {QStringLiteral("zoomBar")}},
        {QStringLiteral("eraser"), {QStringLiteral("moreTools")}},
        {QStringLiteral("quickBar"), {QStringLiteral("moreTools")}},
        {QStringLiteral("shapes"), {QStringLiteral("quickTool-pen")}},
        // The ruler once it shows, else the inkwell that shows it.
        {QStringLiteral("ruler"), {QStringLiteral("rulerMoveHandle"), QStringLiteral("inkwell")}},
        {QStringLiteral("highlighter"), {QStringLiteral("moreTools")}},
        {QStringLiteral("pages"), {QStringLiteral("boardMenuButton")}},
        // The bar when it shows, else the menu that shows it.
        {QStringLiteral("timeline"),
         {QStringLiteral("historyTimelineBar"), QStringLiteral("boardMenuButton")}},
        {QStringLiteral("select"),
         {QStringLiteral("lassoOptionsCard"), QStringLiteral("moreTools")}},
        {QStringLiteral("text"), {QStringLiteral("moreTools")}},
        {QStringLiteral("equations"), {QStringLiteral("addButton")}},
        {QStringLiteral("files"), {QStringLiteral("addButton")}},
        {QStringLiteral("audio"), {QStringLiteral("addButton")}},
        {QStringLiteral("qr"), {QStringLiteral("boardMenuButton")}},
        {QStringLiteral("present"), {QStringLiteral("boardMenuButton")}},
        {QStringLiteral("settings"), {QStringLiteral("boardMenuButton")}},
        {QStringLiteral("export"), {QStringLiteral("boardMenuButton")}},
        {QStringLiteral("saving"), {QStringLiteral("savedLabel")}},
        {QStringLiteral("done"), {QStringLiteral("boardMenuButton")}},
    };
    return targets;
}

// What else a step's text names on the board screen, kept in sight beside its target.
const QHash<QString, QStringList>& boardNamedChrome() {
    // These names do not draw the card towards them; they are areas it tries not to cover. The
    // welcome step has an entry here and none in boardTargets, so its card takes the usual place
    // unless that would cover one of these widgets.
    static const QHash<QString, QStringList> named{
        {QStringLiteral("welcome"),
         {QStringLiteral("inkwell"), QStringLiteral("moreTools"), QStringLiteral("addButton"),
          QStringLiteral("boardTopBar")}},
        {QStringLiteral("ruler"), {QStringLiteral("rulerRotateHandle"), QStringLiteral("inkwell")}},
        {QStringLiteral("select"),
         {QStringLiteral("lassoOptionsCard"), QStringLiteral("selectionToolbarCard")}},
    };
    return named;
}

void keepInSight(QList<TourStep>& steps, const QHash<QString, QStringList>& named) {
    // The same lookup by id as in pointAt, but into keepClear. A widget may be in both tables: the
    // inkwell is the second choice of target for the ruler step and is also kept clear while the
    // ruler's handle is the target.
    for (TourStep& s : steps) {
        s.keepClear = named.value(s.id);
    }
}

// The home screen's import, language, policy and tour are entries of its more menu.
const QHash<QString, QStringList>& homeTargets() {
    // Ids such as "welcome" and "notebooks" occur in both tours. On the board neither has a
    // target, while here both do, so the two tables cannot be merged.
    static const QHash<QString, QStringList> targets{
        {QStringLiteral("welcome"), {QStringLiteral("boardGrid")}},
        {QStringLiteral("newBoard"), {QStringLiteral("boardGrid")}},
        {QStringLiteral("notebooks"), {QStringLiteral("newNotebookChip")}},
        {QStringLiteral("search"), {QStringLiteral("homeSearch")}},
        {QStringLiteral("import"), {QStringLiteral("homeMore")}},
        {QStringLiteral("cloud"), {QStringLiteral("cloudChip")}},
        {QStringLiteral("language"), {QStringLiteral("homeMore")}},
        {QStringLiteral("start"), {QStringLiteral("homeMore")}},
    };
    return targets;
}

}  // namespace

// The order of the appends is the order of the tour, and the place in the list gives the number
// shown to the user. The tables refer to steps by id, so a step can be moved without changing
// them.
QList<TourStep> buildTourSteps(bool audioEnabled, const QStringList& offeredProviders) {
    // Used by the files and saving steps below. An empty text stands for no sign-in on offer and
    // selects the other wording in both.
    const QString providers = offeredProvidersText(offeredProviders);
    QList<TourStep> steps;
    steps.append(step(
        "welcome", g::wavingHand, translate(u"مرحباً بك في فيلنور"),
        translate(u"هذه سبورتك. المحبرة الكحلية في الزاوية للنمط واللون، والشريط السريع للأدوات، "
                  u"وزر + العائم للإضافة، والشريط العلوي للتراجع واسم اللوحة والقائمة ⋯. كل زر "
                  u"عائم: اضغط عليه مطوّلاً ثم اسحبه، أو اسحبه بالفأرة من النقاط ⠿.")));
    // The first of the steps with a measure. With 4 strokes on the page when it starts, the fifth
    // completes it.
    steps.append(
        step("pen", g::edit, translate(u"الكتابة بالقلم"),
             translate(u"اختر القلم من الشريط السريع ثم اكتب أي كلمة على السبورة. اضغط على "
                       u"القلم مرة ثانية لتظهر بطاقة السماكة."),
             strokesOnPage));
    steps.append(
        step("inkwell", g::palette, translate(u"المحبرة"),
             translate(u"اضغط المحبرة فيظهر قوسان: أنماط القلم، والألوان ومعها القطّارة ومكتبة "
                       u"الألوان. الحلقة الذهبية حولها تنقص خلال 30 ثانية ثم يُغلق القوسان "
                       u"وحدهما، وكل لمسة تعيدها من البداية. تقدر تكتب وهما مفتوحان.")));
    steps.append(step("eyedropper", g::colorize, translate(u"القطّارة"),
                      translate(u"في قوس الألوان اضغط القطّارة ثم اضغط على أي مكان في السبورة أو في "
                                u"صورة مدرجة، فيصير لونه لون قلمك ويُضاف إلى ألوانك الأخيرة.")));
    // The text speaks of undo and redo, but the task is measured by undoCount alone and the card
    // points at the undo button.
    steps.append(
        step("undo", g::undo, translate(u"التراجع والإعادة"),
             translate(u"زرا التراجع والإعادة في أول الشريط العلوي، وبجانب اسم اللوحة كلمة "
                       u"«محفوظ» حين يُحفظ عملك. جرّب التراجع الآن."),
             undos));
    // No measure is passed, so zooming is not followed and the user goes on with the button.
    steps.append(
        step("zoom", g::zoomIn, translate(u"التكبير والتحريك"),
             translate(u"بإصبعين كبّر وصغّر وحرّك السبورة، وبعجلة الفأرة على الكمبيوتر. وأزرار "
                       u"التكبير في الزاوية تضبط العرض وتناسب الشاشة. وعند استعمال القلم تبقى "
                       u"اللمسات للتحريك فقط، فلا ترسم راحة يدك.")));
    steps.append(
        step("eraser", g::autoFixHigh, translate(u"الممحاة"),
             translate(u"اضغط ⋯ في الشريط السريع واختر الممحاة، فتظهر بطاقتها لتغيير حجمها أو "
                       u"مسح الخط كاملاً. امسح جزءاً من كتابتك."),
             erasePasses));
    steps.append(step(
        "quickBar", g::pushPin, translate(u"الشريط السريع"),
        translate(u"قائمة ⋯ في الشريط السريع فيها بقية الأدوات. اختيار أداة منها يفعّلها ويظهرها "
                  u"مكان ⋯ دون أن يغيّر الشريط، والدبوس بجانبها يضعها في الشريط بدل أداة أخرى.")));
    steps.append(step(
        "penButtons", g::touchApp, translate(u"أزرار القلم"),
        translate(
            u"إن كان قلمك فيه أزرار: الزر الجانبي الثاني يحوّله إلى ممحاة ما دمت ضاغطاً عليه، "
            u"والأول إلى أداة تحديد، وطرف القلم الآخر يمحو. وتتوقف هذه الأزرار على جهازك وقلمك.")));
    // Drawing the rough circle does not complete the step by itself; it waits for shapeCount to
    // rise, which the text ties to holding the pen still at the end.
    steps.append(
        step("shapes", g::changeHistory, translate(u"الأشكال الذكية"),
             translate(
                 u"اختر القلم وارسم دائرة تقريبية، ثم أبقِ القلم ثابتاً على الشاشة نحو ثانية بعد آخر "
                 u"نقطة. ستتحول إلى دائرة منتظمة. وتنجح كذلك مع المستطيل والمثلث والخط المستقيم."),
             shapes));
    // Measured by the ruler's own stroke count and not by the strokes on the page, so showing or
    // turning the ruler is not enough.
    steps.append(
        step("ruler", g::straighten, translate(u"المسطرة"),
             translate(u"افتح المحبرة: المسطرة هي الدائرة المتقطعة في طرف قوس الأنماط، ضغطة "
                       u"تظهرها وضغطة تخفيها. حرّكها بالدائرة الوسطى وأدرها من طرفها، ثم ارسم "
                       u"خطاً بمحاذاتها فيلتصق بها ويصير مستقيماً."),
             rulerStrokes));
    steps.append(
        step("highlighter", g::highlight, translate(u"قلم التمييز"),
             translate(u"اختر قلم التمييز من ⋯ في الشريط السريع، واضغطه مرة ثانية لبطاقة الشفافية. "
                       u"الخطوط المتقاطعة لا يغمق لونها، ولونه الأصفر لا يتأثر بلون القلم.")));
    // Adding a page completes this step. The text also describes opening and reordering pages,
    // which leave pageCount as it is.
    steps.append(
        step("pages", g::menuBook, translate(u"الصفحات"),
             translate(u"من القائمة ⋯ في الشريط العلوي اختر الصفحات. زر + يضيف صفحة، وضغطة "
                       u"على صفحة تنقلك إليها، وضغطة مطوّلة ثم سحب تغيّر ترتيبها. وفي الأسفل "
                       u"قسم «متقدم: الطبقات» للاستعمال المتقدم فقط. أضف صفحة الآن."),
             pages));
    steps.append(
        step("timeline", g::history, translate(u"شريط الزمن"),
             translate(u"اسحب مؤشر شريط الزمن للخلف لترى الصفحة كما كانت قبل دقائق، ثم استعد تلك "
                       u"النسخة أو ارجع إلى الآن. يظهر ويختفي من القائمة ⋯ في الشريط العلوي.")));
    steps.append(
        step("select", g::gesture, translate(u"التحديد والنقل"),
             translate(u"من ⋯ في الشريط السريع اختر تحديد حر وأحط بها جزءاً من رسمك. يظهر شريط "
                       u"صغير لنسخه أو قفله أو حذفه، ويمكنك سحبه لنقله."),
             selected));
    // Has to follow the append of the select step directly, because last() is whatever was added
    // last. With a drawn icon set, the badge paints that and does not use the glyph passed above.
    steps.last().customIcon = lassoIcon;
    steps.append(
        step("text", g::textFields, translate(u"النص المطبوع"),
             translate(u"من ⋯ في الشريط السريع اختر النص واضغط على المكان الذي تريد الكتابة "
                       u"فيه، ثم اكتب نصاً واحفظه."),
             elementsOnPage));
    // A narrower count than in the text step: inserting a picture without latex leaves this step
    // waiting.
    steps.append(step(
        "equations", g::functions, translate(u"المعادلات الرياضية"),
        translate(u"من زر + العائم اختر معادلة، واكتب نصها بصيغة LaTeX أو استعن بأزرار الكسر "
                  u"والجذر والتكامل وغيرها. تظهر معاينة حيّة قبل الإدراج. لا يصحّح التطبيق المعادلة "
                  u"تلقائياً، فراجعها. وللتعديل حدّدها بالحلقة ثم اضغط زر تعديل المعادلة."),
        equationsOnPage));
    // With providers, their names replace {0} in the sentence about signing in. Without them the
    // text says that importing is not available. The step is there in both cases, so the numbering
    // does not depend on sign-in.
    steps.append(
        step("files", g::addPhotoAlternate, translate(u"الملفات والصور"),
             !providers.isEmpty()
                 ? trArgs(u"من زر + العائم اختر صورة أو ملف PDF لتكتب فوقه. الاستيراد متاح بعد "
                          u"تسجيل الدخول بحساب {0}.",
                          providers)
                 : translate(u"استيراد صورة أو ملف PDF لتكتب فوقه يحتاج إلى تسجيل الدخول، وهو غير "
                             u"متاح في هذه النسخة.")));
    // The one step that may be missing. It makes the list 27 steps long instead of 26, so the QR
    // step after it shows as "20 / 27" with audio and "19 / 26" without. The flag must therefore
    // stay the same when the list is built again during a tour, or the card's index would come to
    // mean another step.
    if (audioEnabled) {
        steps.append(step(
            "audio", g::mic, translate(u"التسجيل الصوتي"),
            translate(
                u"من زر + العائم اختر ملاحظة صوتية لتبدأ تسجيلاً اختيارياً مرتبطاً بكتابتك. اضغط على "
                u"أي كتابة لتقفز بالصوت إلى لحظتها. لا تسجّل صوت المحاضر أو غيره دون إذنه.")));
    }
    steps.append(step(
        "qr", g::qrCode, translate(u"المشاركة برمز QR"),
        translate(u"من القائمة ⋯ في الشريط العلوي اختر مشاركة برمز QR، فيظهر رمز يمسحه الجهاز "
                  u"الآخر من داخل فيلنور لاستلام السبورة دون أي خادم. اعرض الرمز لمن تريد فقط.")));
    steps.append(step(
        "present", g::slideshow, translate(u"وضع العرض"),
        translate(u"من القائمة ⋯ اختر وضع العرض: تختفي كل الأزرار ويصير اللمس مؤشر ليزر. تنقّل بين "
                  u"الصفحات بالأسهم، والمس الحافة العليا أو اضغط Esc لإظهار زر إنهاء العرض.")));
    steps.append(
        step("settings", g::settings, translate(u"إعدادات السبورة"),
             translate(u"من القائمة ⋯ اختر الإعدادات: خلفية السبورة (أبيض ومسطّر ومنقّط ومربعات "
                       u"ومتساوي القياس)، واللغة، وحساب السحابة، وتقارير الأخطاء، وسياسة "
                       u"الخصوصية والشروط. وفي القائمة ⋯ نفسها أماكن الأزرار ويد الكتابة.")));
    steps.append(step(
        "export", g::share, translate(u"التصدير والبحث"),
        translate(u"من القائمة ⋯ اختر تصدير الصفحة كصورة، أو تصدير كملف PDF فيه كل الصفحات. وفي "
                  u"قائمة اللوحات يبحث الحقل العلوي في عناوين اللوحات وأسماء الدفاتر والأقسام.")));
    // Both wordings state that work is saved on the device and give the guest limit; linking an
    // account is mentioned when a provider is offered.
    steps.append(
        step("saving", g::cloud, translate(u"الحفظ والحساب"),
             !providers.isEmpty()
                 ? trArgs(u"يُحفظ عملك تلقائياً على جهازك. من الإعدادات تربط حسابك لحفظ نسخة في "
                          u"{0}. وللزائر خمس لوحات، ثم تبقى له الكتابة بالقلم والمحو على لوحاته "
                          u"وحذفها.",
                          providers)
                 : translate(u"يُحفظ عملك تلقائياً على جهازك. وللزائر خمس لوحات، ثم تبقى له الكتابة "
                             u"بالقلم والمحو على لوحاته وحذفها.")));
    steps.append(
        step("notebooks", g::folderCopy, translate(u"الدفاتر والأقسام"),
             translate(
                 u"في قائمة اللوحات اضغط دفتر جديد لإنشاء دفتر، وقسم جديد داخله، ثم انقل أي لوحة "
                 u"من قائمتها (نقل إلى دفتر). تُنشأ اللوحات الجديدة داخل الدفتر والقسم المحددين.")));
    steps.append(
        step("web", g::language, translate(u"قادم: نسخة الويب"),
             translate(u"نسخة ويب من فيلنور خطة مؤجلة حالياً، ولا موعد لها بعد. عند إطلاقها "
                       u"ستُحدَّث الجولة والسياسة والشروط.")));
    // Has to remain the last append: the card labels its button as the finishing one by position
    // in the list, not by id. That button also depends on this step having no measure.
    steps.append(
        step("done", g::checkCircleOutline, translate(u"انتهت الجولة"),
             translate(u"أنت جاهز. يمكنك إعادة الجولة في أي وقت من القائمة ⋯ في الشريط العلوي "
                       u"ثم جولة تعريفية.")));
    // Both passes go over the steps present at that moment, so they come after the last append. A
    // step added below them would have no target and nothing to keep clear.
    pointAt(steps, boardTargets());
    keepInSight(steps, boardNamedChrome());
    return steps;
}

// None of these steps has a measure, and HomeTour does not look for one. The list is made anew on
// each call, which is how a rebuild after a language change gets its new texts.
QList<TourStep> homeTourSteps(const QStringList& offeredProviders) {
    QList<TourStep> steps;
    steps.append(
        step("welcome", g::wavingHand, translate(u"الصفحة الرئيسية"),
             translate(u"هنا كل لوحاتك. اضغط أي لوحة لفتحها، واضغط ⋮ في بطاقتها لخياراتها.")));
    steps.append(step("newBoard", g::add, translate(u"لوحة جديدة"),
                      translate(u"البطاقة الأولى سبورة جديدة. وللزائر خمس لوحات، ثم تبقى له "
                                u"الكتابة بالقلم والمحو على لوحاته وحذفها.")));
    steps.append(step(
        "notebooks", g::folderCopy, translate(u"الدفاتر والأقسام"),
        translate(u"في الشريط تحت العنوان اضغط دفتر جديد، وداخل الدفتر قسم جديد. ثم من ⋮ في أي "
                  u"لوحة اختر نقل إلى دفتر. وتُنشأ اللوحات الجديدة داخل الدفتر والقسم المحددين.")));
    steps.append(
        step("search", g::search, translate(u"البحث"),
             translate(u"حقل البحث في الأعلى يبحث في عناوين اللوحات وأسماء الدفاتر والأقسام. "
                       u"ولإعادة تسمية لوحة اختر ⋮ ثم إعادة تسمية.")));
    // Neither wording names a provider, so it is enough to test the list itself without joining
    // the names as the board tour does.
    steps.append(step(
        "import", g::fileOpen, translate(u"الاستيراد والتصدير"),
        !offeredProviders.isEmpty()
            ? translate(u"من ⋮ في الأعلى اختر «استعادة سبورة من ملف / نسخة احتياطية» لاستيراد "
                        u"سبورة بصيغة velnor بعد تسجيل الدخول. ومن ⋮ في أي لوحة: تصدير كملف أو "
                        u"كصورة أو PDF.")
            : translate(u"من ⋮ في أي لوحة: تصدير كملف أو كصورة أو PDF. أما استيراد سبورة "
                        u"فيحتاج إلى تسجيل الدخول، وهو غير متاح في هذه النسخة.")));
    // The pattern is handed over with the provider list and is not passed through translate here,
    // unlike the texts around it.
    steps.append(
        step("cloud", g::cloud, translate(u"الحساب والسحابة"),
             signInAsk(offeredProviders,
                       u"زر السحابة في الأعلى يربط حسابك على {0} لحفظ نسخة اختيارية، وتظهر "
                       u"اللوحات من أجهزتك الأخرى هنا.")));
    steps.append(
        step("language", g::language, translate(u"اللغة والسياسة"),
             translate(u"من ⋮ في الأعلى اختر اللغة للتبديل بين العربية والإنجليزية، واختر الخصوصية "
                       u"والشروط لعرض سياسة الخصوصية وشروط الاستخدام.")));
    steps.append(
        step("start", g::checkCircleOutline, translate(u"ابدأ بلوحة"),
             translate(u"افتح لوحة جديدة لتبدأ جولة السبورة وتجرّب الأدوات بنفسك. ويمكنك إعادة "
                       u"هذه الجولة من ⋮ في الأعلى ثم جولة تعريفية.")));
    // There is no pass for widgets to keep clear on the home screen, so keepClear stays empty and
    // the card minds its target alone.
    pointAt(steps, homeTargets());
    return steps;
}
JsonSettingsFile tourFile(std::function<QString()> dataDir) {
    // The folder is passed on as a function and not as a path. The marks are told apart by key, so
    // one such file can hold those of both tours.
    return JsonSettingsFile(QString::fromUtf16(productFolderName), QStringLiteral("tour.json"),
                            std::move(dataDir));
}

bool isTourDone(const JsonSettingsFile& file, const QString& key) {
    // Only a JSON true counts as done. A missing key, the number 1 or the string "true" reads as
    // not done, and the tour can be offered again.
    const QJsonValue value = file.read().value(key);
    return value.isBool() && value.toBool();
}

void setTourDone(const JsonSettingsFile& file, const QString& key) {
    // The whole object is read first and written back with one key set, so marks stored under
    // other keys are kept. Marking a tour that is already done leaves the values as they were.
    QJsonObject values = file.read();
    values.insert(key, true);
    file.write(values);
}

}  // namespace velnor
