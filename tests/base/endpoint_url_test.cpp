/*
 * Checks the rule for which addresses may be used as endpoints: HTTPS to a named host, or plain
 * HTTP when the host is this machine.
 */
#include "base/endpoint_url.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

TEST(EndpointUrl, AcceptsHttpsAndPlainHttpOnlyToLoopback) {
    struct Case {
        const char* url;
        bool accepted;
    };
    const Case cases[] = {
        {"https://oauth2.googleapis.com/token", true},
        {"HTTPS://Example.org:8443/x", true},
        {"http://127.0.0.1:8080/token", true},
        {"http://localhost/x", true},
        {"http://LOCALHOST:9/x", true},
        {"http://[::1]:9/x", true},
        {"http://example.org/token", false},
        {"http://127.0.0.1.example.org/", false},
        {"http://localhost.example.org/", false},
        {"http://192.168.1.10/", false},
        {"http://[::ffff:127.0.0.1]/", false},
        {"ftp://127.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"https://", false},
        {"not a url", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Strict mode makes malformed text an invalid QUrl where the tolerant default would try to
        // repair it.
        EXPECT_EQ(isAcceptedEndpointUrl(QUrl(QString::fromLatin1(c.url), QUrl::StrictMode)),
                  c.accepted);
    }
}

}  // namespace
}  // namespace velnor
