/*
 * Holds the Arabic wordings whose noun changes with a number. Each CountedText lists four forms in
 * a fixed order: one, two, the plural Arabic uses after 3 to 10, and the singular it uses after a
 * number such as 11. For pages, 5 reads with the plural and 11 with the singular. The forms for
 * one and two spell the counted number in the noun itself and so have no placeholder for it.
 */
#pragma once

#include "base/translation.h"

namespace velnor {

// The library's texts about a number of boards or pages, for trCount.

inline constexpr CountedText kPageCount{u"صفحة واحدة", u"صفحتان", u"{0} صفحات", u"{0} صفحة"};

inline constexpr CountedText kDeleteBoards{u"حذف سبورة واحدة", u"حذف سبورتين", u"حذف {0} سبورات",
                                           u"حذف {0} سبورة"};
// The question that goes with the shorter kDeleteBoards; it adds that the boards are deleted from
// this device.
inline constexpr CountedText kDeleteBoardsHere{
    u"حذف سبورة واحدة من هذا الجهاز؟", u"حذف سبورتين من هذا الجهاز؟",
    u"حذف {0} سبورات من هذا الجهاز؟", u"حذف {0} سبورة من هذا الجهاز؟"};
inline constexpr CountedText kBoardsSkipped{
    u"تم تخطي سبورة واحدة غير منزّلة على الجهاز", u"تم تخطي سبورتين غير منزّلتين على الجهاز",
    u"تم تخطي {0} سبورات غير منزّلة على الجهاز", u"تم تخطي {0} سبورة غير منزّلة على الجهاز"};

inline constexpr CountedText kBoardsRestored{u"تمت استعادة سبورة واحدة", u"تمت استعادة سبورتين",
                                             u"تمت استعادة {0} سبورات", u"تمت استعادة {0} سبورة"};
// {0} the count, {1} the boards that were refused.
inline constexpr CountedText kBoardsRestoredSomeNot{
    u"تمت استعادة سبورة واحدة. تعذرت استعادة: {1}", u"تمت استعادة سبورتين. تعذرت استعادة: {1}",
    u"تمت استعادة {0} سبورات. تعذرت استعادة: {1}", u"تمت استعادة {0} سبورة. تعذرت استعادة: {1}"};

// Whole sentences rather than a noun to insert, because verbs and pronouns change along with the
// noun: the form for two is dual right to its end.
inline constexpr CountedText kBoardsOnlyInCloud{
    u"توجد سبورة واحدة في السحابة وليست على هذا الجهاز بعد. بعد تنزيلها تُفتح أسرع وتعمل دون "
    u"إنترنت.",
    u"توجد سبورتان في السحابة وليستا على هذا الجهاز بعد. بعد تنزيلهما تُفتحان أسرع وتعملان دون "
    u"إنترنت.",
    u"توجد {0} سبورات في السحابة وليست على هذا الجهاز بعد. بعد تنزيلها تُفتح أسرع وتعمل دون "
    u"إنترنت.",
    u"يوجد {0} سبورة في السحابة وليست على هذا الجهاز بعد. بعد تنزيلها تُفتح أسرع وتعمل دون "
    u"إنترنت."};
// Counted by the total {1}; {0} the boards that arrived.
inline constexpr CountedText kBoardsDownloaded{
    u"تم تنزيل {0} من سبورة واحدة", u"تم تنزيل {0} من سبورتين", u"تم تنزيل {0} من {1} سبورات",
    u"تم تنزيل {0} من {1} سبورة"};
// Counted by the total {1}; {0} the boards exported, {2} the titles left out.
inline constexpr CountedText kBoardsExportedSomeLeftOut{
    u"تم تصدير {0} من سبورة واحدة. لم تُضمَّن لأنها أكبر من أن تُجهَّز في ملف واحد: {2}",
    u"تم تصدير {0} من سبورتين. لم تُضمَّن لأنها أكبر من أن تُجهَّز في ملف واحد: {2}",
    u"تم تصدير {0} من {1} سبورات. لم تُضمَّن لأنها أكبر من أن تُجهَّز في ملف واحد: {2}",
    u"تم تصدير {0} من {1} سبورة. لم تُضمَّن لأنها أكبر من أن تُجهَّز في ملف واحد: {2}"};

}  // namespace velnor
