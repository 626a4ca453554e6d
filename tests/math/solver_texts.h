#pragma once

#include <QString>

namespace velnor::test {

// What the solver says of any input it cannot read.
inline const QString kGeneric = QStringLiteral("تعذّر فهم المعادلة. راجع الأقواس والرموز.");

// The numeric search's notes.
inline const QString kNoSolution = QStringLiteral("لم يُعثر على حل ضمن المجال [-100, 100].");
inline const QString kNumericNote = QStringLiteral("حل عددي تقريبي ضمن المجال [-100, 100].");
inline const QString kFirst20 = QStringLiteral("عُرضت أول 20 قيمة فقط.");

}  // namespace velnor::test
