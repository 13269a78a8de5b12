#pragma once

#include <QSslConfiguration>
#include <QTcpServer>

#include <functional>
#include <optional>

namespace station {

// Takes the station's connections: a plain socket, or with the site's certificate a TLS socket,
// handed to the server's adopt function (its guard) before Qt's HTTP layer sees it.
class HttpListener : public QTcpServer {
    Q_OBJECT
public:
    explicit HttpListener(std::function<void(QTcpSocket*)> adopt, QObject* parent = nullptr);

    // TLS with the certificate (PEM, the chain after it) and its private key (PEM); false with
    // *error when either cannot be read.
    bool useTls(const QString& certificateFile, const QString& keyFile, QString* error);
    bool tls() const { return tls_.has_value(); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    std::function<void(QTcpSocket*)> adopt_;
    std::optional<QSslConfiguration> tls_;
};

} // namespace station
