#pragma once

#include "cloud/cloud_config.h"

#include <QString>

namespace velnor {

// The remote addresses the program talks to, from "endpoints.json" in the data folder when
// it names them ("fonts": the web-font base address, "site": the maker's web site, and the
// cloud providers' addresses and OAuth clients), else the built-in ones. Sets them on the
// web-font loader (with its cache in the data folder's "fonts"), the feature flags and the
// minimum-version notice, and gives the cloud configuration for the cloud service. Read
// once at start.
CloudConfig applyEndpointSettings();

QString defaultSiteUrl();

}  // namespace velnor
