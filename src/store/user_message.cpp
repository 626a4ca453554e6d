/*
 * Turns an exception into a sentence for the user by testing its type, and sends the technical
 * text to the log. A FileError is sorted further by comparing the end of its text with the
 * system's messages for a few error codes. The exception_ptr overload unwraps the failure and
 * hands it to the reference overload. namesItsCause() goes through the same types without logging,
 * so a type added to one has to be added to the other.
 */
#include "store/user_message.h"

#include "base/error_sink.h"
#include "base/file_io.h"
#include "base/translation.h"
#include "platform/secure_storage.h"
#include "store/app_data_dir.h"
#include "store/board_cipher.h"
#include "store/store_errors.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace velnor {

namespace {

// `other` stands for any reason that matches none of the listed codes; the user then gets a
// sentence that names only the failed operation.
enum class FileCause { diskFull, readOnly, denied, other };

// The system's text for `code` as the file functions put it into a FileError.
QString systemText(int code) {
#ifdef _WIN32
    return QString::fromStdString(std::system_category().message(code));
#else
    return QString::fromLocal8Bit(std::strerror(code));
#endif
}

// A FileError keeps the system's reason only as the end of its text.
FileCause causeOf(const FileError& error) {
    const QString what = QString::fromUtf8(error.what());
    // Both sides hold the system's own wording, so the match does not depend on one language, only
    // on the text being the same now as when the error was made. With ENOSPC on Linux, for
    // example, the text has to end with ": No space left on device". The leading colon makes the
    // whole reason match and not just its last words.
    const auto endsWithReason = [&what](int code) {
        return what.endsWith(QStringLiteral(": ") + systemText(code));
    };
#ifdef _WIN32
    const std::pair<int, FileCause> causes[] = {{ERROR_DISK_FULL, FileCause::diskFull},
                                                {ERROR_HANDLE_DISK_FULL, FileCause::diskFull},
                                                {ERROR_WRITE_PROTECT, FileCause::readOnly},
                                                {ERROR_ACCESS_DENIED, FileCause::denied}};
#else
    const std::pair<int, FileCause> causes[] = {{ENOSPC, FileCause::diskFull},
                                                {EDQUOT, FileCause::diskFull},
                                                {EROFS, FileCause::readOnly},
                                                {EACCES, FileCause::denied},
                                                {EPERM, FileCause::denied}};
#endif
    for (const auto& [code, cause] : causes) {
        if (endsWithReason(code)) {
            return cause;
        }
    }
    return FileCause::other;
}

// Tries the cause first and falls back to the operation. A full disk gets one sentence whatever
// the operation was.
QString fileMessage(const FileError& error) {
    const bool reading = error.operation() == FileError::Operation::read;
    switch (causeOf(error)) {
        case FileCause::diskFull:
            return translate(u"تعذر حفظ الملف لأن القرص ممتلئ. أفرغ بعض المساحة ثم حاول مجدداً.");
        case FileCause::denied:
            // Only a refused read has words of its own; any other refused operation shares the
            // sentence for a folder that takes no writing.
            if (reading) {
                return translate(u"تعذرت قراءة الملف لأن النظام لا يسمح بالوصول إليه.");
            }
            [[fallthrough]];
        case FileCause::readOnly:
            return translate(u"تعذر حفظ الملف لأن المجلد لا يقبل الكتابة فيه.");
        case FileCause::other:
            break;
    }
    // Reached only when the cause is unknown, so the operation alone picks the sentence.
    switch (error.operation()) {
        case FileError::Operation::write:
            return translate(u"تعذر حفظ الملف");
        case FileError::Operation::read:
            return translate(u"تعذر قراءة الملف");
        case FileError::Operation::access:
            break;
    }
    return translate(u"تعذر الوصول إلى الملف");
}

QString unexpectedMessage() {
    return translate(u"حدث خطأ غير متوقع في التطبيق.");
}

}  // namespace

QString userMessageOf(const std::exception& failure) {
    if (const auto* own = dynamic_cast<const UserFacingError*>(&failure)) {
        return own->message();
    }
    const QString details = QString::fromUtf8(failure.what());
    if (const auto* file = dynamic_cast<const FileError*>(&failure)) {
        logError(QStringLiteral("file"), details);
        return fileMessage(*file);
    }
    // Logged under the same label as the next case; only the sentence differs, as this one
    // mentions the boards' key.
    if (dynamic_cast<const BoardKeyError*>(&failure)) {
        logError(QStringLiteral("secure storage"), details);
        return translate(u"لم يستجب التخزين الآمن للنظام، فتعذر الوصول إلى مفتاح اللوحات.");
    }
    if (dynamic_cast<const SecureStorageError*>(&failure)) {
        logError(QStringLiteral("secure storage"), details);
        return translate(u"لم يستجب التخزين الآمن للنظام.");
    }
    if (dynamic_cast<const DataFolderError*>(&failure)) {
        logError(QStringLiteral("data folder"), details);
        return translate(u"تعذر الوصول إلى مجلد بيانات البرنامج.");
    }
    // Any other std::exception ends here, for example std::bad_alloc or UnsafeNameError, which is
    // not a UserFacingError: its text goes to the log and the user gets the general sentence.
    logError(QStringLiteral("failure"), details);
    return unexpectedMessage();
}

QString userMessageOf(std::exception_ptr failure) {
    // std::rethrow_exception() must not be given a null pointer. There is nothing to log in this
    // case either.
    if (!failure) {
        return unexpectedMessage();
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        // Caught by reference, so the object keeps its real type and the casts in the other
        // overload can find it.
        return userMessageOf(error);
    } catch (...) {
        // Something like a thrown int has no what(), so the log gets a fixed text.
        logError(QStringLiteral("failure"), QStringLiteral("unknown exception"));
    }
    return unexpectedMessage();
}

bool namesItsCause(std::exception_ptr failure) {
    if (!failure) {
        return false;
    }
    try {
        // An exception_ptr cannot be asked for its type; throwing it again and catching it is the
        // way to find out.
        std::rethrow_exception(failure);
    } catch (const UserFacingError&) {
        return true;
    } catch (const FileError& error) {
        // A file failure counts only when its reason was recognised: a full disk gives true, a
        // file that does not exist gives false.
        return causeOf(error) != FileCause::other;
    } catch (const BoardKeyError&) {
        return true;
    } catch (const SecureStorageError&) {
        return true;
    } catch (const DataFolderError&) {
        return true;
    } catch (...) {
    }
    return false;
}

}  // namespace velnor
