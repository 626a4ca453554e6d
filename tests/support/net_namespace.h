#pragma once

// The network namespace that net_namespace.sh runs a test executable in: the only place
// where share tests open sockets, so nothing binds to or reaches the machine's own networks.
#include <QHostAddress>
#include <QNetworkInterface>
#include <QStringList>

#include <gtest/gtest.h>

namespace velnor::test {

// Skips the test outside the namespace, and fails it when the namespace holds any address
// but loopback and 192.168.77.1. For a fixture's SetUp or a test body.
#define VELNOR_REQUIRE_NET_NAMESPACE()                                                         \
    do {                                                                                       \
        if (qEnvironmentVariableIsEmpty("VELNOR_NET_NAMESPACE")) {                             \
            GTEST_SKIP() << "runs only inside the test's own network namespace";               \
        }                                                                                      \
        ASSERT_EQ(::velnor::test::namespaceIpv4Addresses(),                                    \
                  QStringList({QStringLiteral("127.0.0.1"), QStringLiteral("192.168.77.1")})); \
    } while (false)

// The IPv4 addresses of this process's interfaces, sorted.
inline QStringList namespaceIpv4Addresses() {
    QStringList ipv4;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            ipv4.append(address.toString());
        }
    }
    ipv4.sort();
    return ipv4;
}

}  // namespace velnor::test
