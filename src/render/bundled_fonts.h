#pragma once

#include <QFont>
#include <QString>

namespace velnor {

// Registers the font file `file` bundled under ":/velnor/fonts/" and gives its family; empty
// when it cannot be loaded. Each call registers it again: callers keep the family.
QString loadBundledFont(const char* file);

// The bundled fixed-pitch font (DejaVu Sans Mono), so code-like fields look the same on every
// machine: a system "monospace" may be missing, or be a font fontconfig does not mark as fixed.
// The family name, loading the font on first use; empty when it could not be loaded.
QString monospaceFontFamily();
// `base` set in the bundled fixed-pitch font, keeping its size and weight.
QFont monospaceFont(const QFont& base);

}  // namespace velnor
