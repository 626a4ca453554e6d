#pragma once

#include <QCoroTask>
#include <QString>

namespace velnor {

// What the stores need of a cloud provider's client; the real clients live with the cloud
// code.
class CloudProviderClient {
public:
    virtual ~CloudProviderClient() = default;
    // The provider id, "google" or "microsoft".
    virtual QString id() const = 0;
    // Uploads `text` under `cloudFileName` in the application's cloud folder, replacing any
    // file of that name. Fails on any HTTP error.
    virtual QCoro::Task<> uploadText(QString cloudFileName, QString text) = 0;
};

}  // namespace velnor
