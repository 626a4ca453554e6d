#pragma once

#include "cloud/cloud_config.h"

#include <QJsonObject>
#include <QString>

namespace velnor {

// The remote addresses the program talks to, from "endpoints.json" in the data folder when
// it names them ("fonts": the web-font base address, "site": the maker's web site, and the
// cloud providers' addresses and OAuth clients), else the built-in ones. Sets them on the
// web-font loader (with its cache in the data folder's "fonts"), the feature flags and the
// minimum-version notice, and gives the cloud configuration for the cloud service. Read
// once at start.
CloudConfig applyEndpointSettings();

// What "endpoints.json" sets, taken as applyEndpointSettings takes it: the web-font base and
// the site address as given when they are non-empty texts (else the built-in ones), and the
// cloud configuration (applyCloudEndpointSettings over the build's).
struct EndpointSettings {
    QString fontBaseUrl;
    QString siteUrl;
    CloudConfig cloud;
};
EndpointSettings endpointSettingsOf(const QJsonObject& stored);

QString defaultSiteUrl();

}  // namespace velnor
