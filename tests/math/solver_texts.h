#pragma once

#include <QString>

namespace velnor::test {

// What the solver says of any input it cannot read.
inline const QString kGeneric = QStringLiteral("تعذّر فهم المعادلة. راجع الأقواس والرموز.");

}  // namespace velnor::test
