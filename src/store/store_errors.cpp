/*
 * Gives the connection error its user text, translated when it is created.
 */
#include "store/store_errors.h"

#include "base/translation.h"

namespace velnor {

CloudNetworkError::CloudNetworkError()
    : CloudError(translate(u"لا يوجد اتصال، والمحتوى محفوظ على الجهاز")) {}

}  // namespace velnor
