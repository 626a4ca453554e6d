// The sign-in's loopback HTTP server with raw sockets on 127.0.0.1.
#include "cloud/loopback_server.h"

#include "store/store_errors.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

namespace velnor {
namespace {

// Sends `request` and gives everything the server sent until it closed the connection.
QByteArray exchange(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    QEventLoop loop;
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write(request); });
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);  // a hang fails below, not forever
    socket.connectToHost(QHostAddress::LocalHost, port);
    loop.exec();
    received += socket.readAll();
    EXPECT_NE(socket.state(), QAbstractSocket::ConnectedState) << "the server kept it open";
    return received;
}

TEST(LoopbackServer, AnswersEachRequestOnceWithALengthAndDecodesTheQueryFormStyle) {
    QList<LoopbackRequest> seen;
    LoopbackServer server(
        [&seen](const LoopbackRequest& request) {
            seen << request;
            return LoopbackAnswer{"text/html; charset=utf-8", "<p>hi</p>"};
        },
        {});
    server.listen();
    EXPECT_EQ(server.address(), QHostAddress(QHostAddress::LocalHost));

    const QByteArray answer = exchange(
        server.port(), "GET /?code=a+b%2Bc&state=s%C3%A9&flag HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(answer.contains("\r\nContent-Length: 9\r\n"));
    EXPECT_TRUE(answer.contains("\r\nContent-Type: text/html; charset=utf-8\r\n"));
    EXPECT_TRUE(answer.endsWith("\r\n\r\n<p>hi</p>"));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].query, (FormFields{{"code", "a b+c"}, {"state", "sé"}, {"flag", ""}}));

    exchange(server.port(), "GET /favicon.ico HTTP/1.1\r\n\r\n");
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen[1].query.isEmpty());
}

TEST(LoopbackServer, DropsAnOversizedRequestAndClosingRefusesTheRest) {
    int handled = 0;
    LoopbackServer::Options options;
    options.maxRequestBytes = 64;
    LoopbackServer server(
        [&handled](const LoopbackRequest&) {
            ++handled;
            return LoopbackAnswer{"text/plain", {}};
        },
        options);
    server.listen();
    const QByteArray big = "GET /?code=" + QByteArray(100, 'x') + " HTTP/1.1\r\n\r\n";
    EXPECT_EQ(exchange(server.port(), big), QByteArray());
    EXPECT_EQ(handled, 0);

    // An idle connection is dropped by close(), and the port then refuses new ones.
    QTcpSocket idle;
    idle.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(idle.waitForConnected(5000));
    const quint16 port = server.port();
    QCoreApplication::processEvents();
    server.close();
    EXPECT_TRUE(idle.state() == QAbstractSocket::UnconnectedState ||
                idle.waitForDisconnected(5000));
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(late.waitForConnected(5000));
    EXPECT_EQ(late.error(), QAbstractSocket::ConnectionRefusedError);
}

TEST(LoopbackServer, BothAddressesFailingIsANetworkFailure) {
    LoopbackServer::Options options;
    options.bind = [](QTcpServer&, const QHostAddress&) { return false; };
    LoopbackServer server([](const LoopbackRequest&) { return LoopbackAnswer{}; }, options);
    EXPECT_THROW(server.listen(), CloudNetworkError);
}

}  // namespace
}  // namespace velnor
