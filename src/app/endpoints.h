#pragma once

#include <QString>

namespace velnor {

// The remote addresses the program talks to, from "endpoints.json" in the data folder when
// it names them ("fonts": the web-font base address, "site": the maker's web site), else
// the built-in ones. Sets them on the web-font loader (with its cache in the data folder's
// "fonts") and the feature flags. Read once at start.
void applyEndpointSettings();

QString defaultSiteUrl();

}  // namespace velnor
