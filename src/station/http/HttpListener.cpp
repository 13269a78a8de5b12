/*
 * Accepts TCP connections, and once useTls has stored a configuration, wraps each one in a
 * QSslSocket that starts server-side encryption. Every socket goes through adopt_ before
 * addPendingConnection puts it in QTcpServer's queue, so the guard's slots are connected before
 * the HTTP layer's. Connections accepted before useTls succeeds stay plain.
 */
#include "station/http/HttpListener.h"

#include "station/Logging.h"
#include "station/Reasons.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace station {

HttpListener::HttpListener(std::function<void(QTcpSocket*)> adopt, QObject* parent)
    : QTcpServer(parent)
    , adopt_(std::move(adopt)) {}

bool HttpListener::useTls(const QString& certificateFile, const QString& keyFile, QString* error) {
    if (const QString reason = FileReason(certificateFile); !reason.isEmpty()) {
        *error = QStringLiteral("Δεν διαβάζεται το πιστοποιητικό %1: %2").arg(certificateFile, reason);
        return false;
    }
    // Every certificate in the file is read, and they become the chain in the file's order.
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificateFile, QSsl::Pem);
    if (chain.isEmpty()) {
        *error = QStringLiteral("Δεν βρέθηκε πιστοποιητικό σε μορφή PEM στο αρχείο %1").arg(certificateFile);
        return false;
    }
    QFile file(keyFile);
    // FileReason is checked first; the open error is used only when FileReason found nothing.
    if (const QString reason = FileReason(keyFile); !reason.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Δεν διαβάζεται το ιδιωτικό κλειδί %1: %2")
                     .arg(keyFile, reason.isEmpty() ? OsReasonOf(file.errorString()) : reason);
        return false;
    }
    const QByteArray pem = file.readAll();
    QSslKey key;
    // QSslKey needs the algorithm named, so each is tried in turn and the first key that loads
    // wins; no passphrase is given, so an encrypted key never loads.
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        key = QSslKey(pem, algorithm, QSsl::Pem);
        if (!key.isNull())
            break;
    }
    if (key.isNull()) {
        *error = QStringLiteral("Δεν βρέθηκε ιδιωτικό κλειδί στο αρχείο %1 (χρειάζεται κλειδί RSA ή EC σε "
                                "μορφή PEM, χωρίς κρυπτογράφηση)")
                     .arg(keyFile);
        return false;
    }
    // Starting from the default keeps Qt's other settings; only the chain, key, peer check and
    // protocol floor are changed.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // browsers bring no certificate
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    // tls_ is set only once everything has loaded, so a failed call leaves the listener as it was.
    tls_ = configuration;
    return true;
}

void HttpListener::incomingConnection(qintptr descriptor) {
    // Parented to the listener, so a socket is deleted with it at the latest.
    QTcpSocket* socket = tls_ ? new QSslSocket(this) : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        qCWarning(lcStationHttp).noquote() << "a connection was lost at once:" << socket->errorString();
        // A socket that could not take the descriptor is never adopted or queued.
        delete socket;
        return;
    }
    // An answer is written whole at once: held back for the acknowledgement of its earlier part,
    // its last segment would wait out the browser's delayed acknowledgement (some 40 ms).
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (auto* ssl = qobject_cast<QSslSocket*>(socket)) {
        ssl->setSslConfiguration(*tls_);
        // Any TLS error aborts the connection; the lambda runs in the socket's own context.
        connect(ssl, &QSslSocket::sslErrors, ssl, [ssl](const QList<QSslError>& errors) {
            qCInfo(lcStationHttp) << "TLS:" << errors;
            ssl->abort();
        });
        ssl->startServerEncryption();
    }
    // The guard comes first, before the HTTP layer takes the socket from the pending queue.
    adopt_(socket);
    addPendingConnection(socket);
}

} // namespace station
